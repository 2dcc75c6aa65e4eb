// The makers of the access, proxy and gateway settings' option pages, installed into the sheets
// at start.
#pragma once

namespace options_access {

void InstallPageMakers();

}  // namespace options_access
