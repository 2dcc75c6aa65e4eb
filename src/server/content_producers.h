// The producers of dynamic answers that the request handler and the static documents call:
// programs (CGI, ISAPI), server-side includes, directory listings, and the forwarding proxy. They
// live above the server core and install themselves here; while one is not installed the server
// answers as a server without that feature: no program runs (CGI counts as switched off), a page
// with includes is sent as it stands, and a folder has no listing. A producer that answers
// reports its answer to the end of the request (request_end.h: ReportAnswer, or clientWrite for
// it; EndsConnection) and writes no request line into the access or proxy log itself; it reads
// a request body only through ClientConnection::ReadBody, and the end of the request deals with
// what it leaves unread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/win32/win_types.h"
#include "server/request.h"

namespace server {

// cgiOut's result when CGI is switched off: nothing was done.
inline constexpr int kCgiOff = -2;
// indexOut's result for a folder that has no listing.
inline constexpr int kNoListing = -1;

// The results of the proxy's ProxyHttp and ProxyFtpRequest.
inline constexpr int kProxyFetched = 0;             // fetched from the origin (or tried: logged)
inline constexpr int kProxyFromCache = 1;           // served from the cache
inline constexpr int kProxyNoConnection = -1;       // the origin could not be reached
inline constexpr int kProxyNoDnsEntry = -2;         // the target's name could not be looked up
inline constexpr int kProxyNotInCache = -3;         // cache-only mode and no usable copy
inline constexpr int kProxyDirectoryRedirect = -4;  // a folder's redirect was sent

struct ContentProducers {
  // Whether a program association runs this URL here (and which: the connection's ProgIndex).
  std::function<bool(Request& r, std::string_view url, bool hasQuery)> CheckProgExecutable;
  // Whether the extension (lower case) is one of a program association.
  std::function<bool(const Request& r, std::string_view extension)> IsProgExtension;
  // Whether the document path's extension has a program association; sets ProgIndex.
  std::function<bool(Request& r, std::string_view extension)> FindProgIndex;
  // Runs a program: 0 when the answer is complete, kCgiOff (nothing was done), or the status (302,
  // 400, 404, 500) of an answer it left in the request (a 302's target in filePath).
  std::function<int(Request& r, int redirectStatus, const std::string& url, std::string& path,
                    const char* method)>
      cgiOut;
  // A folder's listing: 0 sent, kNoListing for this folder, 403 or 500 an answer left.
  std::function<int(Request& r, const std::string& url, const std::string& folder)> indexOut;
  // A page with includes: sends its body (after the header went out) and returns the number of
  // body bytes sent.
  std::function<std::int64_t(Request& r, HANDLE file, std::int64_t modified)> ssiOut;
  std::function<bool(const std::string& path)> HasSSIDirective;
  std::function<bool(std::string_view url)> IsRootIndex;
  // Appends the Connection line of a page with includes to the header.
  std::function<void(Request& r)> AddConnectionHeader;

  // The forwarding proxy. ProxyHttp serves an http:// request and every request pipelined after
  // it: kProxyFetched, kProxyFromCache or kProxyDirectoryRedirect answered, kProxyNoDnsEntry,
  // kProxyNotInCache, any other value no connection. ProxyFtpRequest the same for ftp://
  // (kProxyFetched answered). While they are not installed a proxy request is answered as one
  // whose server cannot be reached.
  std::function<int(Request& r)> ProxyHttp;
  std::function<int(Request& r)> ProxyFtpRequest;
  // Whether a host is reached directly rather than through the parent proxy.
  std::function<bool(const Request& r, std::string_view host)> IsNoProxyHost;
};

// The producers installed (all empty until the dynamic content installs its own).
ContentProducers& Producers();

}  // namespace server
