// Static documents, in the order an answer is decided: the file's facts, If-Unmodified-Since,
// the gzip wish, the content type, the gzip gate, If-Range, If-None-Match, If-Match, then the
// header (206, 200/304, gzip or a page with includes), its Connection lines, and the body.
//
// Where includes, gzip and byte ranges meet: a page with includes is made while it is sent, so
// it is neither encoded nor cut into ranges; a range answer is never encoded (its byte positions
// are those of the file); an answer that ends as not modified is never encoded (it has no
// body). The encoded copy is made before the header goes out, so a copy that cannot be made
// leaves a plain answer instead of a broken one.
#include "server/static_document.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http_text/error_page.h"
#include "http_text/http_date.h"
#include "platform/win32/files.h"
#include "platform/win32/looked_at_file.h"
#include "platform/win32/thread.h"
#include "server/answer.h"
#include "server/client_connection.h"
#include "server/content_producers.h"
#include "server/content_type.h"
#include "server/error_texts.h"
#include "server/gzip_file.h"
#include "server/http_window.h"
#include "server/request.h"
#include "server/request_end.h"
#include "server/response_writer.h"
#include "text/ascii.h"

namespace server {
namespace {

constexpr std::int64_t kDefaultMaxRateSize = 65536;
constexpr std::size_t kRangeTypeMax = 255;

// A file handle closed when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  FileHandle(FileHandle&& other) noexcept : handle_(other.handle_) {
    other.handle_ = INVALID_HANDLE_VALUE;
  }
  FileHandle& operator=(FileHandle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

 private:
  HANDLE handle_;
};

// Shared reading: a download never stops the file from being replaced or deleted.
constexpr DWORD kDocumentSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenForReading(const std::string& path) {
  return CreateFile(path.c_str(), GENERIC_READ, kDocumentSharing, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct DocumentFacts {
  std::int64_t size = 0;
  std::int64_t modified = 0;  // seconds since 1970
  std::string sizeText;
  std::string etag;  // "\"<modified>-<size>\"" in lower-case hexadecimal
};

bool ReadFacts(HANDLE file, DocumentFacts* facts) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  facts->size = static_cast<std::int64_t>(static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 |
                                          information.nFileSizeLow);
  facts->modified = http_text::FileTimeToUnixTime(information.ftLastWriteTime);
  facts->sizeText = std::to_string(facts->size);
  char etag[48];
  std::snprintf(etag, sizeof etag, "\"%llx-%llx\"",
                static_cast<unsigned long long>(facts->modified),
                static_cast<unsigned long long>(facts->size));
  facts->etag = etag;
  return true;
}

void LogError(Request& r, const char* format, long long code) {
  char line[160];
  std::snprintf(line, sizeof line, format, code);
  r.window.WriteErrorLog(line);
}

std::int64_t MaxRateSize(const shell::Settings& s) {
  return s.MaxRateSize != 0 ? s.MaxRateSize : kDefaultMaxRateSize;
}

bool StartsAfterBlanks(std::string_view text, char c) {
  const std::size_t at = text.find_first_not_of(" \t");
  return at != std::string_view::npos && text[at] == c;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

int PreconditionFailed(Request& r, const char* detail) {
  SetAnswer(r, 412, kStatusPreconditionFailed,
            texts::kPreconditionFailed.In(r.conn.request.Japanese != 0), detail);
  return 412;
}

// If-Range that makes the server ignore Range: a value that is not the entity tag and either is
// a tag (begins with '"', or its third character is one: W/"...") or a date before the file's.
bool IfRangeRefuses(const Request& r, const DocumentFacts& facts) {
  const std::string& value = r.ifRange;
  if (value.empty() || value == facts.etag) return false;
  if (StartsAfterBlanks(value, '"') || (value.size() > 2 && value[2] == '"')) return true;
  // The date reader takes a whole header line.
  return http_text::ParseHeaderDate("If-Range: " + value) < facts.modified;
}

// The start every static header has after its status line.
void AppendHeaderStart(Request& r) {
  r.header += "MIME-Version: 1.0\r\nServer: ";
  r.header += http_text::kProductName;
  r.header += "\r\nDate: ";
  r.header += http_text::FormatHeaderDate(r.now);
  r.header += "\r\n";
}

void AppendLine(std::string& header, std::string_view name, std::string_view value) {
  header += name;
  header += value;
  header += "\r\n";
}

// Vary (every two adjacent blanks of the list become ", "), Content-Location, and the variant's
// language and encoding when they varied.
void AppendVariantLines(Request& r) {
  const ClientConnection& c = r.conn;
  std::string vary = "Vary:";
  if (c.negotiation.VaryKinds & VaryValue::kLanguage) vary += " Accept-Language ";
  if (c.negotiation.VaryKinds & VaryValue::kType) vary += " Accept ";
  if (c.negotiation.VaryKinds & VaryValue::kEncoding) vary += " Accept-Encoding ";
  for (std::size_t at; (at = vary.find("  ")) != std::string::npos;) vary.replace(at, 2, ", ");
  AppendLine(r.header, vary, "");
  AppendLine(r.header, "Content-Location: ", EscapeUrlForHeader(r.url));
  if (c.negotiation.VaryKinds & VaryValue::kLanguage)
    AppendLine(r.header, "Content-Language: ", c.negotiation.Variant.Language);
  const std::string& encoding = c.negotiation.Variant.Encoding;
  if ((c.negotiation.VaryKinds & VaryValue::kEncoding) && !encoding.empty() &&
      encoding.front() != '(') {
    AppendLine(r.header, "Content-Encoding: ", encoding);
  }
}

// The Connection lines, and the framing they promise: a kept-alive answer is always framed by
// Content-Length or chunks, anything else ends with the connection.
void AppendConnectionLines(Request& r, bool gzip) {
  ClientConnection& c = r.conn;
  const bool serverSpeaks11 = r.settings.HttpVersionHttp >= 101;
  if (gzip) {
    r.header += "Vary: Accept-Encoding\r\nContent-Encoding: gzip\r\n";
    if (serverSpeaks11) {
      if (KeepsAlive(c) && c.request.VersionNumber > 10) {
        c.request.Chunked = 1;
        r.header += "Transfer-Encoding: chunked\r\n";
      } else {
        r.header += "Connection: close\r\n";
      }
    }
    if (!c.request.Chunked) EndsConnection(c);
    return;
  }
  if (!serverSpeaks11) return;
  if (!KeepsAlive(c)) {
    r.header += "Connection: close\r\n";
  } else if (c.request.VersionNumber <= 10) {
    r.header += "Connection: Keep-Alive\r\n";
  }
}

// The Connection line of a page with includes when the includes module brings none of its own.
void AddIncludeConnectionHeader(Request& r) {
  ClientConnection& c = r.conn;
  if (r.settings.HttpVersionHttp < 101) return;
  if (KeepsAlive(c) && c.request.VersionNumber <= 10) {
    EndsConnection(c);
    r.header += "Connection: close\r\n";
  } else if (!KeepsAlive(c)) {
    r.header += "Connection: close\r\n";
  } else if (c.request.Chunked) {
    r.header += "Transfer-Encoding: chunked\r\n";
  }
}

// With `bodyFollows` the header waits in the socket for the body's first bytes, to leave in the
// same segments (the body's first send pushes it; so does the close, when the body fails).
bool SendHeader(Request& r, bool bodyFollows = false) {
  ClientConnection& c = r.conn;
  r.header += "\r\n";
  const int length = static_cast<int>(r.header.size());
  const int flags = bodyFollows ? MSG_MORE : 0;
  if (r.window.SendAll(c.link.Socket, r.header.data(), length, flags) == length) return true;
  char line[192];
  std::snprintf(line, sizeof line,
                "Error: Can't send response header (%d) for Thread %d (ID = %d, socket =%d) with "
                "errorcode %d\r\n",
                0, r.slot, static_cast<int>(GetCurrentThreadId()), static_cast<int>(c.link.Socket),
                WSAGetLastError());
  r.window.WriteErrorLog(line);
  EndsConnection(c);
  return false;
}

int SendIncludePage(Request& r, HANDLE file, const DocumentFacts& facts, const std::string& type) {
  ClientConnection& c = r.conn;
  const shell::Settings& s = r.settings;
  c.negotiation.GzipAccepted = 0;
  r.header = StatusLine(s, "%s 200 Document follows\r\n");
  AppendHeaderStart(r);
  AppendLine(r.header, "Content-Type: ", type);
  if (s.SetLastModified &&
      (c.request.HeadRequest || r.extension == "html" || r.extension == "htm")) {
    AppendLine(r.header, "Last-Modified: ",
               http_text::FormatHeaderDate(c.request.HeadRequest ? facts.modified : r.now));
  }
  if (s.HttpVersionHttp >= 101 && KeepsAlive(c) && c.request.VersionNumber > 10)
    c.request.Chunked = 1;
  if (const auto& add = Producers().AddConnectionHeader) {
    add(r);
  } else {
    AddIncludeConnectionHeader(r);
  }
  // The page's length is known only once it is made.
  if (!c.request.Chunked) EndsConnection(c);
  if (!SendHeader(r)) {
    c.request.Chunked = 0;
    return kClose;
  }
  const std::int64_t sent = Producers().ssiOut(r, file, facts.modified);
  const int ended = r.window.Writer(r.slot).EndChunkedBody();
  ReportAnswer(r, "200", std::to_string(sent));
  return ended == 0 ? kAnswered : kClose;
}

// The encoded copy of the document, open for reading and already unlinked (the handle keeps it,
// so nothing is left in the folder however the sending ends); invalid when it cannot be made,
// after the error log said why.
FileHandle MakeEncodedCopy(Request& r, HANDLE file) {
  std::optional<std::string> path = GzipCopyPath(r.slot);
  if (!path) {
    LogError(r, "Can't Create Encoded File for gzip-encoding (Error = %lld)\r\n", GetLastError());
    return FileHandle();
  }
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (z_gzip(r.window, path->c_str(), file, nullptr, 0, &copy) != kGzipDone) return FileHandle();
  return FileHandle(copy);
}

// The body through the response writer, from `file` (the document or its encoded copy) with a
// transfer buffer of at most MaxRateSize bytes, which the writer makes only if a piece passes
// through memory: most bodies go out from the file itself, and a HEAD or a 304 sends none.
int SendBody(Request& r, HANDLE file, std::int64_t length, std::string_view range,
             std::string_view type, std::string_view boundary, bool notModified) {
  ClientConnection& c = r.conn;
  ClientWriteOptions options;
  options.file = file;
  options.bufferSize =
      static_cast<std::size_t>(std::clamp<std::int64_t>(length, 1, MaxRateSize(r.settings)));
  options.lengthText = std::to_string(length);
  options.range = range;
  options.contentType = type;
  options.boundary = boundary;
  options.slot = r.slot;
  options.notModified = notModified;
  options.chunked = c.request.Chunked != 0;
  const int result = r.window.Writer(r.slot).clientWrite(options);
  if (result != 0) {
    c.request.Chunked = 0;
    return kClose;
  }
  return r.window.Writer(r.slot).EndChunkedBody() == 0 ? kAnswered : kClose;
}

}  // namespace

bool AcceptsGzip(const ClientConnection& conn) {
  const std::string& text = conn.negotiation.AcceptEncodingText;
  static constexpr std::string_view kGzip = "gzip";
  for (std::size_t at = 0; at + kGzip.size() <= text.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; i < kGzip.size() && same; ++i) same = ascii::Lower(text[at + i]) == kGzip[i];
    if (!same) continue;
    const char before = at == 0 ? ' ' : text[at - 1];
    const std::size_t after = at + kGzip.size();
    const char next = after < text.size() ? text[after] : ',';
    if ((before == ' ' || before == ',' || before == ':') &&
        (next == '\r' || next == '\n' || next == ',')) {
      return true;
    }
  }
  return false;
}

int SendStaticDocument(Request& r, win32::LookedAtFile* looked) {
  ClientConnection& c = r.conn;
  const shell::Settings& s = r.settings;

  // The file's facts. A file gone since the handler found it gets a 404, not a silent close.
  FileHandle file(looked != nullptr && looked->seen() == win32::LookedAtFile::Seen::kOpened
                      ? looked->TakeHandle(GENERIC_READ, kDocumentSharing)
                      : OpenForReading(r.filePath));
  DocumentFacts facts;
  if (!file.valid() || !ReadFacts(file.get(), &facts)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      LogError(r, "Can't FindFirstFile to get lastm (Error = %lld)\r\n", error);
    }
    return Refuse(r, 404, kStatusNotFound, texts::kNotFound);
  }
  // If-Modified-Since holds its date plus one second: the file is not modified when it is older.
  const bool imsNotModified = r.ifModifiedSince > facts.modified;

