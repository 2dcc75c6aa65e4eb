// OPTIONS and its answer; PUT into a file written beside the target and renamed over it once
// the whole body is in; DELETE and MOVE under ExecLock; and the check of a destination URL that
// MOVE and the library's COPY share.
#include "server/request_methods.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "http_text/error_page.h"
#include "http_text/extension.h"
#include "http_text/http_date.h"
#include "platform/win32/files.h"
#include "server/access_control.h"
#include "server/answer.h"
#include "server/basic_auth.h"
#include "server/cgi_lookup.h"
#include "server/client_connection.h"
#include "server/content_producers.h"
#include "server/dav_handoff.h"
#include "server/error_texts.h"
#include "server/header_block.h"
#include "server/http_window.h"
#include "server/own_files.h"
#include "server/request_end.h"
#include "server/server_locks.h"
#include "server/url_decoding.h"
#include "server/url_mapping.h"
#include "server/write_confinement.h"
#include "text/ascii.h"

namespace server {
namespace {

// ---- OPTIONS -----------------------------------------------------------------------------------

enum class OptionsKind { kGeneral, kExecutable, kStatic };

OptionsKind KindOfUrl(Request& r) {
  if (r.url == "*") return OptionsKind::kGeneral;
  if (FindCgiAlias(r.url, r.settings, r.conn.request.VHostIndex)) {
    const std::string extension = UrlExtension(r, r.url);
    const auto& isProgExtension = Producers().IsProgExtension;
    const bool perl = extension == "pl" || extension == "cgi";
    bool named = false;
    for (const char* mark : {".exe", ".EXE", ".bat", ".BAT", ".dll", ".DLL", "/htimage", "/imagemap"}) {
      named = named || r.url.find(mark) != std::string::npos;
    }
    if (perl || named || (isProgExtension && isProgExtension(r, extension))) return OptionsKind::kExecutable;
  }
  const auto& check = Producers().CheckProgExecutable;
  return check && check(r, r.url, r.hasQuery) ? OptionsKind::kExecutable : OptionsKind::kStatic;
}

int SendOptionsResponse(Request& r, OptionsKind kind, bool webdav) {
  ClientConnection& c = r.conn;
  const char* protocol = ServerProtocol(r.settings);
  if (c.request.LogRequest.empty()) {
    c.request.LogRequest =
        c.link.LogPrefix + "\"OPTIONS " + EscapeForLog(r.url) + " " + protocol + "\" ";
  }
  ReportAnswer(r, "200", "0");

  std::string h = StatusLine(r.settings, kStatusOk);
  h += "Server: ";
  h += http_text::kProductName;
  h += "\r\nDate: " + http_text::FormatHeaderDate(r.now) + "\r\n";
  if (webdav) {
    // The compliance classes the library speaks: 1 (the methods) and 2 (locks).
    h += "DAV: 1, 2\r\nMS-Author-Via: DAV\r\n";
    h += "Public: OPTIONS, TRACE, GET, HEAD, DELETE, PUT, POST, COPY, MOVE, MKCOL,";
    h += " PROPFIND, PROPPATCH, LOCK, UNLOCK, SEARCH\r\n";
  }
  if (kind != OptionsKind::kStatic) {
    h += "Allow: OPTIONS, POST, GET, HEAD\r\n";
  } else if (webdav) {
    h += "Allow: OPTIONS, TRACE, GET, HEAD, COPY, PROPFIND, SEARCH, LOCK, UNLOCK\r\n";
  } else {
    h += "Allow: OPTIONS, GET, HEAD\r\nAccept-Ranges: bytes\r\n";
  }
  // Without a length a kept-alive client would wait for a body until the connection ends.
  h += "Accept-Encoding: \r\nContent-Length: 0\r\n\r\n";
  const int sent = r.window.SendAll(c.link.Socket, h.data(), static_cast<int>(h.size()), 0);
  return sent == static_cast<int>(h.size()) ? kAnswered : kClose;
}

// ---- PUT, DELETE, MOVE -------------------------------------------------------------------------

// A new name beside `path` for the body of a PUT while it arrives.
std::string PutTempName(const std::string& path, int slot) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.rfind('/');
  std::string name = path.substr(0, slash == std::string::npos ? 0 : slash + 1);
  name += ".put-" + std::to_string(slot) + "-" + std::to_string(++counter) + ".tmp";
  return name;
}

// A write whose name leads out of the tree through a symbolic link.
int RefuseOutsideTree(Request& r) { return Refuse(r, 403, kStatusForbidden, texts::kAccessNotAllowed); }

int Put(Request& r) {
  ClientConnection& c = r.conn;
  if (!c.request.AuthWriteAllowed) return Refuse(r, 404, kStatusNotFound, texts::kPutForbidden);
  // Without a length or chunks the body's end is unknown: the file would end wherever the
  // client stopped.
  if (c.FindHeader("content-length") == nullptr && !c.Framing().chunked)
    return Refuse(r, 400, kStatusInvalid, texts::kInvalidRequest);
  const std::string path = FileOfUrl(r, r.url);
  const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributes(path.c_str());
  if (path.empty() || (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))) {
    return Refuse(r, 404, kStatusNotFound, texts::kWriteProtected);
  }
  if (!WriteStaysInTree(r, r.url, path)) return RefuseOutsideTree(r);
  std::string temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 8 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = PutTempName(path, r.slot);
    file = CreateFile(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return Refuse(r, 404, kStatusNotFound, texts::kWriteProtected);
  const bool complete = c.SaveBody(file, r.window.Io());
  CloseHandle(file);
  // The old file stays as it was unless the whole body arrived and was written.
  if (!complete || !MoveFileEx(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFile(temp.c_str());
    return Refuse(r, 404, kStatusNotFound, texts::kWriteProtected);
  }
  return Refuse(r, 200, kStatusOk, texts::kCreatedModified);
}

int Delete(Request& r) {
  if (!r.conn.request.AuthWriteAllowed)
    return Refuse(r, 404, kStatusNotFound, texts::kDeleteForbidden);
  const std::string path = FileOfUrl(r, r.url);
  if (!path.empty() && !WriteStaysInTree(r, r.url, path)) return RefuseOutsideTree(r);
  BOOL deleted = FALSE;
  {
    win32::CriticalSectionLock hold(&ExecLock);
    // Files only: DeleteFile refuses a folder.
    deleted = !path.empty() && DeleteFile(path.c_str());
  }
  if (!deleted) return Refuse(r, 404, kStatusNotFound, texts::kDeleteFailed);
  return Refuse(r, 200, kStatusOk, texts::kDeleted);
}

int Move(Request& r) {
  if (!r.conn.request.AuthWriteAllowed)
    return Refuse(r, 404, kStatusNotFound, texts::kMoveForbidden);
  if (r.newUri.empty()) return Refuse(r, 404, kStatusNotFound, texts::kMoveFailed);
  Destination to;
  switch (CheckDestination(r, r.newUri, r.method, &to)) {
    case DestinationRefusal::kNone: break;
    case DestinationRefusal::kPath: return r.status;
    case DestinationRefusal::kNotWritable:
    case DestinationRefusal::kOtherServer: return Refuse(r, 404, kStatusNotFound, texts::kMoveForbidden);
  }
  const std::string from = FileOfUrl(r, r.url);
  if ((!from.empty() && !WriteStaysInTree(r, r.url, from)) || !WriteStaysInTree(r, to.url, to.path)) {
    return RefuseOutsideTree(r);
  }
  bool moved = false;
  {
    win32::CriticalSectionLock hold(&ExecLock);
    // CopyFile refuses the source itself as its target, so a MOVE onto itself changes nothing.
    // A failed delete leaves both files.
    moved = !from.empty() && CopyFile(from.c_str(), to.path.c_str(), FALSE) && DeleteFile(from.c_str());
  }
  if (!moved) return Refuse(r, 404, kStatusNotFound, texts::kMoveFailed);
  return Refuse(r, 200, kStatusOk, texts::kMoved);
}

}  // namespace

// ---- The destination check -----------------------------------------------------------------------

DestinationRefusal CheckDestination(Request& r, std::string_view target, std::string_view method,
                                    Destination* destination) {
  const shell::Settings& s = r.settings;
  ClientConnection& c = r.conn;
  auto refuse = [&](int status, const char* line, const shell::LocalText& message) {
    SetAnswer(r, status, line, message);
    return DestinationRefusal::kPath;
  };
  // The absolute form names this server only with the request's own Host.
  if (ascii::StartsWithIgnoringCase(target, "http://")) {
    const std::string_view rest = target.substr(7);
    const std::size_t slash = std::min(rest.find('/'), rest.size());
    if (c.request.HostHeader.empty() ||
        !(rest.substr(0, slash).size() == c.request.HostHeader.size() &&
          ascii::StartsWithIgnoringCase(rest, c.request.HostHeader))) {
      return DestinationRefusal::kOtherServer;
    }
    target = rest.substr(slash);
  }
  std::string url(target.substr(0, std::min(target.find_first_of("?#"), kUrlCapacity - 1)));
  DecodeUrl(url);
  const int charset = DetectCharset(url);
  if (charset == 0) return refuse(400, kStatusBadRequest, texts::kInvalidPath);
  url = ConvertToServerCode(url, charset);
  if (url.empty() || !IsOriginFormPath(url)) return refuse(400, kStatusInvalid, texts::kInvalidRequest);
  if (!ResolveDotSegments(url)) return refuse(403, kStatusForbidden, texts::kPathHasDotDot);
  if (HasDeviceName(url)) return refuse(400, kStatusBadRequest, texts::kDeviceName);
  if (s.IPACL &&
      !FindAccessRule(s, url, c.link.RemoteAddr, c.link.RemoteHostName, false, &r.window.Logs())) {
    return refuse(403, kStatusForbidden, texts::kAccessNotAllowed);
  }
  if (HasTrailingDot(url)) return refuse(404, kStatusNotFound, texts::kNotFound);
  // Writing needs a realm that covers the destination and credentials that pass it; a
  // destination that no realm covers is never writable.
  int result = kNoRealm;
  std::string realm;
  if (!s.ACL || !CheckBasicAuth(s, c, url, method, c.request.Authorization, &result, &realm) ||
      result != kRealmPassed) {
    return DestinationRefusal::kNotWritable;
  }
  std::string path = FileOfUrl(r, url);
  if (path.empty()) return refuse(404, kStatusNotFound, texts::kNotFound);
  if (IsOwnFile(path)) return refuse(403, kStatusForbidden, texts::kAccessNotAllowed);
  destination->url = std::move(url);
  destination->path = std::move(path);
  return DestinationRefusal::kNone;
}

// ---- Entries -------------------------------------------------------------------------------------

int HandleOptions(Request& r) {
  r.conn.request.OptionsRequest = 1;
  const std::string path = FileOfUrl(r, r.url);
  if (r.url != "*" && (path.empty() || GetFileAttributes(path.c_str()) == INVALID_FILE_ATTRIBUTES)) {
    return Refuse(r, 404, kStatusNotFound, texts::kNotFound);
  }
  const httpWindow& w = r.window;
  const bool webdav =
      w.hDavDll != nullptr && w.isDAV != nullptr && !path.empty() && w.isDAV(path.c_str()) != 0;
  return SendOptionsResponse(r, KindOfUrl(r), webdav);
}

int HandleOtherMethod(Request& r) {
  // The server's logs, its store and its runtime files are never written, moved or handed out.
  if (IsOwnFile(FileOfUrl(r, r.url)))
    return Refuse(r, 403, kStatusForbidden, texts::kAccessNotAllowed);
  if (GoesToDav(r)) return HandToDav(r);
  if (r.MethodIs("PUT")) return Put(r);
  int result;
  if (r.MethodIs("DELE")) {
    result = Delete(r);
  } else if (r.MethodIs("MOVE")) {
    result = Move(r);
  } else {
    const bool japanese = r.conn.request.Japanese != 0;
    SetAnswer(r, 501, kStatusNotImplemented, http_text::HtmlEscape(r.method),
              texts::kMethodNotImplemented.In(japanese));
    result = 501;
  }
  return result;
}

}  // namespace server
