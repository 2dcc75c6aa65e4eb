// The Service page (1400, 1401, 1402). Its account dialog is the user/password dialog 3001/3002
// of the access dialogs.
#pragma once

#include <vector>

namespace resources {

// Registers the page's three variants; returns their numbers.
std::vector<int> AddServiceDialogResources();

}  // namespace resources
