// The interface has no code of its own; this unit checks that its header stands alone.
#include "app/backends/review_backend.h"
