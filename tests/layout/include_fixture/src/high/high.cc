// Includes the lower library: allowed by the graph, refused where it is not linked.
#include "high/high.h"
#include "low/low.h"
int High() { return Low() + 1; }
