// The working state of one request.
#include "server/request.h"

#include "platform/win32/clock.h"
#include "server/content_producers.h"
#include "server/http_window.h"

namespace server {

// The slot must already hold a connection record: it is dereferenced here, and the request keeps
// only references to it.
Request::Request(httpWindow& w, int s, int k)
    : window(w), conn(*w.conn[s]), settings(w.settings()), slot(s), kind(k),
      now(win32::CurrentUnixTime()) {}

bool Request::IsHead() const { return MethodIs("HEAD"); }

// Built on the first call, then one set shared by all threads.
ContentProducers& Producers() {
  static ContentProducers producers;
  return producers;
}

}  // namespace server
