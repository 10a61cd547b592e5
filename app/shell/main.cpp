// The desktop program.
#include "app/shell/internal/startup.h"

int main(int argc, char** argv) {
  quendry::shell::run(argc, argv);
}
