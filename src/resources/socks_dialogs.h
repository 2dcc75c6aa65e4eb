// The SOCKS page (1230, 1231, 1232) and the SOCKS user dialog (3901, 3902).
#pragma once

#include <vector>

namespace resources {

// Registers the page's three variants and the user dialog's two; returns their numbers.
std::vector<int> AddSocksDialogResources();

}  // namespace resources
