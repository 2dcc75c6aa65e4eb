// The per-client download limit: how many transfers of large files of the listed extensions one
// client address may run at once.
#pragma once

#include <string_view>

namespace server {

class httpWindow;

// True when the client of `slot` already runs as many downloads as SimultaneousMax allows, so
// this request must be refused as busy. The URL first becomes the slot's BusyUrl. Only a URL whose
// extension occurs in SimultaneousExtension and whose file exists with at least
// SimultaneousMinSize kilobytes (and under 4294967295 bytes) can be busy; then this slot and
// every other slot with the same client address (and, with SimultaneousFile, the same BusyUrl in
// any letter case) count. Other slots are read one at a time under SlotLock.
bool CheckBusyLimit(httpWindow& w, int slot, std::string_view url, std::string_view extension);

}  // namespace server
