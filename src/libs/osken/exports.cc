// The exports of libosken.so: which paths and methods it serves, and doDAV, which hands each
// method to its answer. Writing methods need the request's write authorisation; the methods it
// knows but does not carry out get 501.
#include <cstring>
#include <type_traits>
#include <string_view>

#include "libs/osken/dav_methods.h"
#include "libs/osken/dav_paths.h"
#include "libs/osken/osken_exports.h"

namespace {

// The methods isDAVMethod claims: PUT and DELETE too, so that locks apply to them and DELETE
// takes folders. The server hands over MOVE only as WebDAV's (with a Destination).
constexpr const char* kMethods[] = {"PROPFIND", "PROPPATCH", "MKCOL", "COPY",   "MOVE",
                                    "LOCK",     "UNLOCK",    "PUT",   "DELETE", "SEARCH"};

static_assert(std::is_same_v<decltype(&isDAV), osken::IsDavFn>);
static_assert(std::is_same_v<decltype(&isDAVMethod), osken::IsDavMethodFn>);
static_assert(std::is_same_v<decltype(&doDAV), osken::DoDavFn>);
static_assert(std::is_same_v<decltype(&setErrorLogFile), osken::SetErrorLogFileFn>);

}  // namespace

// Every file and folder of the server's tree: the server has mapped and checked the path.
BYTE isDAV(const char* path) { return path != nullptr && *path != '\0' ? 1 : 0; }

BYTE isDAVMethod(const char* method) {
  if (method == nullptr) return 0;
  for (const char* known : kMethods) {
    if (std::strcmp(method, known) == 0) return 1;
  }
  return 0;
}

int doDAV(osken::DavServer* server, const char* method, osken::DavRequest* request, int) {
  if (server == nullptr || request == nullptr || method == nullptr ||
      request->apiVersion != osken::kApiVersion) {
    return 500;
  }
  osken::Exchange x(*server, *request);
  const std::string_view m = method;
  // The store of dead properties is never a resource.
  if (osken::NamesPropertyStore(request->url)) return x.DropBody() ? 404 : 400;
  if (m == "PROPFIND") return osken::Propfind(x);
  if (m == "PROPPATCH") return osken::Proppatch(x);
  if (m == "MKCOL") return osken::Mkcol(x);
  if (m == "COPY") return osken::CopyOrMove(x, false);
  if (m == "MOVE") return osken::CopyOrMove(x, true);
  if (m == "PUT") return osken::Put(x);
  if (m == "DELETE") return osken::Delete(x);
  if (m == "LOCK") return osken::Lock(x);
  if (m == "UNLOCK") return osken::Unlock(x);
  if (!x.DropBody()) return 400;
  return 501;
}

void setErrorLogFile(const char* errorLog, const char*, const char*) {
  osken::SetErrorLogOn(errorLog != nullptr && *errorLog != '\0');
}
