// The Gateway page (1220, 1221, 1222) and the gateway entry dialog (3801, 3802).
#pragma once

#include <vector>

namespace resources {

// Registers the page's three variants and the entry dialog's two; returns their numbers.
std::vector<int> AddGatewayDialogResources();

}  // namespace resources
