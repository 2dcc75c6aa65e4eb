// A page with includes, line by line: the scan for directives, the rules that pick what a
// directive does (in the order they are tested), and what each produces. State that lives for
// one page (time and size formats, the error prefix, the count) starts again in an included
// page; whether sending still works and the current query are shared by the whole request.
#include "dynamic/ssi_page.h"

#include <cctype>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "dynamic/cgi_request_variables.h"
#include "dynamic/ssi_directives.h"
#include "dynamic/ssi_exec.h"
#include "dynamic/ssi_lines.h"
#include "http_text/error_page.h"
#include "http_text/extension.h"
#include "platform/win32/files.h"
#include "platform/win32/find_file.h"
#include "platform/win32/text_cp932.h"
#include "platform/win32/time_zone.h"
#include "server/answer.h"
#include "server/client_connection.h"
#include "server/host_lists.h"
#include "server/http_window.h"
#include "server/request_end.h"
#include "shell/local_text.h"
#include "shell/settings.h"

namespace dynamic {
namespace {

using server::ClientConnection;
using server::Request;

// Reads a page with includes in lines, sends its plain text and replaces its directives by what
// they produce. ssiOut starts a PageRun for the requested page; Run passes each line to Scan,
// which hands text to Produce and directives to Directive. An #include starts a nested PageRun
// with its own formats, whose byte count is added to the outer one. All of them hold the same
// Shared, so a failed send in a nested page also stops the pages around it.
constexpr DWORD kLineMax = 1023;
constexpr std::size_t kTimeFormatMax = 127;
constexpr std::size_t kSizeFormatMax = 15;
constexpr std::size_t kErrorPrefixMax = 255;

const shell::WireText kErrorPrefix("an error occurred while processing this directive: ",
                                   "ここのSSIを実行した時にエラーが起きました: ");
const shell::WireText kFileNotFound("file not found]", "ファイルがみつかりません]");
const shell::WireText kNoName("no name]", "名前がありません]");
const shell::WireText kNoUri("no name]", "URIがありません]");
const shell::WireText kNestedTooDeep("includes nested too deeply]", "インクルードの入れ子が深すぎます]");

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A file handle closed when it goes out of scope.
struct OpenFile {
  explicit OpenFile(const std::string& path)
      : handle(CreateFile(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OpenFile() {
    if (valid()) CloseHandle(handle);
  }
  // A copy would close the same handle a second time.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  bool valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
  HANDLE handle;
};

// What the pages of one request share.
struct Shared {
  Request& r;
  // Goes from true to false and is not set back: once false, Produce drops text and the reading
  // loops end.
  bool sending = true;
  // Starts as the request's query; an #exec cgi with a '?' in its command replaces it, and later
  // directives see the new one, in outer pages too.
  std::string query;
};

// The result has no trailing slash, and a file directly under the root gives an empty folder.
// Callers add "/" and the name, so "/a.shtml" with "b.txt" becomes "/b.txt".
std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
}

// The document root of the request's host.
std::string DocumentRoot(const Request& r) {
  // Held until the root has been copied into the returned string, because host points into lists
  // that the lock guards.
  std::shared_lock lock(r.settings.ListLock);
  const int vhost = r.settings.UseVirtualHost ? r.conn.request.VHostIndex : -1;
  const std::optional<server::HostLists> host = server::SelectHostLists(r.settings, vhost);
  return host ? *host->root : std::string();
}

// REMOTE_USER from the log prefix ("host - user [..."): empty for an anonymous request.
std::string RemoteUser(const ClientConnection& c) {
  const std::string& prefix = c.link.LogPrefix;
  const std::size_t dash = prefix.find("- ");
  // A '-' where the name would begin marks a request without a user. For "host - bob [" the name
  // starts two characters after the dash and ends at the next blank, giving "bob".
  if (dash == std::string::npos || dash + 2 >= prefix.size() || prefix[dash + 2] == '-') return {};
  const std::size_t from = dash + 2;
  return prefix.substr(from, prefix.find(' ', from) - from);
}

class PageRun {
 public:
  PageRun(Shared& shared, std::string path, std::string url, std::int64_t modified, int depth)
      : shared_(shared),
        r_(shared.r),
        path_(std::move(path)),
        url_(std::move(url)),
        modified_(modified),
        depth_(depth),
        japanese_(r_.conn.request.Japanese != 0),
        timeFormat_("%c"),
        sizeFormat_("abbrev"),
        errorPrefix_(kErrorPrefix.In(japanese_)) {}

