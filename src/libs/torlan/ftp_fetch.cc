// FTP: one ftp:// request carried out on the control connection the program made, answered to
// the client as a whole HTTP response (a file, a folder's listing, the folder redirect, 304, or
// an error page) and written to the cache file when the program names one. A cached copy whose
// server file is unchanged (same MDTM time, same size) is sent from the cache: whole when it is
// complete, else its part followed by the rest fetched with REST.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "libs/torlan/cache_part_names.h"
#include "libs/torlan/ftp_answer.h"
#include "libs/torlan/ftp_control.h"
#include "libs/torlan/ftp_listing.h"
#include "libs/torlan/ftp_url.h"
#include "libs/torlan/http_dates.h"
#include "libs/torlan/program_sockets.h"
#include "libs/torlan/torlan_exports.h"
#include "platform/win32/os_files.h"

static_assert(std::is_same_v<decltype(&FTP), torlan::FTPFn>);

namespace torlan {
namespace {

namespace os = win32::os;

constexpr std::size_t kSmallestBlock = 8192;
constexpr std::size_t kLargestBlock = 1 << 20;
// A listing longer than this is cut (its page stays well formed).
constexpr std::size_t kLongestListing = 16 << 20;

// The cache file being written; every failure leaves it alone quietly (the answer goes on). A
// copy that says no length is written under a part name and becomes the copy only whole: a cut
// one would be sent later as if it were all. The part's serial is the client's socket, which no
// other fetch has while this one runs, and which the program knows too (it journals the part).
class CacheWriter {
 public:
  CacheWriter() = default;
  CacheWriter(const CacheWriter&) = delete;
  CacheWriter& operator=(const CacheWriter&) = delete;
  ~CacheWriter() { Close(false); }

  void Start(const std::string& name, bool aside, SOCKET client) {
    if (name.empty()) return;
    for (std::size_t slash = name.find('/', 1); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      os::MakeFolder(name.substr(0, slash), kFolderMode);
    }
    name_ = name;
    file_name_ = aside ? CachePartName(name, os::ProcessId(), client) : name;
    os::RemoveFile(file_name_);
    if (os::CreateNewFile(file_name_, kFileMode, &file_) != 0) file_ = -1;
    written_ = 0;
  }
  void Continue(const std::string& name) {
    // The part already there stays; a file that went meanwhile is not made again headless.
    os::FileStatus status;
    if (os::Status(name, &status) == 0 && status.regular) appendTo_ = name;
  }
  void Write(const char* data, std::size_t length) {
    if (file_ >= 0) {
      if (os::WriteAt(file_, data, length, written_) != 0) {
        os::CloseFile(file_);
        file_ = -1;
        failed_ = true;
      }
      written_ += static_cast<long long>(length);
    } else if (!appendTo_.empty()) {
      if (os::AppendToFile(appendTo_, data, length, false, kFileMode) != 0) appendTo_.clear();
    }
  }
  // `whole`: the answer came to its end.
  void Close(bool whole) {
    const bool wrote = file_ >= 0 || failed_;
    if (file_ >= 0 && os::CloseFile(file_) != 0) failed_ = true;
    file_ = -1;
    if (wrote && file_name_ != name_) {
      if (!whole || failed_ || os::Rename(file_name_, name_) != 0) os::RemoveFile(file_name_);
    }
    appendTo_.clear();
    name_.clear();
    file_name_.clear();
    failed_ = false;
  }

