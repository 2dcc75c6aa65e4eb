// One writer per log file: the entries queued for a file, the open-append-close that writes them,
// the retry while another program holds the file, and the helper thread that takes over the
// entries a calling thread leaves behind.
#include "server/log_file.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "platform/win32/clock.h"
#include "platform/win32/files.h"
#include "platform/win32/thread.h"
#include "server/server_timing.h"
#include "shell/log_rotation.h"

namespace server {
namespace {

class LogQueue {
 public:
  explicit LogQueue(std::string path) : path_(std::move(path)) {}

  void Append(std::string bytes);
  void Flush();

 private:
  struct Entry {
    std::string bytes;
    std::uint64_t refusedBefore;  // the file's refused opens that came before the entry
  };
  enum class Writer { kNone, kCaller, kHelper };
  enum class Outcome { kWritten, kRefused, kFailed };

  // One open of the file: on success every entry queued so far is appended. A refused open
  // drops the entries that have met kLogOpenAttempts refusals, any other failure the entries
  // that were queued when it began. Called by the writer, with the lock held (released meanwhile).
  Outcome WriteOnce(std::unique_lock<std::mutex>& lock);
  // Entries written or dropped, from the front.
  void Finish(std::size_t count);
  // The helper thread becomes the writer; false when it cannot be started.
  bool HandToHelper(bool pauseFirst);
  void HelperLoop();

  const std::string path_;
  std::mutex mutex_;
  // Two conditions, so that the helper waiting for its turn is not woken by every write.
  std::condition_variable helperCalled_;     // the helper was made the writer
  std::condition_variable entriesFinished_;  // entries were written or dropped
  std::deque<Entry> entries_;
  std::uint64_t queued_ = 0;    // entries queued so far
  std::uint64_t finished_ = 0;  // of them, written or dropped (always the oldest)
  std::uint64_t refused_ = 0;   // opens refused with a sharing violation so far
  bool opening_ = false;        // an open is under way
  Writer writer_ = Writer::kNone;
  bool helperStarted_ = false;
  bool helperPausesFirst_ = false;
};

void LogQueue::Append(std::string bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  // An open under way began before this entry: its refusal does not count against it.
  entries_.push_back(Entry{std::move(bytes), refused_ + (opening_ ? 1 : 0)});
  const std::uint64_t mine = ++queued_;
  if (writer_ != Writer::kNone) return;  // the writer at work takes it with its next open
  writer_ = Writer::kCaller;
  // The caller waits for its own entry as a writer of one entry would, taking along the entries
  // queued meanwhile.
  Outcome last = WriteOnce(lock);
  while (finished_ < mine) {
    lock.unlock();
    Sleep(Timing().logOpenRetryMs);
    lock.lock();
    last = WriteOnce(lock);
  }
  while (!entries_.empty()) {
    if (HandToHelper(last == Outcome::kRefused)) return;
    // Without a helper the caller stays the writer until the queue is empty.
    if (last == Outcome::kRefused) {
      lock.unlock();
      Sleep(Timing().logOpenRetryMs);
      lock.lock();
    }
    last = WriteOnce(lock);
  }
  writer_ = Writer::kNone;
}

LogQueue::Outcome LogQueue::WriteOnce(std::unique_lock<std::mutex>& lock) {
  const std::size_t present = entries_.size();
  opening_ = true;
  lock.unlock();
  // Opened for appending: the batch goes to the end as it stands under the open's lock, with no
  // look at the file's size of our own.
  HANDLE file = CreateFile(path_.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  std::deque<Entry> batch;  // made before the lock: an empty deque allocates
  lock.lock();
  opening_ = false;
  if (file == INVALID_HANDLE_VALUE) {
    if (error != ERROR_SHARING_VIOLATION) {
      Finish(present);
      return Outcome::kFailed;
    }
    ++refused_;
    std::size_t wornOut = 0;
    while (wornOut < entries_.size() &&
           refused_ - entries_[wornOut].refusedBefore >= kLogOpenAttempts) {
      ++wornOut;
    }
    Finish(wornOut);
    return Outcome::kRefused;
  }
  // The batch leaves the queue at once; joining its entries and freeing them is done outside
  // the lock, which every request's entry takes.
  batch.swap(entries_);
  lock.unlock();
  const std::size_t count = batch.size();
  std::size_t size = 0;
  for (const Entry& entry : batch) size += entry.bytes.size();
  std::string bytes;
  bytes.reserve(size);
  for (const Entry& entry : batch) bytes += entry.bytes;
  batch.clear();
  DWORD written = 0;
  if (!bytes.empty()) {
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  CloseHandle(file);
  lock.lock();
  finished_ += count;
  entriesFinished_.notify_all();
  return Outcome::kWritten;
}

void LogQueue::Finish(std::size_t count) {
  if (count == 0) return;
  entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(count));
  finished_ += count;
  entriesFinished_.notify_all();
}

bool LogQueue::HandToHelper(bool pauseFirst) {
  writer_ = Writer::kHelper;
  helperPausesFirst_ = pauseFirst;
  if (helperStarted_) {
    helperCalled_.notify_one();
    return true;
  }
  HANDLE helper = CreateThread(
      nullptr, 0,
      [](void* queue) -> DWORD {
        static_cast<LogQueue*>(queue)->HelperLoop();
        return 0;
      },
      this, 0, nullptr);
  if (helper == nullptr) {
    writer_ = Writer::kCaller;
    return false;
  }
  CloseHandle(helper);  // the thread runs on; nothing waits for it
  helperStarted_ = true;
  return true;
}

void LogQueue::HelperLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    helperCalled_.wait(lock, [this] { return writer_ == Writer::kHelper; });
    bool pause = helperPausesFirst_;
    while (!entries_.empty()) {
      if (pause) {
        lock.unlock();
        Sleep(Timing().logOpenRetryMs);
        lock.lock();
      }
      pause = WriteOnce(lock) == Outcome::kRefused;
    }
    writer_ = Writer::kNone;
  }
}

void LogQueue::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t target = queued_;
  entriesFinished_.wait(lock, [this, target] { return finished_ >= target; });
}

