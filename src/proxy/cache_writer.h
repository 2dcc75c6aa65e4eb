// The writing of one response into its cache file, and the hand-over between connections that
// want the same file: a connection that fetches a URL while another one is writing its cache
// file takes the file over (the other's CacheBusy is set and it writes no more), and one that
// finds the file being written fetches rather than read a part. The check of a writer's busy
// flag and its write of a block, the take-over, and the busy test with the opening of a file
// for reading all happen under one lock, so a block of a writer that lost the file never lands
// in the file of the one that took it. A copy whose length is not known beforehand is written
// under a part name of its own and renamed over the copy's name only when it came whole and no
// later writer took it over: no reader ever finds it cut.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/win32/win_types.h"

namespace proxy {

// Writes a block through the library into `file` (MakeCacheFile's arguments after the block
// and length).
using CacheBlockWriter =
    std::function<void(const std::string& file, const char* block, int length, bool first)>;

bool InvalidateCacheFile(const std::string& name);

class CacheWriter {
 public:
  // `busy` is the connection's CacheBusy, which a later writer of the same name sets. With
  // `underPartName` the blocks go to a part name until Finish.
  CacheWriter(std::string name, std::atomic<BYTE>* busy, CacheBlockWriter write,
              bool underPartName = false);
  // Ends the writing (End).
  ~CacheWriter();
  CacheWriter(const CacheWriter&) = delete;
  CacheWriter& operator=(const CacheWriter&) = delete;

  // Writes a block unless the file was taken over; the first write takes the name (setting
  // the busy flag of a connection writing it now) and starts the file. False when nothing was
  // written.
  bool Write(const char* block, int length);
  // Whether a block went into the file (and, under a part name, the file became the copy).
  bool Wrote() const { return wrote_; }
  // The name the blocks go to: the part name, or the copy's own.
  const std::string& File() const { return file_; }
  bool UnderPartName() const { return file_ != name_; }
  // No more blocks: a part becomes the copy when `whole` and nobody took the name over, and is
  // removed otherwise; the name is free for the next writer.
  void Finish(bool whole);
  void End() { Finish(false); }

 private:
  friend bool InvalidateCacheFile(const std::string& name);
  std::string name_;
  std::string file_;
  std::string key_;
  std::atomic<BYTE>* busy_;
  CacheBlockWriter write_;
  bool started_ = false;
  bool wrote_ = false;
  bool ended_ = false;
};

// Under the writers' lock: whether a connection is writing `name` now (letter case ignored);
// when not, `open` runs (the reader's open of the file), so that no writer starts on the file
// between the test and the open.
bool OpenUnlessBeingWritten(const std::string& name, const std::function<void()>& open);

// Deletes a cache file unless a connection is writing it (a self-redirect's file).
void DeleteCacheFileUnlessWritten(const std::string& name);

// Makes a copy unusable: a connection writing it writes no more of it (nor renames its part
// over it), and the file goes. Whether there was a file to delete.
bool InvalidateCacheFile(const std::string& name);

}  // namespace proxy