  if (r.ifModifiedSince == 0 && r.ifUnmodifiedSince != 0 && facts.modified > r.ifUnmodifiedSince) {
    return PreconditionFailed(r, texts::kIfUnmodifiedSinceDetail);
  }
  c.negotiation.GzipAccepted = s.GZipEncoding && !imsNotModified && AcceptsGzip(c) ? 1 : 0;

  const bool includesServed = s.SSI && static_cast<bool>(Producers().ssiOut);
  const VaryValue* variant = c.negotiation.VaryKinds != 0 ? &c.negotiation.Variant : nullptr;
  const ContentTypeChoice choice =
      ChooseContentType(s, r.extension, r.url, r.filePath, variant, includesServed);
  // A page with includes always counts as modified.
  if (choice.ssiPage) return SendIncludePage(r, file.get(), facts, choice.type);

  // Only text (and, but for a kept-alive 1.0 client, images) is worth encoding; a variant never is.
  if (c.negotiation.GzipAccepted) {
    const bool text = choice.type.starts_with("text");
    const bool keptAlive10 = KeepsAlive(c) && c.request.VersionNumber == 10;
    if (c.negotiation.VaryKinds != 0 ||
        !(text || (!keptAlive10 && choice.type.starts_with("image")))) {
      c.negotiation.GzipAccepted = 0;
    }
  }

