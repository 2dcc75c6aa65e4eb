// The Proxy page (1200, 1201, 1202) and the proxy access control page (1170, 1171, 1172).
#pragma once

#include <vector>

namespace resources {

// Registers the two pages' three variants each; returns their numbers.
std::vector<int> AddProxyDialogResources();

}  // namespace resources
