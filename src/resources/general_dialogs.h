// The General page (1000, 1001, 1002) and the entry dialog of a program association (3501, 3502).
#pragma once

#include <vector>

namespace resources {

// Registers the page's three variants and the entry dialog's two; returns their numbers.
std::vector<int> AddGeneralDialogResources();

}  // namespace resources