 private:
  // A new copy as a file of the default mode, as the process's mask allows it.
  static constexpr unsigned kFolderMode = 0777;
  static constexpr unsigned kFileMode = 0666;
  int file_ = -1;
  long long written_ = 0;
  std::string appendTo_;  // the copy being continued
  std::string name_, file_name_;
  bool failed_ = false;
};

// A cached copy open for reading; closed when it goes.
class CachedCopy {
 public:
  explicit CachedCopy(const std::string& name) {
    os::FileStatus status;
    if (os::Status(name, &status) != 0 || !status.regular) return;
    if (os::OpenToRead(name, &file_) != 0) {
      file_ = -1;
      return;
    }
    size_ = status.size;
  }
  CachedCopy(const CachedCopy&) = delete;
  CachedCopy& operator=(const CachedCopy&) = delete;
  ~CachedCopy() {
    if (file_ >= 0) os::CloseFile(file_);
  }
  bool open() const { return file_ >= 0; }
  std::int64_t size() const { return size_; }
  // Up to `length` bytes at `offset`, as many as the file holds there; 0 at its end or on an
  // error.
  std::size_t Read(char* data, std::size_t length, std::int64_t offset) const {
    std::size_t done = 0;
    while (done < length) {
      std::size_t got = 0;
      const std::int64_t at = offset + static_cast<std::int64_t>(done);
      if (os::ReadAt(file_, data + done, length - done, at, &got) != 0 || got == 0) break;
      done += got;
    }
    return done;
  }

 private:
  int file_ = -1;
  std::int64_t size_ = 0;
};

// What came from the program, for one request.
struct FtpCall {
  SOCKET control;
  std::string_view request;
  std::size_t blockSize;
  std::string_view user, password;
  std::string cacheName;
  bool english;
  std::string_view headerText;
  bool resume;
  std::int64_t resumeOffset;
  std::time_t cachedLastModified;
  std::int64_t expectedLength;
  SOCKET client;
};

class FtpFetch {
 public:
  FtpFetch(const SocketCalls& calls, const FtpCall& call)
      : calls_(calls), call_(call), block_(call.blockSize) {
    text_.headerText = call.headerText;
    text_.english = call.english;
  }
  int Run();

 private:
  int File(FtpControl& ftp);
  int Listing(FtpControl& ftp);
  // Sends a complete cached copy, or its part and the rest from the server: the result, or 0
  // when the copy does not fit and the file is to be fetched whole.
  int FromCache(FtpControl& ftp, std::int64_t size);
  int Relay(FtpControl& ftp, SOCKET data, CacheWriter& cache);
  int Answer(const std::string& answer) { return Send(answer.data(), answer.size()) ? Result() : kFtpSendFailed; }
  int Error(int status, std::string_view serverText) {
    return Answer(ErrorAnswer(text_, status, url_.shownUrl, serverText, Host()));
  }
  bool Send(const char* data, std::size_t length);
  int Result() const { return failed_ ? kFtpSendFailed : static_cast<int>(std::min<std::int64_t>(sent_, INT32_MAX)); }
  std::string Host() const { return url_.host.substr(0, url_.host.rfind(':') == std::string::npos ? url_.host.size() : url_.host.rfind(':')); }

