// The User Authorization page (1150, 1151, 1152) with the options-password dialog (3051, 3052)
// and the user, group and realm dialogs (3001/3002, 3101/3102, 3201/3202); the Access Control
// page (1160, 1161, 1162) with its rule dialog (3601, 3602).
#pragma once

#include <vector>

namespace resources {

// Registers every variant of these pages and dialogs; returns their numbers.
std::vector<int> AddAccessDialogResources();

}  // namespace resources
