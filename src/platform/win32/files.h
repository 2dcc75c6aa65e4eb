// Files with Win32 share modes: CreateFile, ReadFile, WriteFile, SetFilePointer, GetFileSize,
// SetEndOfFile, FlushFileBuffers, GetFileTime, GetFileInformationByHandle, MoveFile, MoveFileEx,
// CopyFile, DeleteFile, GetFileAttributes; handles are closed with CloseHandle. Names are in the ANSI code page.
// Linux: open (O_CLOEXEC, never fds 0-2), pread/pwrite at the handle's own position, fstat,
// statx (birth time), ftruncate, fsync, renameat2(RENAME_NOREPLACE), rename, unlink, flock,
// fchmod and futimens (a copy's mode and times).
//
// Sharing: an open that Win32 would refuse because of another handle's share mode fails with
// ERROR_SHARING_VIOLATION (32). Between handles of this process the full rule holds (share-mode
// table, share_modes.h); an open that asks for no rights (attributes only) takes no part in it,
// as on Win32. Between processes flock stands in: a handle opened without
// FILE_SHARE_READ and FILE_SHARE_WRITE holds LOCK_EX, any other handle that reads or writes
// LOCK_SH; so an exclusive open excludes every other program of ours, and shared opens coexist.
// Programs that do not use flock (an editor, tail -f) are not stopped.
// Only regular files are opened: a folder gives ERROR_ACCESS_DENIED, and a FIFO or device is
// refused the same way instead of blocking the thread.
#pragma once

#include <functional>

#include "platform/win32/kernel_object.h"  // CloseHandle, WaitForSingleObject, GetLastError
#include "platform/win32/win_types.h"

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD GENERIC_ALL = 0x10000000;
inline constexpr DWORD DELETE = 0x00010000;
inline constexpr DWORD FILE_READ_DATA = 0x0001;
inline constexpr DWORD FILE_WRITE_DATA = 0x0002;
inline constexpr DWORD FILE_APPEND_DATA = 0x0004;

inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
inline constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

// INVALID_HANDLE_VALUE on failure. CREATE_ALWAYS and OPEN_ALWAYS on a file that existed succeed
// with the last error ERROR_ALREADY_EXISTS; CREATE_NEW on one fails with ERROR_FILE_EXISTS.
// CREATE_ALWAYS and TRUNCATE_EXISTING empty the file only once the open is granted, so a
// refused open never loses data. Attributes and flags are accepted and ignored; the security
// record and the template must be null or are ignored.
HANDLE CreateFile(const char* name, DWORD desiredAccess, DWORD shareMode,
                  const SECURITY_ATTRIBUTES* attributes, DWORD creationDisposition,
                  DWORD flagsAndAttributes, HANDLE templateFile);

// Reads up to `toRead` bytes at the handle's position; TRUE with *read = 0 at the end of the
// file. `overlapped` must be null.
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
// Writes all `toWrite` bytes or fails: on FALSE (ERROR_DISK_FULL, ...) *written tells how many
// went out, and the position moved by that much.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);

// The new position's low 32 bits (high ones in *distanceHigh when given, which also carries
// the high half of the distance in). INVALID_SET_FILE_POINTER with ERROR_NEGATIVE_SEEK for a
// position before the start; the last error is ERROR_SUCCESS on success.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
// Low 32 bits of the size (high ones in *sizeHigh when given); INVALID_FILE_SIZE on failure.
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
// Cuts or extends the file to the handle's position.
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);

// Creation time: the file's birth time where the file system records one, else its last write
// time. Any pointer may be null.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
// Sets the last access and last write times that are given (the creation time cannot be set
// on Linux and is ignored). The handle must have been opened for writing.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);

// What GetFileTime, GetFileSize and the attributes give, from one look at the file.
struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);

// Renames a file or folder. Fails with ERROR_ALREADY_EXISTS when `newName` exists (never
// replaces it), with ERROR_SHARING_VIOLATION while a handle holds the file open without
// FILE_SHARE_DELETE, with ERROR_NOT_SAME_DEVICE across file systems.
BOOL MoveFile(const char* existingName, const char* newName);
// MoveFile; with MOVEFILE_REPLACE_EXISTING a file that `newName` names is replaced in one step
// (a reader sees the old file or the new one, never a part). Replacing fails with
// ERROR_ACCESS_DENIED when `newName` is a folder, and with ERROR_SHARING_VIOLATION while a
// handle holds either file open without FILE_SHARE_DELETE. Other flags are ignored.
BOOL MoveFileEx(const char* existingName, const char* newName, DWORD flags);
// Copies a regular file with its contents, permission bits and last-write time. The copy is
// written beside `newName` under a name of its own and renamed over it once complete, so a
// failed copy leaves a file that was there untouched. Fails with ERROR_FILE_EXISTS when
// `newName` exists and `failIfExists` is set, with ERROR_SHARING_VIOLATION when `newName` is the
// source itself (the same name, or another link to the same file), with ERROR_ACCESS_DENIED
// for a folder on either side.
BOOL CopyFile(const char* existingName, const char* newName, BOOL failIfExists);
// ERROR_SHARING_VIOLATION as MoveFile; ERROR_ACCESS_DENIED for a folder.
BOOL DeleteFile(const char* name);
// An empty folder; ERROR_DIR_NOT_EMPTY (145) for one that is not.
BOOL RemoveDirectory(const char* name);
// FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_READONLY (no write permission for anyone), else
// FILE_ATTRIBUTE_NORMAL; INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND.
DWORD GetFileAttributes(const char* name);

namespace win32 {

// Runs `use` with the descriptor of a file handle open for reading, which stays open until it
// returns: for the socket layer's transfer of a file onto a socket (TransmitFileBytes). False for
// a handle that is no file (ERROR_INVALID_HANDLE) or has no read right (ERROR_ACCESS_DENIED).
bool WithFileDescriptor(HANDLE file, const std::function<void(int fd)>& use);

// DeleteFile for a name, which may well be absent, in a folder no other program uses: a missing
// file and a missing folder both give ERROR_FILE_NOT_FOUND (no look at the folder that tells them
// apart), and only our own handles can refuse the delete, not another process that has the file
// open (that process writes on into nothing).
BOOL DeleteFileOfOurs(const char* name);

}  // namespace win32
