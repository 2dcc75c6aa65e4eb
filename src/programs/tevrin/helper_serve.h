// One program start taken from the server: the blocks read, the program started in its own
// process group from its folder with its redirections and its environment (the helper's own with
// the block's variables laid over it), and the answer given through "processId0" and "cmdline0".
#pragma once

#include <string>

namespace tevrin {

// How long the helper waits for the server's "OK" after it answered.
inline constexpr int kAnswerWaitMs = 10000;

// Serves the start whose blocks stand in `folder`; false when there were none to read.
bool ServeStart(const std::string& folder);

}  // namespace tevrin