  const SocketCalls& calls_;
  const FtpCall& call_;
  FtpUrl url_;
  FtpAnswerText text_;
  std::vector<char> block_;
  std::int64_t sent_ = 0;
  bool failed_ = false;
};

bool FtpFetch::Send(const char* data, std::size_t length) {
  while (length > 0 && !failed_) {
    const int n = calls_.send(call_.client, data, static_cast<int>(std::min<std::size_t>(length, 1 << 30)));
    if (n <= 0) {
      failed_ = true;
      break;
    }
    sent_ += n;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return !failed_;
}

int FtpFetch::Relay(FtpControl& ftp, SOCKET data, CacheWriter& cache) {
  bool ended = false;  // the server closed the data connection: the file came to its end
  for (;;) {
    if (!ftp.WaitData(data, kFtpDataIdleMs)) break;
    const int n = calls_.recv(data, block_.data(), static_cast<int>(block_.size()));
    ended = n == 0;
    if (n <= 0) break;
    cache.Write(block_.data(), static_cast<std::size_t>(n));
    if (!Send(block_.data(), static_cast<std::size_t>(n))) break;
  }
  calls_.close(data);
  bool transferred = false;
  if (!failed_) transferred = ftp.TransferEnd().code / 100 == 2;
  cache.Close(ended && transferred);
  return Result();
}

int FtpFetch::FromCache(FtpControl& ftp, std::int64_t size) {
  const CachedCopy file(call_.cacheName);
  if (!file.open()) return 0;
  const std::int64_t fileSize = file.size();
  std::string head(kSmallestBlock, '\0');
  head.resize(file.Read(head.data(), head.size(), 0));
  const std::size_t end = head.find("\r\n\r\n");
  if (end == std::string::npos || fileSize - static_cast<std::int64_t>(end + 4) != call_.resumeOffset) return 0;
  SOCKET data = INVALID_SOCKET;
  if (call_.resumeOffset < size) {
    // The rest first: only a server that takes REST and RETR gets the cached part sent.
    FtpReply refusal;
    data = ftp.OpenData(&refusal);
    const bool ready = data != INVALID_SOCKET &&
                       ftp.Command("REST", std::to_string(call_.resumeOffset)).code == 350 &&
                       (ftp.Command("RETR", url_.path).code / 100) == 1;
    if (!ready) {
      if (data != INVALID_SOCKET) calls_.close(data);
      return 0;
    }
  }
  // The copy as it is: its header block and the part of the body it holds.
  for (std::int64_t at = 0; at < fileSize;) {
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(fileSize - at, block_.size()));
    const std::size_t got = file.Read(block_.data(), want, at);
    if (got == 0 || !Send(block_.data(), got)) break;
    at += static_cast<std::int64_t>(got);
  }
  if (data == INVALID_SOCKET) return Result();
  if (failed_) {
    calls_.close(data);
    return Result();
  }
  CacheWriter cache;
  cache.Continue(call_.cacheName);
  return Relay(ftp, data, cache);
}

int FtpFetch::File(FtpControl& ftp) {
  const FtpReply sizeReply = ftp.Command("SIZE", url_.path);
  std::int64_t size = -1;
  if (sizeReply.code == 213) size = std::strtoll(sizeReply.text.c_str(), nullptr, 10);
  if (sizeReply.code == 550) {
    // No file of that name: a folder gets its redirect to the name with '/'.
    if (ftp.Command("CWD", url_.path).code == 250) {
      const std::string location =
          url_.passwordInUrl ? url_.lastSegment + "/" : url_.shownUrl + "/";
      const int result = Answer(RedirectAnswer(text_, location));
      return result == kFtpSendFailed ? result : -result;
    }
    return Error(404, sizeReply.text);
  }
  if (sizeReply.code == 0) return Error(502, "");
  const FtpReply timeReply = ftp.Command("MDTM", url_.path);
  const std::time_t modified = timeReply.code == 213 ? ParseFtpTime(timeReply.text) : 0;
  if (url_.ifModifiedSince != 0 && modified != 0 && modified <= url_.ifModifiedSince)
    return Answer(NotModifiedAnswer(text_));
  const std::string header = OkHeader(text_, ContentTypeOf(url_.path), size, modified);
  if (url_.method == "HEAD") return Answer(header);
  if (call_.resume && !call_.cacheName.empty() && call_.resumeOffset > 0 && modified != 0 &&
      modified == call_.cachedLastModified && size >= 0 && size == call_.expectedLength &&
      call_.resumeOffset <= size) {
    if (int result = FromCache(ftp, size)) return result;
  }
  FtpReply refusal;
  const SOCKET data = ftp.OpenData(&refusal);
  if (data == INVALID_SOCKET) return Error(502, refusal.text);
  const FtpReply retr = ftp.Command("RETR", url_.path);
  if (retr.code / 100 != 1) {
    calls_.close(data);
    return Error(retr.code == 550 ? 404 : 502, retr.text);
  }
  CacheWriter cache;
  cache.Start(call_.cacheName, size < 0, call_.client);
  cache.Write(header.data(), header.size());
  if (!Send(header.data(), header.size())) {
    calls_.close(data);
    return kFtpSendFailed;
  }
  return Relay(ftp, data, cache);
}

int FtpFetch::Listing(FtpControl& ftp) {
  if (!url_.path.empty()) {
    const FtpReply cwd = ftp.Command("CWD", url_.path);
    if (cwd.code != 250) return Error(cwd.code / 100 == 5 ? 404 : 502, cwd.text);
  }
  FtpReply refusal;
  const SOCKET data = ftp.OpenData(&refusal);
  if (data == INVALID_SOCKET) return Error(502, refusal.text);
  const FtpReply list = ftp.Command("LIST");
  if (list.code / 100 != 1) {
    calls_.close(data);
    return Error(list.code / 100 == 5 ? 404 : 502, list.text);
  }
  std::string text;
  while (text.size() < kLongestListing && ftp.WaitData(data, kFtpDataIdleMs)) {
    const int n = calls_.recv(data, block_.data(), static_cast<int>(block_.size()));
    if (n <= 0) break;
    text.append(block_.data(), static_cast<std::size_t>(n));
  }
  calls_.close(data);
  ftp.TransferEnd();
  std::string shown = url_.shownUrl;
  if (shown.empty() || shown.back() != '/') shown += '/';
  const std::string page = FtpListingPage(shown, ParseFtpList(text), call_.english);
  std::string answer = OkHeader(text_, call_.english ? "text/html" : "text/html; charset=Shift_JIS",
                                static_cast<std::int64_t>(page.size()), 0);
  if (url_.method != "HEAD") answer += page;
  CacheWriter cache;
  cache.Start(call_.cacheName, true, call_.client);
  cache.Write(answer.data(), answer.size());
  cache.Close(true);
  return Answer(answer);
}

int FtpFetch::Run() {
  switch (ReadFtpRequest(call_.request, call_.user, call_.password, &url_)) {
    case FtpUrlProblem::kNone: break;
    case FtpUrlProblem::kNotFtp: return Error(400, "");
    // Never sent: a line end would end the command and start another one.
    case FtpUrlProblem::kLineEndInside: return Error(400, "");
  }
  FtpControl ftp(calls_, call_.control, Host());
  const FtpReply greeting = ftp.Greeting();
  if (greeting.code != 220) return Error(502, greeting.text);
  FtpReply login = ftp.Command("USER", url_.user);
  if (login.code == 331 || login.code == 332) login = ftp.Command("PASS", url_.password);
  if (login.code == 530) return Error(401, login.text);
  if (login.code / 100 != 2) return Error(502, login.text);
  if (ftp.Command("TYPE", "I").code / 100 != 2) return Error(502, "");
  const int result = url_.folder ? Listing(ftp) : File(ftp);
  const char quit[] = "QUIT\r\n";
  calls_.send(call_.control, quit, sizeof quit - 1);
  return result;
}

}  // namespace
}  // namespace torlan

int FTP(int, SOCKET control, const char* request, DWORD inBufSize, const char* ftpUsername,
        const char* ftpPassword, const char* cacheFileName, BYTE englishClient, const char*,
        const char* headerText, BYTE resume, LONGLONG resumeOffset, std::time_t lastModified,
        DWORD expectedLengthLow, DWORD expectedLengthHigh, SOCKET client) {
  const torlan::SocketCalls* calls = torlan::ProgramSockets();
  if (calls == nullptr || request == nullptr) return torlan::kFtpSendFailed;
  const torlan::FtpCall call{
      control,
      request,
      std::clamp<std::size_t>(inBufSize, torlan::kSmallestBlock, torlan::kLargestBlock),
      ftpUsername != nullptr ? ftpUsername : "",
      ftpPassword != nullptr ? ftpPassword : "",
      cacheFileName != nullptr ? cacheFileName : "",
      englishClient != 0,
      headerText != nullptr ? headerText : "",
      resume != 0,
      resumeOffset,
      lastModified,
      static_cast<std::int64_t>((static_cast<std::uint64_t>(expectedLengthHigh) << 32) | expectedLengthLow),
      client};
  return torlan::FtpFetch(*calls, call).Run();
}
