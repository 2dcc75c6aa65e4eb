// The Appearance/Index page (1100, 1101, 1102).
#pragma once

#include <vector>

namespace resources {

// Registers the page's three variants; returns their numbers.
std::vector<int> AddAppearanceDialogResources();

}  // namespace resources
