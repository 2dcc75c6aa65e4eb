// The stop of the proxy cache's maintenance pass, which the Cache page asks for when the cache is
// switched off or its size limit set to 0 while a limit was in force. The cache's maintenance
// installs the operation; until it does, the call does nothing.
#pragma once

#include <functional>

namespace server {
class httpWindow;
}  // namespace server

namespace options_server {

using StopCacheControlFn = std::function<void(server::httpWindow&)>;

// Installs (or, with an empty function, removes) the operation.
void SetStopCacheControl(StopCacheControlFn stop);
void StopCacheControl(server::httpWindow& window);

}  // namespace options_server
