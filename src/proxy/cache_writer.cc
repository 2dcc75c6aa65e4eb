// One response written into its cache file, and the hand-over of a cache file between
// connections that want it at once.
#include "proxy/cache_writer.h"

#include <map>
#include <mutex>

#include "platform/win32/files.h"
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

}  // namespace

CacheWriter::CacheWriter(std::string name, std::atomic<BYTE>* busy, CacheBlockWriter write)
    : name_(std::move(name)), key_(Key(name_)), busy_(busy), write_(std::move(write)) {}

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
  write_(block, length, first);
  wrote_ = true;
  return true;
}

void CacheWriter::Abandon() {
  std::lock_guard<std::mutex> lock(writersLock);
  if (!started_ || ended_ || busy_->load() != 0) return;
  DeleteFile(name_.c_str());
  wrote_ = false;
}

void CacheWriter::End() {
  std::lock_guard<std::mutex> lock(writersLock);
  if (ended_) return;
  ended_ = true;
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

}  // namespace proxy
