// The Content Negotiation page (1500, 1501, 1502) and its entry dialogs: a path (4001, 4002) and a
// language, type or encoding (4101, 4102).
#pragma once

#include <vector>

namespace resources {

// Registers the page's three variants and the dialogs' two each; returns their numbers.
std::vector<int> AddNegotiationDialogResources();

}  // namespace resources
