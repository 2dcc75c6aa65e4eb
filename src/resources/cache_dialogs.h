// The Cache page (1210, 1211, 1212).
#pragma once

#include <vector>

namespace resources {

// Registers the page's three variants; returns their numbers.
std::vector<int> AddCacheDialogResources();

}  // namespace resources
