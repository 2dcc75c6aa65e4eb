// A folder's listing: the checks that allow it, the rows (the aliases' first, then the folder's
// entries), their order, and the page sent in pieces of one buffer.
#include "dynamic/directory_index.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "http_text/error_page.h"
#include "http_text/http_date.h"
#include "platform/win32/file_mapping.h"
#include "platform/win32/files.h"
#include "platform/win32/find_file.h"
#include "server/answer.h"
#include "server/ansi_scan.h"
#include "server/basic_auth.h"
#include "server/client_connection.h"
#include "server/content_producers.h"
#include "server/host_lists.h"
#include "server/http_window.h"
#include "server/request_end.h"
#include "server/response_writer.h"
#include "shell/local_text.h"
#include "shell/settings.h"

namespace dynamic {
namespace {

using server::ClientConnection;
using server::Request;

constexpr DWORD kDefaultMaxRateSize = 65536;
// FILE_ATTRIBUTE_HIDDEN and FILE_ATTRIBUTE_SYSTEM (0x4): entries a listing never shows.
constexpr DWORD kHiddenOrSystem = FILE_ATTRIBUTE_HIDDEN | 0x4;
// The title names the folder at most this many times.
constexpr int kTitleFolderNames = 3;

const shell::WireText kNotAllowed("You are not allowed to get Index of this directory\n",
                                  "このディレクトリのインデックスリストは見られません。\n");
const shell::WireText kNoMapping("Server Error - can't create FileMapping for Index\n",
                                 "サーバ エラー - インデックスのファイルマップを作成できません。\n");
const shell::WireText kNoView("Server Error - can't map View of File for Index\n",
                              "サーバ エラー - インデックスをメモリにマップできません。\n");

// The page buffer: MaxRateSize bytes of anonymous memory, released however the listing ends.
class PageBuffer {
 public:
  explicit PageBuffer(DWORD size) : size_(size) {
    mapping_ = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr);
    if (mapping_ != nullptr) view_ = static_cast<char*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0));
  }
  ~PageBuffer() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
  }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  bool Mapped() const { return mapping_ != nullptr; }
  char* data() const { return view_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  HANDLE mapping_ = nullptr;
  char* view_ = nullptr;
};

bool Visible(const WIN32_FIND_DATA& entry) {
  return entry.cFileName[0] != '.' && (entry.dwFileAttributes & kHiddenOrSystem) == 0;
}