  std::string_view range = r.range;
  if (!range.empty() && IfRangeRefuses(r, facts)) range = {};
  const RangePlan plan = PlanByteRanges(range, facts.size);
  const bool servesRange = plan.kind != RangePlan::Kind::kWhole;
  if (!servesRange) range = {};

  // If-None-Match turns the status's digits only: "304 Document follows", "200 Not Modified".
  int code = imsNotModified ? 304 : 200;
  const char* reason = imsNotModified ? "Not Modified    " : "Document follows";
  bool notModified = imsNotModified;
  if (!r.ifNoneMatch.empty()) {
    if (StartsAfterBlanks(r.ifNoneMatch, '*') || Contains(r.ifNoneMatch, facts.etag)) {
      const bool modifiedSinceIms = r.ifModifiedSince != 0 && !imsNotModified;
      if (!modifiedSinceIms && !servesRange) {
        code = 304;
        notModified = true;
      }
    } else if (imsNotModified) {
      code = 200;
      notModified = false;
    }
  }
  if (!r.ifMatch.empty() && !StartsAfterBlanks(r.ifMatch, '*') &&
      !Contains(r.ifMatch, facts.etag)) {
    return PreconditionFailed(r, texts::kIfMatchDetail);
  }

  if (servesRange || notModified) c.negotiation.GzipAccepted = 0;
  FileHandle encoded;
  if (c.negotiation.GzipAccepted) {
    encoded = MakeEncodedCopy(r, file.get());
    if (!encoded.valid()) c.negotiation.GzipAccepted = 0;
  }
  const bool gzip = c.negotiation.GzipAccepted != 0;