  // Returns the bytes of this page together with its nested pages. The handle stays the caller's
  // to close.
  std::int64_t Run(HANDLE file) {
    FileLines lines(file, kLineMax);
    std::string line;
    while (shared_.sending && lines.Next(&line)) Scan(line);
    return count_;
  }

 private:
  // The text before each "<!--" goes out as it is; the directive runs to the end of the first
  // "-->" after it, or to the end of the line.
  void Scan(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && shared_.sending) {
      const std::size_t open = line.find("<!--", at);
      if (open == std::string_view::npos) {
        Produce(line.substr(at));
        return;
      }
      Produce(line.substr(at, open - at));
      // The search starts behind the four opening characters, so their dashes cannot also serve as
      // the start of the end mark.
      const std::size_t close = line.find("-->", open + 4);
      // A directive without its end mark on this line is handled with what the line holds; the
      // next line is scanned afresh and not joined to it.
      const std::size_t end = close == std::string_view::npos ? line.size() : close + 3;
      Directive(line.substr(open, end - open));
      at = end;
    }
  }

  void Produce(std::string_view text) {
    if (text.empty() || !shared_.sending) return;
    // Counted before the test for HEAD, so a HEAD request gets the length of the body although
    // nothing of it is sent.
    count_ += static_cast<std::int64_t>(text.size());
    ClientConnection& c = r_.conn;
    if (c.request.HeadRequest) return;
    const int length = static_cast<int>(text.size());
    // Anything but a complete send counts as a failure: the page stops, and the connection is
    // marked to end because the client holds only part of the answer.
    if (r_.window.SendChunk(c.link.Socket, text.data(), length, c.request.Chunked != 0) != length) {
      shared_.sending = false;
      server::EndsConnection(c);
    }
  }

  // The first rule that fits the directive's text decides.
  void Directive(std::string_view d) {
    if (Has(d, "#exec") && (Has(d, " cmd") || Has(d, " cgi"))) {
      // When both words occur, " cmd" wins and the value after it is used.
      const bool cgi = !Has(d, " cmd");
      return Exec(d, ValueAfter(d, cgi ? " cgi" : " cmd"), cgi);
    }
    // Has to precede the plain #include, which would otherwise send the script's source text as
    // part of the page.
    if (Has(d, "#include") && IsPerlScript(d)) {
      if (Has(d, "virtual")) return Exec(d, ValueAfter(d, "virtual"), true);
      if (Has(d, "file")) return Exec(d, ValueAfter(d, "file"), true);
      return;
    }
    if (Has(d, "#include")) return Include(d);
    if (Has(d, "#flastmod")) return FileFact(d, true);
    if (Has(d, "#fsize")) return FileFact(d, false);
    // Echo returns false when it knows no name and finds no "var"; the directive then falls
    // through to the rules below.
    if (Has(d, "#echo") && Echo(d)) return;
    if (Has(d, "#set") && Has(d, "var")) return;
    if (Has(d, "#config") && Config(d)) return;
    Produce(d);
  }

  static bool IsPerlScript(std::string_view d) {
    const std::string extension = http_text::GetUrlExtension(d);
    return extension == "pl" || extension == "cgi";
  }

  void Exec(std::string_view d, const std::optional<std::string>& command, bool cgi) {
    // A directive without a quoted value produces nothing, not even its own text.
    if (!command) return;
    // Takes the time format as it is now, so a #config further down does not affect this run.
    const SsiExecPage page{path_, url_, modified_, timeFormat_};
    const SsiExecResult result = RunSsiExec(r_, page, *command, cgi, &shared_.query,
                                            [this](std::string_view line) {
                                              Produce(line);
                                              return shared_.sending;
                                            });
    // Adds only what was streamed. Finished output went through Produce in the callback and was
    // counted there, with streamed left at 0.
    count_ += result.streamed;
    if (result.sendFailed) shared_.sending = false;
    if (result.sendDirective) Produce(d);
  }

  // Opens the bracket that the message texts close, so the default prefix gives "[an error
  // occurred while processing this directive: file not found]".
  std::string Error(const shell::LocalText& what) const {
    return "[" + errorPrefix_ + what.In(japanese_);
  }

