// Writing the gzip copy: a deflate stream with the gzip wrapper (window bits 15 + 16), fed in
// pieces of MaxRateSize bytes, its output gathered in a buffer of the same size and written
// through WriteFile each time that buffer fills and once at the end. Streams and their buffers
// are kept in a small pool and reset for the next copy: setting a stream up costs more than
// compressing a small document.
#include "server/gzip_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/files.h"
#include "platform/win32/runtime_dir.h"
#include "server/http_window.h"

namespace server {
namespace {

constexpr std::size_t kDefaultPiece = 65536;
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;
// More idle streams than this are ended: about 270 KiB each with their buffers.
constexpr std::size_t kPooledStreams = 16;

// A deflate stream with its input and output buffers of `piece` bytes each.
class Deflater {
 public:
  explicit Deflater(std::size_t piece)
      : piece_(piece),
        in_(std::make_unique_for_overwrite<char[]>(piece)),
        out_(std::make_unique_for_overwrite<Bytef[]>(piece)) {
    started_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits,
                            kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (started_) deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool started() const { return started_; }
  std::size_t piece() const { return piece_; }
  char* in() { return in_.get(); }
  Bytef* out() { return out_.get(); }
  z_stream& stream() { return stream_; }
  // Ready for a new copy; false when the stream cannot be reused.
  bool Reset() { return deflateReset(&stream_) == Z_OK; }

 private:
  const std::size_t piece_;
  std::unique_ptr<char[]> in_;
  std::unique_ptr<Bytef[]> out_;
  z_stream stream_{};
  bool started_ = false;
};

// The idle streams, taken by one copy at a time and given back when it ends.
class DeflaterPool {
 public:
  // A stream reset for buffers of `piece` bytes, null when none can be made.
  std::unique_ptr<Deflater> Take(std::size_t piece) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      while (!idle_.empty()) {
        std::unique_ptr<Deflater> d = std::move(idle_.back());
        idle_.pop_back();
        if (d->piece() == piece) return d;  // a changed MaxRateSize retires the others
      }
    }
    auto made = std::make_unique<Deflater>(piece);
    if (!made->started()) return nullptr;
    return made;
  }
  void Give(std::unique_ptr<Deflater> d) {
    if (!d->Reset()) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (idle_.size() < kPooledStreams) idle_.push_back(std::move(d));
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<Deflater>> idle_;
};

DeflaterPool& Pool() {
  static auto* pool = new DeflaterPool;  // kept to the end of the process: threads may still copy
  return *pool;
}

class GzipWriter {
 public:
  GzipWriter(HANDLE output, Deflater& deflater) : output_(output), d_(deflater) {
    d_.stream().next_out = d_.out();
    d_.stream().avail_out = static_cast<uInt>(d_.piece());
  }

  // Compresses n bytes (n fits the piece, so it fits avail_in); with `finish` the stream ends
  // and what is gathered is written.
  bool Write(const char* data, std::size_t n, bool finish) {
    z_stream& z = d_.stream();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(n);
    const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      const int result = deflate(&z, flush);
      if (result == Z_STREAM_ERROR || (finish && result == Z_BUF_ERROR)) {
        error_ = ERROR_NOT_ENOUGH_MEMORY;
        return false;
      }
      const bool ended = finish && result == Z_STREAM_END;
      if (z.avail_out == 0 || ended) {
        if (!WriteOut()) return false;
      }
      if (ended) return true;
      if (!finish && z.avail_in == 0 && z.avail_out != 0) return true;
    }
  }

  int error() const { return error_; }
  void SetError(int code) { error_ = code; }

 private:
  bool WriteOut() {
    z_stream& z = d_.stream();
    const DWORD have = static_cast<DWORD>(d_.piece() - z.avail_out);
    DWORD written = 0;
    if (have > 0 && !WriteFile(output_, d_.out(), have, &written, nullptr)) {
      error_ = static_cast<int>(GetLastError());
      return false;
    }
    z.next_out = d_.out();
    z.avail_out = static_cast<uInt>(d_.piece());
    return true;
  }

  HANDLE output_;
  Deflater& d_;
  int error_ = 0;
};

// The source in pieces into the writer; the last piece (short, possibly empty) ends the stream.
bool Compress(GzipWriter& writer, Deflater& d, HANDLE file, const char* buffer,
              std::size_t length) {
  const std::size_t piece = d.piece();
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
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, d.in(), static_cast<DWORD>(piece), &read, nullptr)) {
      writer.SetError(static_cast<int>(GetLastError()));
      return false;
    }
    // ReadFile fills the piece unless the file ends: a short piece is the last.
    const bool last = read < piece;
    if (!writer.Write(d.in(), read, last)) return false;
    if (last) return true;
  }
}

// Makes the output under its name: first as a new file, and only when a file stands there
// already, after deleting it. With `readBack` the handle reads too and lets its name go.
HANDLE CreateOutput(const char* outputName, bool readBack) {
  const DWORD access = readBack ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
  const DWORD share = readBack ? FILE_SHARE_READ | FILE_SHARE_DELETE : 0;
  // CREATE_NEW: whatever appeared under the name since is never opened or followed.
  auto create = [&] {
    return CreateFile(outputName, access, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
  };
  HANDLE output = create();
  if (output == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    DeleteFile(outputName);
    output = create();
  } else if (output == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND) {
    // The temporary folder was removed under us: made again, it takes the name once more.
    if (win32::PrivateTempDirectory()) output = create();
  }
  return output;
}

}  // namespace

std::optional<std::string> GzipCopyPath(int slot) {
  std::optional<std::string> folder = win32::KnownPrivateTempDirectory();
  if (!folder) return std::nullopt;
  return *folder + "/tmp." + std::to_string(slot) + ".gz";
}

int z_gzip(httpWindow& window, const char* outputName, HANDLE file, const char* buffer,
           std::size_t length, HANDLE* copy) {
  const bool readBack = copy != nullptr;
  HANDLE output = CreateOutput(outputName, readBack);
  if (output == INVALID_HANDLE_VALUE) {
    window.WriteErrorLog("z_gzip: gzopen error\r\n");
    return kGzipNotCreated;
  }
  // The handle keeps the file: nothing is left in the folder however the answer ends.
  if (readBack) DeleteFile(outputName);
  const DWORD maxRate = window.settings().MaxRateSize;
  const std::size_t piece = maxRate != 0 ? maxRate : kDefaultPiece;
  std::unique_ptr<Deflater> deflater = Pool().Take(piece);
  bool ok = false;
  int error = ERROR_NOT_ENOUGH_MEMORY;
  if (deflater) {
    GzipWriter writer(output, *deflater);
    ok = Compress(writer, *deflater, file, buffer, length);
    error = writer.error();
    // A stream left in the middle is reset before its next use.
    Pool().Give(std::move(deflater));
  }
  if (ok && readBack) {
    SetLastError(ERROR_SUCCESS);
    if (SetFilePointer(output, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER ||
        GetLastError() == ERROR_SUCCESS) {
      *copy = output;
      return kGzipDone;
    }
    ok = false;
    error = static_cast<int>(GetLastError());
  }
  CloseHandle(output);
  if (ok) return kGzipDone;
  if (!readBack) DeleteFile(outputName);
  char line[96];
  std::snprintf(line, sizeof line, "z_gzip: gzwrite error (Error = %d)\r\n", error);
  window.WriteErrorLog(line);
  return kGzipFailed;
}

}  // namespace server