  const std::string rangeType = choice.type.substr(0, kRangeTypeMax);
  std::string boundary;
  if (servesRange) {
    r.header = StatusLine(s, "%s 206 Partial Content \r\n");
    c.request.Status = "206";
    AppendHeaderStart(r);
    if (plan.kind == RangePlan::Kind::kSingle) {
      const ByteRange& part = plan.parts.front();
      AppendLine(r.header, "Content-Type: ", rangeType);
      AppendLine(
          r.header, "Content-Range: bytes ",
          std::to_string(part.first) + "-" + std::to_string(part.last) + "/" + facts.sizeText);
      AppendLine(r.header, "Content-Length: ", std::to_string(part.Length()));
    } else {
      boundary = std::to_string(r.now) + std::to_string(r.slot);
      AppendLine(r.header, "Content-Type: multipart/x-byteranges; boundary=", boundary);
    }
    AppendLine(r.header, "ETag: ", facts.etag);
    EndsConnection(c);
  } else {
    r.header = StatusLine(s, "%s ");
    r.header += std::to_string(code);
    r.header += ' ';
    r.header += reason;
    r.header += "\r\n";
    AppendHeaderStart(r);
    AppendLine(r.header, "Content-Type: ", choice.type);
    if (!gzip) {
      r.header += "Accept-Ranges: bytes\r\n";
      AppendLine(r.header, "Content-Length: ", facts.sizeText);
      AppendLine(r.header, "ETag: ", facts.etag);
    }
  }
  if (c.negotiation.VaryKinds != 0) AppendVariantLines(r);
  if (!gzip) AppendLine(r.header, "Last-Modified: ", http_text::FormatHeaderDate(facts.modified));
  AppendConnectionLines(r, gzip);
  const bool bodyFollows = !c.request.HeadRequest && (servesRange || !notModified) &&
                           (gzip || facts.size > 0);
  if (!SendHeader(r, bodyFollows)) {
    c.request.Chunked = 0;
    return kClose;
  }

  if (gzip) {
    return SendBody(r, encoded.get(), DocumentSize(encoded.get()), {}, choice.type, {}, false);
  }
  return SendBody(r, file.get(), facts.size, range, rangeType, boundary,
                  notModified && !servesRange);
}

}  // namespace server
