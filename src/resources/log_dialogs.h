// The Log page (1300, 1301, 1302).
#pragma once

#include <vector>

namespace resources {

// Registers the page's three variants; returns their numbers.
std::vector<int> AddLogDialogResources();

}  // namespace resources
