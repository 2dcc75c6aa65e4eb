// The program's dialog templates as data, one table per resource number: the About box (22000)
// so far; the option pages and their entry dialogs join with their pages, each written once for
// its variants (dialog_variants.h).
#pragma once

#include <vector>

namespace resources {

// Registers every dialog template with the window layer (owl::AddDialogResource); call once at
// start, before the first dialog is made.
void RegisterDialogResources();
// The numbers the last RegisterDialogResources registered.
std::vector<int> DialogResourceIds();

}  // namespace resources
