// The status texts a proxy fetch shows in its connection's row while it reaches the origin.
#pragma once

#include "shell/local_text.h"

namespace proxy {

extern const shell::LocalText kConnectingStatus;
extern const shell::LocalText kWaitingStatus;

}  // namespace proxy
