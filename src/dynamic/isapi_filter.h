// The two filter notifications an ISAPI extension gets when it also exports the filter entry
// points: the preprocessed headers and the authentication, once for its request. The filter's
// answers and changes are not used; its callbacks only trace their calls, and those with no
// service here answer FALSE (or null) instead of being missing.
#pragma once

#include "platform/win32/win_types.h"

namespace dynamic {

class IsapiCall;

// 0 when the library is no filter or the notifications were given, -1 when GetFilterVersion is
// exported but HttpFilterProc is not, -2 when GetFilterVersion answers false.
int NotifyIsapiFilter(HMODULE library, IsapiCall& call);

}  // namespace dynamic