// Calls visit(entry) for every visible entry of the folder (a path ending in '/') until it
// returns false.
template <typename Visit>
void ForEachVisibleEntry(const std::string& folder, Visit visit) {
  WIN32_FIND_DATA entry;
  HANDLE find = FindFirstFile((folder + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (Visible(entry) && !visit(entry)) break;
  } while (FindNextFile(find, &entry));
  FindClose(find);
}

// The directory URL: the URL up to its last '/', from its first '/'; "/" for the root. None when
// the URL holds no '/'.
std::optional<std::string> DirectoryUrl(const std::string& url) {
  const std::size_t last = url.rfind('/');
  if (last == std::string::npos) return std::nullopt;
  const std::string cut = url.substr(0, last);
  const std::size_t first = cut.find('/');
  std::string directory = first == std::string::npos ? std::string() : cut.substr(first);
  if (directory.empty()) directory = "/";
  return directory;
}

// The names of the host's user folder prefix, CGI aliases and aliases that are children of the
// directory URL: they begin with it (letter case ignored) and go on with '/' there (or end).
std::vector<std::string> VirtualCandidates(std::string_view directory, const Request& r) {
  const std::size_t at = directory == "/" ? 0 : directory.size();
  const server::AnsiScan scan;
  const std::string lowerDirectory = scan.LowerAscii(directory.substr(0, at));
  std::vector<std::string> children;
  auto consider = [&](std::string_view name) {
    if (name.size() < at || scan.LowerAscii(name.substr(0, at)) != lowerDirectory) return;
    if (server::FollowedBySlashOrEnd(name, at)) children.emplace_back(name);
  };
  std::shared_lock lock(r.settings.ListLock);
  const std::optional<server::HostLists> host =
      server::SelectHostLists(r.settings, r.conn.request.VHostIndex);
  if (!host) return children;
  if (host->subHome) consider(*host->userName);
  for (std::size_t i = 0; i < host->cgiCount; ++i) {
    if ((*host->cgiEnabled)[i] == 0) continue;
    std::string_view name = (*host->cgiNames)[i];
    if (host->cgiNamesMarked && !name.empty()) name.remove_prefix(1);
    consider(name);
  }
  server::ForEachAlias(*host, [&](int, std::string_view name, std::string_view) {
    consider(name);
    return false;
  });
  return children;
}

// One virtual row: the child's name is the step of the entry URL after the directory URL, dated
// by what the entry URL maps to.
void AddVirtualRow(std::vector<IndexRow>& rows, const std::string& entryUrl,
                   std::string_view directory, const Request& r) {
  std::string_view name = entryUrl;
  name.remove_prefix(std::min(name.size(), directory == "/" ? 1 : directory.size() + 1));
  name = name.substr(0, name.find('/'));
  if (name.empty()) return;
  std::string path = server::FileOfUrl(r, entryUrl);
  path.erase(server::TrimFolder(path).size());
  if (path.empty()) return;
  WIN32_FIND_DATA entry;
  HANDLE find = FindFirstFile(path.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  FindClose(find);
  // Two aliases below one child (/a/x and /a/y) give it once.
  for (const IndexRow& other : rows) {
    if (SameIgnoringCase(other.name, name)) return;
  }
  rows.push_back(FormatIndexRow(entry, name));
}

std::string Title(const std::string& format, std::string_view directory) {
  const std::string folder = http_text::HtmlEscape(directory);
  std::string title;
  std::size_t from = 0;
  for (int named = 0; named < kTitleFolderNames; ++named) {
    const std::size_t at = format.find("%s", from);
    if (at == std::string::npos) break;
    title.append(format, from, at - from);
    title += folder;
    from = at + 2;
  }
  title.append(format, from, std::string::npos);
  return title;
}

std::string PageBeginning(const Request& r, std::string_view directory, bool root) {
  const shell::Settings& s = r.settings;
  const bool japanese = r.conn.request.Japanese != 0;
  const std::string title = Title(japanese ? s.IndexTitle_J : s.IndexTitle_E, directory);
  std::string page = "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD>\r\n<BODY><H1>" + title +
                     "</H1>\r\n";
  if (!japanese) page += "<HR>\r\n";
  page += "<HR>\r\n<PRE>\n";
  if (root) {
    page += "\n\n";
  } else {
    page += " ../ <A HREF=\"../\">" + (japanese ? s.IndexParent_J : s.IndexParent_E) + "/</A>\n\n";
  }
  return page;
}

// The head. No length is known before the page is made: a kept-alive HTTP/1.1 connection gets
// it chunked, anything else gets it ended by the close.
std::string Head(Request& r) {
  ClientConnection& c = r.conn;
  c.request.Chunked = 0;
  std::string head = server::StatusLine(r.settings, "%s 200 Document follows\r\n");
  head += "MIME-Version: 1.0\r\nServer: ";
  head += http_text::kProductName;
  head += "\r\nDate: " + http_text::FormatHeaderDate(r.now) + "\r\nContent-Type: text/html";
  // A Japanese listing is in code page 932: a browser told so shows it in any locale.
  head += c.request.Japanese ? "; charset=Shift_JIS\r\n" : "\r\n";
  if (r.settings.HttpVersionHttp >= 101) {
    if (server::KeepsAlive(c) && c.request.VersionNumber > 10) {
      head += "Transfer-Encoding: chunked\r\n";
      c.request.Chunked = 1;
    } else {
      head += "Connection: close\r\n";
    }
  }
  if (!c.request.Chunked) server::EndsConnection(c);
  head += "\r\n";
  return head;
}

// Sends bytes of the page through the response writer (one chunk when chunked); false once the
// connection failed.
bool SendPiece(Request& r, char* data, std::size_t length) {
  if (length == 0) return true;
  server::ClientWriteOptions options;
  options.buffer = data;
  options.bufferSize = length;
  options.lengthText = std::to_string(length);
  options.kind = server::kBodyUnlogged;
  options.slot = r.slot;
  options.chunked = r.conn.request.Chunked != 0;
  return r.window.Writer(r.slot).clientWrite(options) == 0;
}

// The page's text collected in the page buffer, each full buffer sent.
class PageWriter {
 public:
  PageWriter(Request& r, PageBuffer& buffer) : r_(r), buffer_(buffer) {}

  bool Add(std::string_view text) {
    if (failed_) return false;
    // The buffer is sent while it stays below its size less one byte.
    if (used_ + text.size() >= buffer_.size() - 1 && !Flush()) return false;
    if (text.size() >= buffer_.size() - 1) {
      std::string copy(text);
      return Send(copy.data(), copy.size());
    }
    std::copy(text.begin(), text.end(), buffer_.data() + used_);
    used_ += text.size();
    return true;
  }
  bool Flush() {
    const std::size_t length = used_;
    used_ = 0;
    return Send(buffer_.data(), length);
  }

 private:
  bool Send(char* data, std::size_t length) {
    if (!failed_ && !SendPiece(r_, data, length)) failed_ = true;
    return !failed_;
  }

  Request& r_;
  PageBuffer& buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace

int CountVirtualEntries(std::string_view directoryUrl, const Request& r) {
  return static_cast<int>(VirtualCandidates(directoryUrl, r).size());
}

void AddVirtualEntries(std::string_view directoryUrl, const Request& r,
                       std::vector<IndexRow>& rows) {
  for (const std::string& entryUrl : VirtualCandidates(directoryUrl, r))
    AddVirtualRow(rows, entryUrl, directoryUrl, r);
}

int indexOut(Request& r, const std::string& url, const std::string& folder) {
  const shell::Settings& s = r.settings;
  ClientConnection& c = r.conn;
  if (!s.Index) return server::kNoListing;
  const std::optional<std::string> directory = DirectoryUrl(url);
  if (!directory) return server::kNoListing;
  if (s.ACLOnly && !server::UnderRealm(s, *directory))
    return server::Refuse(r, 403, server::kStatusForbidden, kNotAllowed);
  const bool root = *directory == "/";

  std::string path = folder;
  if (path.empty()) return server::kNoListing;
  if (path.back() != '/') path += '/';
  if (s.Browsable && GetFileAttributes((path + s.BrowsableFilename).c_str()) == INVALID_FILE_ATTRIBUTES)
    return server::Refuse(r, 403, server::kStatusForbidden, kNotAllowed);

  // Room for what is there now: an entry that appears while the folder is read is not listed.
  std::size_t counted = 0;
  ForEachVisibleEntry(path, [&](const WIN32_FIND_DATA&) {
    ++counted;
    return true;
  });
  counted += static_cast<std::size_t>(CountVirtualEntries(*directory, r));
  const std::size_t capacity = counted + 1;

  PageBuffer buffer(s.MaxRateSize != 0 ? s.MaxRateSize : kDefaultMaxRateSize);
  if (!buffer.Mapped()) return server::Refuse(r, 500, server::kStatusServerError, kNoMapping);
  if (buffer.data() == nullptr) return server::Refuse(r, 500, server::kStatusServerError, kNoView);

  std::string beginning = PageBeginning(r, *directory, root);
  std::vector<IndexRow> rows;
  AddVirtualEntries(*directory, r, rows);
  const std::size_t virtualRows = rows.size();
  ForEachVisibleEntry(path, [&](const WIN32_FIND_DATA& entry) {
    if (rows.size() >= capacity) {
      beginning += "... too many files. \n";
      return false;
    }
    // The URL of an entry that an alias (or the user folder) also names leads to the alias: the
    // alias's row stands for both.
    for (std::size_t i = 0; i < virtualRows; ++i) {
      if (SameIgnoringCase(rows[i].name, entry.cFileName)) return true;
    }
    rows.push_back(FormatIndexRow(entry));
    return true;
  });
  if (s.Sort) std::stable_sort(rows.begin(), rows.end(), s.Reverse ? CompareRowsReverse : CompareRows);

  const std::string head = Head(r);
  const int headLength = static_cast<int>(head.size());
  const bool headSent = r.window.SendAll(c.link.Socket, head.data(), headLength, 0) == headLength;
  if (!headSent) server::EndsConnection(c);
  if (headSent) SendPiece(r, beginning.data(), beginning.size());
  // The log counts the page's beginning: the rows are made while they are sent.
  server::ReportAnswer(r, "200", std::to_string(beginning.size()));
  if (!headSent || c.request.HeadRequest) {
    c.request.Chunked = 0;
    return server::kAnswered;
  }

  PageWriter page(r, buffer);
  for (const IndexRow& row : rows) page.Add(row.text);
  page.Add("</PRE>\n");
  page.Add("<p>");
  if (r.window.ShowServer) page.Add(http_text::ServerFooter());
  page.Add("\n</BODY></HTML>");
  if (page.Flush()) {
    r.window.Writer(r.slot).EndChunkedBody();
  } else {
    c.request.Chunked = 0;
  }
  return server::kAnswered;
}

}  // namespace dynamic
