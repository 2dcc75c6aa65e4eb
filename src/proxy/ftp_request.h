// ftp:// requests on the proxy: through the parent proxy with the http rules, or direct, where
// this proxy connects to the FTP server's control port and the proxy library's FTP carries out
// the dialogue, answers the client and writes the cache file; the ftp cache rules decide first
// whether the cached copy answers.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "server/request.h"

namespace proxy {

// kProxyFetched (answered, also after a failure that was only logged), kProxyNoConnection,
// kProxyNoDnsEntry (also for a request without "ftp://"), kProxyNotInCache.
int ProxyFtpRequest(server::Request& r);

// What FTP gets besides the request and the sockets.
struct FtpCallArgs {
  std::string cacheName;  // "" for none
  std::string reason;
  bool resume = false;
  std::int64_t resumeOffset = 0;
  std::time_t lastModified = 0;
  std::int64_t expectedLength = 0;
};

// Looks FTP up in the proxy library and calls it: its result, or -1 when the library or the
// export is missing (after the message box).
int CallFtp(server::Request& r, const std::string& request, const FtpCallArgs& args);

// The request's first line for the proxy log, the URL's password written as "*".
std::string FtpLogLine(std::string_view firstLine);

}  // namespace proxy