  // The file a directive names: "virtual" from the document root, "file" from the page's folder;
  // a value without '/' first is relative to the page's folder. A '/' value goes through the
  // host's mapping (aliases, CGI aliases, user folders), except a "file" of #include, which is
  // the path as it stands. *url gets the URL the value names.
  bool NamedFile(std::string_view d, bool include, std::string* path, std::string* url) const {
    // "virtual" is tested first and wins when both words occur. A return of false means no usable
    // name, and the callers then produce nothing.
    const bool isVirtual = Has(d, "virtual");
    if (!isVirtual && !Has(d, "file")) return false;
    const std::optional<std::string> value = ValueAfter(d, isVirtual ? "virtual" : "file");
    if (!value) return false;
    if (value->empty() || value->front() != '/') {
      *path = FolderOf(path_) + "/" + *value;
      *url = FolderOf(url_) + "/" + *value;
    } else if (include && !isVirtual) {
      *path = *value;
      *url = *value;
    } else {
      *path = server::FileOfUrl(r_, *value);
      *url = *value;
    }
    return true;
  }

  void Include(std::string_view d) {
    std::string path, url;
    if (!NamedFile(d, true, &path, &url)) return;
    // The requested page has depth 0 and each include adds one. This is what ends a page that
    // includes itself, directly or through others.
    if (depth_ + 1 >= kIncludeDepthMax) return Produce(Error(kNestedTooDeep));
    // A folder or something that is no file is no page to include.
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributes(path.c_str());
    OpenFile file(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !file.valid()) {
      return Produce(Error(kFileNotFound));
    }
    // The including page's time stands in when the file's own cannot be read; the include still
    // goes ahead after the log entry.
    std::int64_t modified = modified_;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(file.handle, &information)) {
      modified = win32::UnixFromFileTime(information.ftLastWriteTime);
    } else {
      r_.window.WriteErrorLog("Can't Create File to get lastm in SSI\r\n");
    }
    // The nested page starts with default formats and error prefix, and its #config directives do
    // not reach back into this page. file stays open until the nested run has returned.
    count_ += PageRun(shared_, path, url, modified, depth_ + 1).Run(file.handle);
  }

  void FileFact(std::string_view d, bool lastModified) {
    std::string path, url;
    if (!NamedFile(d, false, &path, &url)) return;
    WIN32_FIND_DATA entry;
    // The time and size come from the directory entry, so the file itself is not opened.
    HANDLE find = path.empty() ? INVALID_HANDLE_VALUE : FindFirstFile(path.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
      r_.window.WriteErrorLog(lastModified ? "Can't Create File to get lastm1 in SSI\r\n"
                                           : "Can't Create File to get filesize in SSI\r\n");
      return Produce(Error(kFileNotFound));
    }
    // entry already holds a copy of the data, so the search can be closed before it is used.
    FindClose(find);
    if (lastModified) {
      Produce(FormatSsiTime(timeFormat_, win32::UnixFromFileTime(entry.ftLastWriteTime), false));
    } else {
      Produce(FormatSsiSize(entry.nFileSizeLow, sizeFormat_, errorPrefix_));
    }
  }

  // Values from the request are escaped: a page never carries markup a client sent.
  bool Echo(std::string_view d) {
    // If several of these names occur, only the first one found is shown; the test after the chain
    // repeats them to end the directive.
    if (Has(d, "DATE_LOCAL")) {
      Produce(FormatSsiTime(timeFormat_, r_.now, false));
    } else if (Has(d, "DATE_GMT")) {
      Produce(FormatSsiTime(timeFormat_, r_.now, true));
    } else if (Has(d, "LAST_MODIFIED")) {
      Produce(FormatSsiTime(timeFormat_, modified_, false));
    }
    if (Has(d, "DATE_LOCAL") || Has(d, "DATE_GMT") || Has(d, "LAST_MODIFIED")) return true;
    if (Has(d, "DOCUMENT_NAME")) {
      // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
      const std::string name = path_.substr(path_.rfind('/') + 1);
      Produce(name.empty() ? Error(kNoName) : http_text::HtmlEscape(name));
      return true;
    }
    if (Has(d, "DOCUMENT_URI")) {
      Produce(url_.empty() ? Error(kNoUri) : http_text::HtmlEscape(url_));
      return true;
    }
    if (!Has(d, "var")) return false;
    Produce(http_text::HtmlEscape(Variable(d)));
    return true;
  }

