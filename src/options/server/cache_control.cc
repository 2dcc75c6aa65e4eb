// The installed stop of the cache's maintenance pass.
#include "options/server/cache_control.h"

#include <mutex>

namespace options_server {
namespace {

std::mutex lock;
StopCacheControlFn installed;

}  // namespace

void SetStopCacheControl(StopCacheControlFn stop) {
  std::lock_guard<std::mutex> hold(lock);
  installed = std::move(stop);
}

void StopCacheControl(server::httpWindow& window) {
  StopCacheControlFn stop;
  {
    std::lock_guard<std::mutex> hold(lock);
    stop = installed;
  }
  if (stop) stop(window);
}

}  // namespace options_server
