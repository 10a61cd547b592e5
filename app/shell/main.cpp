// The desktop program.
#include "app/shell/startup.h"

int main(int argc, char** argv) {
  quendry::shell::run(argc, argv);
}