// The queues by path, never destroyed: helper threads and late writers use them while the
// process exits.
struct Queues {
  std::shared_mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<LogQueue>> byPath;
};

Queues& TheQueues() {
  static auto* queues = new Queues;
  return *queues;
}

LogQueue& QueueOf(const std::string& path) {
  Queues& queues = TheQueues();
  {
    std::shared_lock<std::shared_mutex> lock(queues.mutex);
    auto it = queues.byPath.find(path);
    if (it != queues.byPath.end()) return *it->second;
  }
  std::lock_guard<std::shared_mutex> lock(queues.mutex);
  std::unique_ptr<LogQueue>& queue = queues.byPath[path];
  if (!queue) {
    if (queues.byPath.size() == 1) {
      // From the first entry on: a rotation brings a log's queued entries in before it moves the
      // file, and the process writes every queued entry before it exits.
      shell::SetBeforeLogMove(&FlushLogFile);
      std::atexit(&FlushLogFiles);
    }
    queue = std::make_unique<LogQueue>(path);
  }
  return *queue;
}

}  // namespace

void AppendLogEntry(const std::string& path, std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string bytes;
  bytes.reserve(size);
  for (std::string_view part : parts) bytes += part;
  QueueOf(path).Append(std::move(bytes));
}

void FlushLogFile(const std::string& path) {
  Queues& queues = TheQueues();
  LogQueue* queue = nullptr;
  {
    std::shared_lock<std::shared_mutex> lock(queues.mutex);
    auto it = queues.byPath.find(path);
    if (it == queues.byPath.end()) return;
    queue = it->second.get();
  }
  queue->Flush();
}

void FlushLogFiles() {
  Queues& queues = TheQueues();
  std::vector<LogQueue*> all;
  {
    std::shared_lock<std::shared_mutex> lock(queues.mutex);
    for (auto& [path, queue] : queues.byPath) all.push_back(queue.get());
  }
  for (LogQueue* queue : all) queue->Flush();
}

}  // namespace server
