// The Virtual Host page (1600, 1601, 1602) and the entry dialog of a host (3401, 3402).
#pragma once

#include <vector>

namespace resources {

// Registers the page's three variants and the entry dialog's two; returns their numbers.
std::vector<int> AddVHostDialogResources();

}  // namespace resources
