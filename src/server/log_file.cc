// One writer per log file: the entries queued for a file, the open-append-close that writes them,
// the retry while another program holds the file, and the helper thread that takes over the
// entries a calling thread leaves behind.
#include "server/log_file.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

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
  // An entry on its way in: appended without the lock, taken into the queue by the writer.
  struct Pushed {
    std::string bytes;
    Pushed* next;
  };
  enum class Writer { kNone, kCaller, kHelper };
  enum class Outcome { kWritten, kRefused, kFailed };

  // Takes the entries appended since the last call into the queue, oldest first. An entry counts
  // the refusals of the opens made from here on, the first open that includes it among them.
  // Under the lock.
  void TakePushed();
  // Entries wait in the queue or on their way in. Under the lock.
  bool Pending() const { return !entries_.empty() || pushed_.load() != nullptr; }
  // One open of the file: on success every entry queued so far is appended. A refused open
  // drops the entries that have met kLogOpenAttempts refusals, any other failure the entries
  // that were queued when it began. Called by the writer, with the lock held (released meanwhile).
  Outcome WriteOnce(std::unique_lock<std::mutex>& lock);
  // Entries written or dropped, from the front.
  void Finish(std::size_t count);
  // The writer gives up its part; true when it stays the writer after all, for entries that came
  // meanwhile and found it still at work. Under the lock.
  bool StopWriting();
  // The helper thread becomes the writer; false when it cannot be started.
  bool HandToHelper(bool pauseFirst);
  void HelperLoop();

  const std::string path_;
  // Every request appends an entry: its append takes no lock, so that a thousand connection
  // threads never sleep behind one the scheduler preempted while holding it. The entry goes on
  // a list, and only the thread that finds no writer at work becomes the writer.
  std::atomic<Pushed*> pushed_{nullptr};  // newest first
  std::atomic<bool> writing_{false};       // a writer is at work (writer_ is not kNone)
  std::atomic<std::uint64_t> queued_{0};   // entries appended so far
  std::mutex mutex_;
  // Two conditions, so that the helper waiting for its turn is not woken by every write.
  std::condition_variable helperCalled_;     // the helper was made the writer
  std::condition_variable entriesFinished_;  // entries were written or dropped
  // A vector: the empty one a write swaps in allocates nothing, where a deque would take a node
  // and its map, to be left in the writing thread's malloc cache with the batch freed.
  std::vector<Entry> entries_;
  std::uint64_t taken_ = 0;     // entries taken into the queue so far
  std::uint64_t finished_ = 0;  // of them, written or dropped (always the oldest)
  std::uint64_t refused_ = 0;   // opens refused with a sharing violation so far
  Writer writer_ = Writer::kNone;
  bool helperStarted_ = false;
  bool helperPausesFirst_ = false;
};

void LogQueue::TakePushed() {
  Pushed* newest = pushed_.exchange(nullptr);
  Pushed* oldest = nullptr;
  while (newest != nullptr) {
    Pushed* next = newest->next;
    newest->next = oldest;
    oldest = newest;
    newest = next;
  }
  while (oldest != nullptr) {
    std::unique_ptr<Pushed> entry(oldest);
    oldest = entry->next;
    entries_.push_back(Entry{std::move(entry->bytes), refused_});
    ++taken_;
  }
}

void LogQueue::Append(std::string bytes) {
  queued_.fetch_add(1);
  auto* entry = new Pushed{std::move(bytes), pushed_.load(std::memory_order_relaxed)};
  while (!pushed_.compare_exchange_weak(entry->next, entry)) {
  }
  // The writer at work takes it with its next open: it looks for entries again after it stops.
  if (writing_.exchange(true)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  writer_ = Writer::kCaller;
  TakePushed();
  // The caller waits for its own entry (taken just now, or by the writer before) as a writer of
  // one entry would, taking along the entries queued meanwhile.
  const std::uint64_t mine = taken_;
  Outcome last = WriteOnce(lock);
  while (finished_ < mine) {
    lock.unlock();
    Sleep(Timing().logOpenRetryMs);
    lock.lock();
    last = WriteOnce(lock);
  }
  for (;;) {
    while (Pending()) {
      if (HandToHelper(last == Outcome::kRefused)) return;
      // Without a helper the caller stays the writer until the queue is empty.
      if (last == Outcome::kRefused) {
        lock.unlock();
        Sleep(Timing().logOpenRetryMs);
        lock.lock();
      }
      last = WriteOnce(lock);
    }
    if (!StopWriting()) return;
    writer_ = Writer::kCaller;
  }
}

bool LogQueue::StopWriting() {
  writer_ = Writer::kNone;
  writing_.store(false);
  // An entry appended before the store saw a writer at work and left itself to it.
  return pushed_.load() != nullptr && !writing_.exchange(true);
}

LogQueue::Outcome LogQueue::WriteOnce(std::unique_lock<std::mutex>& lock) {
  TakePushed();
  const std::size_t present = entries_.size();
  lock.unlock();
  // Opened for appending: the batch goes to the end as it stands under the open's lock, with no
  // look at the file's size of our own.
  HANDLE file = CreateFile(path_.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  std::vector<Entry> batch;
  lock.lock();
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
  // The entries appended while the file was being opened go along. The batch leaves the queue
  // at once; joining its entries and freeing them is done outside the lock.
  TakePushed();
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
    for (;;) {
      while (Pending()) {
        if (pause) {
          lock.unlock();
          Sleep(Timing().logOpenRetryMs);
          lock.lock();
        }
        pause = WriteOnce(lock) == Outcome::kRefused;
      }
      if (!StopWriting()) break;
      writer_ = Writer::kHelper;
    }
  }
}

void LogQueue::Flush() {
  const std::uint64_t target = queued_.load();
  std::unique_lock<std::mutex> lock(mutex_);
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
