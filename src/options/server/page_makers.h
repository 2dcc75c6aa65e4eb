// The makers of the server settings' option pages, installed into the sheets at start.
#pragma once

namespace options_server {

void InstallPageMakers();

}  // namespace options_server
