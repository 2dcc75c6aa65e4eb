// Files and folders by the names Linux takes (UTF-8 on a Japanese system: what OsPathFromAnsi
// gives), with errno results: the file calls of the WebDAV library, whose paths the server hands
// over already converted. The program exports these calls to the libraries it loads at run time
// (exported_layer.list), which link none of our code; like the rest of the layer they go through
// the system-call table.
// Linux: stat, lstat, open, pread, pwrite, close, fdopendir, readdir, closedir, realpath, mkdir,
// rename, unlink, rmdir, nftw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32::os {

// What stat tells of a name.
struct FileStatus {
  bool folder = false;
  bool regular = false;
  unsigned permissions = 0;  // the rwx bits of owner, group and others
  long long size = 0;
  std::int64_t lastWrite = 0;  // seconds since 1970
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// 0 with the status of the name, links followed; otherwise the errno.
int Status(const std::string& path, FileStatus* status);
// The same for the name itself: a link is not followed.
int LinkStatus(const std::string& path, FileStatus* status);

// The names of a folder's entries in the order the folder gives them, without "." and "..":
// 0, or the errno of the failure with the names read before it.
int FolderNames(const std::string& folder, std::vector<std::string>* names);

// The absolute name with every link resolved; empty when there is none.
std::string RealPath(const std::string& path);

int MakeFolder(const std::string& path, unsigned permissions);
// Replaces whatever `to` names, as rename(2) does.
int Rename(const std::string& from, const std::string& to);
int RemoveFile(const std::string& path);
// A file, a link, or a folder with everything in it; links are removed, never followed.
int RemoveTree(const std::string& path);

// Makes the new file `to` (never an existing one) with the bytes of `from` and the permission
// bits given; a copy that fails is removed again.
int CopyFileBytes(const std::string& from, const std::string& to, unsigned permissions);

// A new file `path` (never an existing one) open for writing: 0 with its descriptor in *file, or
// the errno.
int CreateNewFile(const std::string& path, unsigned permissions, int* file);
// Appends all `count` bytes at the end of a regular file, the file opened for appending so that
// writers in other processes never overwrite each other's bytes: 0 or the errno. With `create`
// a missing file is made with `permissions`; without, a missing name gives ENOENT. A link as the
// last name is not followed (ELOOP), and anything but a regular file gives EINVAL.
int AppendToFile(const std::string& path, const char* data, std::size_t count, bool create,
                 unsigned permissions);
// Writes all `count` bytes at `offset`: 0 or the errno.
int WriteAt(int file, const char* data, std::size_t count, long long offset);
// Closes the file: 0, or the errno of a write that failed only now.
int CloseFile(int file);
// The whole content of a file into *bytes: 0 or the errno.
int ReadWholeFile(const std::string& path, std::string* bytes);
// An existing file open for reading: 0 with its descriptor in *file, or the errno.
int OpenToRead(const std::string& path, int* file);
// Reads up to `count` bytes at `offset`: 0 with the number read in *got (0 at the end), or the
// errno.
int ReadAt(int file, char* data, std::size_t count, long long offset, std::size_t* got);

// The process's id.
int ProcessId();

}  // namespace win32::os
