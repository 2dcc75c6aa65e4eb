// The File Types page (1120, 1121, 1122) and its entry dialog (3701, 3702).
#pragma once

#include <vector>

namespace resources {

// Registers the page's three variants and the entry dialog's two; returns their numbers.
std::vector<int> AddMimeDialogResources();

}  // namespace resources
