// Writing the gzip copy: one deflate stream with the gzip wrapper (window bits 15 + 16), fed in
// pieces of MaxRateSize bytes, its output written through WriteFile as it comes.
#include "server/gzip_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/win32/files.h"
#include "platform/win32/runtime_dir.h"
#include "server/http_window.h"

namespace server {
namespace {

constexpr std::size_t kDefaultPiece = 65536;
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

class GzipWriter {
 public:
  GzipWriter(HANDLE output, std::size_t piece)
      : output_(output), outSize_(piece), out_(std::make_unique_for_overwrite<Bytef[]>(piece)) {}
  ~GzipWriter() {
    if (started_) deflateEnd(&stream_);
  }

  bool Start() {
    started_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits,
                            kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    if (!started_) error_ = ERROR_NOT_ENOUGH_MEMORY;
    return started_;
  }

  // Compresses n bytes (n fits the piece, so it fits avail_in); with `finish` the stream ends.
  bool Write(const char* data, std::size_t n, bool finish) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.avail_in = static_cast<uInt>(n);
    const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
    int result = Z_OK;
    do {
      stream_.next_out = out_.get();
      stream_.avail_out = static_cast<uInt>(outSize_);
      result = deflate(&stream_, flush);
      if (result == Z_STREAM_ERROR || (finish && result == Z_BUF_ERROR)) {
        error_ = ERROR_NOT_ENOUGH_MEMORY;
        return false;
      }
      const DWORD have = static_cast<DWORD>(outSize_ - stream_.avail_out);
      DWORD written = 0;
      if (have > 0 && !WriteFile(output_, out_.get(), have, &written, nullptr)) {
        error_ = static_cast<int>(GetLastError());
        return false;
      }
    } while (stream_.avail_out == 0 || (finish && result != Z_STREAM_END));
    return true;
  }

  int error() const { return error_; }
  void SetError(int code) { error_ = code; }

 private:
  HANDLE output_;
  const std::size_t outSize_;
  std::unique_ptr<Bytef[]> out_;
  z_stream stream_{};
  bool started_ = false;
  int error_ = 0;
};

// The source in pieces into the writer; the last piece (possibly empty) ends the stream.
bool Compress(GzipWriter& writer, HANDLE file, const char* buffer, std::size_t length,
              std::size_t piece) {
  if (file == INVALID_HANDLE_VALUE || file == nullptr) {
    for (std::size_t at = 0;;) {
      const std::size_t n = std::min(piece, length - at);
      const bool last = at + n == length;
      if (!writer.Write(buffer + at, n, last)) return false;
      if (last) return true;
      at += n;
    }
  }
  SetLastError(ERROR_SUCCESS);
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != ERROR_SUCCESS) {
    writer.SetError(static_cast<int>(GetLastError()));
    return false;
  }
  auto in = std::make_unique_for_overwrite<char[]>(piece);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, in.get(), static_cast<DWORD>(piece), &read, nullptr)) {
      writer.SetError(static_cast<int>(GetLastError()));
      return false;
    }
    if (!writer.Write(in.get(), read, read == 0)) return false;
    if (read == 0) return true;
  }
}

}  // namespace

std::optional<std::string> GzipCopyPath(int slot) {
  std::optional<std::string> folder = win32::PrivateTempDirectory();
  if (!folder) return std::nullopt;
  return *folder + "/tmp." + std::to_string(slot) + ".gz";
}

int z_gzip(httpWindow& window, const char* outputName, HANDLE file, const char* buffer,
           std::size_t length) {
  DeleteFile(outputName);
  // CREATE_NEW: whatever appeared under the name since is never opened or followed.
  HANDLE output =
      CreateFile(outputName, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    window.WriteErrorLog("z_gzip: gzopen error\r\n");
    return kGzipNotCreated;
  }
  const DWORD maxRate = window.settings().MaxRateSize;
  const std::size_t piece = maxRate != 0 ? maxRate : kDefaultPiece;
  GzipWriter writer(output, piece);
  const bool ok = writer.Start() && Compress(writer, file, buffer, length, piece);
  CloseHandle(output);
  if (ok) return kGzipDone;
  DeleteFile(outputName);
  char line[96];
  std::snprintf(line, sizeof line, "z_gzip: gzwrite error (Error = %d)\r\n", writer.error());
  window.WriteErrorLog(line);
  return kGzipFailed;
}

}  // namespace server
