// The Service page (1400, 1401, 1402) and its account dialog (3001, 3002).
#pragma once

#include <vector>

namespace resources {

// Registers the page's three variants and the dialog's two; returns their numbers.
std::vector<int> AddServiceDialogResources();

}  // namespace resources