  // The first name in this order that occurs in the directive decides. An unknown name gives an
  // empty string, so the echo shows nothing.
  std::string Variable(std::string_view d) const {
    const shell::Settings& s = r_.settings;
    const ClientConnection& c = r_.conn;
    if (Has(d, "SERVER_NAME")) return r_.window.HostName;
    // With ShowConfig off this test fails and the name falls through to the empty result at the
    // end.
    if (Has(d, "SERVER_CONFIG") && s.ShowConfig) return s.ProfileName;
    if (Has(d, "SERVER_SOFTWARE")) return std::string(http_text::kProductName);
    if (Has(d, "GATEWAY_INTERFACE")) return "CGI/1.1";
    if (Has(d, "SERVER_PROTOCOL")) return "HTTP/" + c.request.Version;
    if (Has(d, "SERVER_PORT")) return std::to_string(s.ServerPort);
    // Matches the method that programs run from the page are given, whatever the request used.
    if (Has(d, "REQUEST_METHOD")) return "GET";
    if (Has(d, "REQUEST_URI")) return url_;
    if (Has(d, "REDIRECT_STATUS")) return {};
    if (Has(d, "DOCUMENT_ROOT")) return DocumentRoot(r_);
    if (Has(d, "CONTENT_TYPE")) return c.request.ContentType;
    if (Has(d, "QUERY_STRING")) return shared_.query;
    if (Has(d, "REMOTE_HOST"))
      return c.link.RemoteHostName.empty() ? c.link.RemoteAddr : c.link.RemoteHostName;
    if (Has(d, "REMOTE_ADDR")) return c.link.RemoteAddr;
    if (Has(d, "REMOTE_PORT")) {
      // On a little-endian machine port 80 reads as 0x5000 here; swapping the two bytes gives
      // 0x0050, which is 80 again.
      const unsigned port = c.link.PeerAddr.sin_port;  // in network byte order
      return std::to_string((port >> 8) | ((port & 0xFF) << 8));
    }
    if (Has(d, "REMOTE_USER")) return RemoteUser(c);
    // The type is derived from the presence of a user name, not from a stored scheme.
    if (Has(d, "AUTH_TYPE")) return RemoteUser(c).empty() ? std::string() : "Basic";
    const std::size_t http = d.find("HTTP_");
    if (http == std::string_view::npos) return {};
    // Starts behind the five characters of "HTTP_" and runs over letters, digits and '_', so the
    // closing quote ends the name. The cast is needed because isalnum is undefined for negative
    // char values.
    std::size_t end = http + 5;
    while (end < d.size() && (std::isalnum(static_cast<unsigned char>(d[end])) || d[end] == '_')) ++end;
    const int header = c.FindHeaderByEnvName(d.substr(http, end - http));
    return header < 0 ? std::string() : c.request.Headers[static_cast<std::size_t>(header)].Value;
  }

  // A recognised setting returns true even without a quoted value: the old setting stays and the
  // directive does not appear in the page.
  bool Config(std::string_view d) {
    auto cut = [](const std::string& value, std::size_t most) {
      return value.substr(0, cp932::FitLength(value, most));
    };
    if (Has(d, "timefmt")) {
      if (const std::optional<std::string> v = ValueAfter(d, "timefmt"))
        timeFormat_ = ExpandTimeFormat(cut(*v, kTimeFormatMax));
      return true;
    }
    if (Has(d, "sizefmt")) {
      // The name is not checked here; an unknown one shows up as an error text at the next #fsize.
      if (const std::optional<std::string> v = ValueAfter(d, "sizefmt")) sizeFormat_ = cut(*v, kSizeFormatMax);
      return true;
    }
    if (Has(d, "errmsg")) {
      // Applies to later errors of this page; texts already produced keep the old prefix.
      if (const std::optional<std::string> v = ValueAfter(d, "errmsg")) errorPrefix_ = cut(*v, kErrorPrefixMax);
      return true;
    }
    return false;
  }

  // Members are initialised in the order declared here, whatever the constructor's list says:
  // japanese_ reads r_, and errorPrefix_ reads japanese_, so each must stay behind the one it
  // needs.
  Shared& shared_;
  Request& r_;
  const std::string path_;
  const std::string url_;
  const std::int64_t modified_;
  const int depth_;
  const bool japanese_;
  std::string timeFormat_;
  std::string sizeFormat_;
  std::string errorPrefix_;
  std::int64_t count_ = 0;
};

}  // namespace

std::int64_t ssiOut(Request& r, HANDLE file, std::int64_t modified) {
  // Done before the scan, since directives may read the client's host name and programs they start
  // get the request's variables.
  SettleRemoteHost(r, true);
  Shared shared{r, true, r.query};
  // The requested page runs at depth 0 and uses the caller's handle and modification time. The
  // result counts the text produced, also for HEAD.
  return PageRun(shared, r.filePath, r.url, modified, 0).Run(file);
}

}  // namespace dynamic
