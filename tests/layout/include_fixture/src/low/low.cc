// The upward manifest has this library link the one above it.
#include "low/low.h"
int Low() { return 1; }
