// The Aliases page (1110, 1111, 1112) and its entry dialog (3301, 3302).
#pragma once

#include <vector>

namespace resources {

// Registers the page's three variants and the entry dialog's two; returns their numbers.
std::vector<int> AddAliasDialogResources();

}  // namespace resources
