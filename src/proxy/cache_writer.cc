// One response written into its cache file, and the hand-over of a cache file between
// connections that want it at once.
#include "proxy/cache_writer.h"

#include <map>
#include <mutex>

#include "libs/torlan/cache_part_names.h"
#include "platform/win32/files.h"
#include "platform/win32/thread.h"
#include "text/ascii.h"

namespace proxy {
namespace {

std::mutex writersLock;
// The names being written (in lower case), with the writer that has each.
std::map<std::string, CacheWriter*>& Writers() {
  static std::map<std::string, CacheWriter*> writers;
  return writers;
}

std::string Key(const std::string& name) {
  return ascii::Lowered(name);
}

std::atomic<std::uint64_t> partSerial{0};

}  // namespace

CacheWriter::CacheWriter(std::string name, std::atomic<BYTE>* busy, CacheBlockWriter write,
                         bool underPartName)
    : name_(std::move(name)), key_(Key(name_)), busy_(busy), write_(std::move(write)) {
  const int pid = static_cast<int>(GetCurrentProcessId());
  file_ = underPartName ? torlan::CachePartName(name_, pid, ++partSerial) : name_;
}

CacheWriter::~CacheWriter() { End(); }

bool CacheWriter::Write(const char* block, int length) {
  std::lock_guard<std::mutex> lock(writersLock);
  if (ended_ || busy_->load() != 0) return false;
  const bool first = !started_;
  if (first) {
    auto& writers = Writers();
    if (auto it = writers.find(key_); it != writers.end() && it->second != this)
      it->second->busy_->store(1);
    writers[key_] = this;
    started_ = true;
  }
  write_(file_, block, length, first);
  wrote_ = true;
  return true;
}

void CacheWriter::Finish(bool whole) {
  std::lock_guard<std::mutex> lock(writersLock);
  if (ended_) return;
  ended_ = true;
  if (started_ && UnderPartName()) {
    // The rename happens under the lock that a take-over holds: a writer that lost the name
    // never puts its copy over the newer one.
    const bool keep = whole && busy_->load() == 0 &&
                      MoveFileEx(file_.c_str(), name_.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!keep) {
      DeleteFile(file_.c_str());
      wrote_ = false;
    }
  }
  auto& writers = Writers();
  if (auto it = writers.find(key_); it != writers.end() && it->second == this) writers.erase(it);
}

bool OpenUnlessBeingWritten(const std::string& name, const std::function<void()>& open) {
  std::lock_guard<std::mutex> lock(writersLock);
  if (Writers().count(Key(name)) != 0) return true;
  open();
  return false;
}

void DeleteCacheFileUnlessWritten(const std::string& name) {
  std::lock_guard<std::mutex> lock(writersLock);
  if (Writers().count(Key(name)) == 0) DeleteFile(name.c_str());
}

bool InvalidateCacheFile(const std::string& name) {
  std::lock_guard<std::mutex> lock(writersLock);
  if (auto it = Writers().find(Key(name)); it != Writers().end()) it->second->busy_->store(1);
  return DeleteFile(name.c_str()) != FALSE;
}

}  // namespace proxy
