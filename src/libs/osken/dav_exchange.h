// One WebDAV request as the library's methods see it: the request record and the server's
// functions behind small calls (headers, the body, whole answers with their log line, error-log
// lines), and the texts every answer shares (reason phrases, HTTP dates, escaped hrefs and XML).
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "libs/osken/osken_api.h"
#include "libs/osken/xml_tree.h"

namespace osken {

class Exchange {
 public:
  Exchange(DavServer& server, DavRequest& request) : server_(server), request_(request) {}

  const DavRequest& request() const { return request_; }
  DavServer& server() { return server_; }
  // The header's value, null when absent.
  const char* Header(const char* name) const;
  bool WriteAllowed() const { return request_.writeAllowed != 0; }

  // Reads the rest of the body and drops it; false when the client went away first.
  bool DropBody();
  // The whole body (bodies of XML are small): 0, 400 when the client went away first, or 413
  // for a body above kBodyLimit (read and dropped).
  int ReadBody(std::string* body);
  // The body as XML: 0 with *document empty when there is no body, 0 with its tree, or the status
  // that refuses it (400 for a body that is no well-formed XML).
  int ReadXmlBody(std::optional<XmlElement>* document);
  static constexpr long long kBodyLimit = 1 << 20;

  // The server's content type of the document at `url`.
  std::string ContentType(const std::string& url);
  // The folder that `url` maps under; empty when nothing maps it.
  std::string MappedRoot(const std::string& url);
  // Whether the folder at `url` may be listed: a request authorised to write always may.
  bool Listable(const std::string& url);
  // Whether the file is one of the server's own, which no folder's copy, move or removal takes.
  bool IsOwnFile(const std::string& path);
  // Sends a whole answer: the status line, Server, Date, `extraLines` (each ending in CR LF), the
  // Content-Type when there is a body, Content-Length, the Connection line, then the body; and
  // writes its access-log line. Returns 0, doDAV's "answered".
  int Answer(int status, std::string_view extraLines = {}, std::string_view contentType = {},
             std::string_view body = {});
  // An error-log line (when the server's error log is on): "<text>\r\n".
  void LogError(const std::string& text);

 private:
  DavServer& server_;
  DavRequest& request_;
};

// The type and the start of the library's XML answers.
inline constexpr char kXmlType[] = "text/xml; charset=\"utf-8\"";
inline constexpr char kXmlStart[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

const char* ReasonPhrase(int status);
// "Sun, 06 Nov 1994 08:49:37 GMT", with English names whatever the locale.
std::string HttpDate(std::time_t time);
// A path as an href: bytes other than unreserved characters and '/' as %XX.
std::string EscapeHref(std::string_view path);
// Text for an XML element: & < > " as entities; a byte sequence that is no UTF-8 becomes '?'.
std::string EscapeXml(std::string_view text);
// The status of a failed file-system call for a request that writes.
int StatusOfErrno(int error);

// The "when the error log is on" state handed over by setErrorLogFile.
bool ErrorLogOn();
void SetErrorLogOn(bool on);

}  // namespace osken
