// File mappings backed by the paging file, as request buffers use them: CreateFileMapping of
// INVALID_HANDLE_VALUE, MapViewOfFile, UnmapViewOfFile, CloseHandle. The memory is zero-filled
// and shared by every view of one mapping; it lives until the handle is closed and every view
// unmapped, in any order.
// Linux: one mmap(MAP_SHARED | MAP_ANONYMOUS) per mapping, and mremap(old size 0) per view, which
// maps the same pages again without a descriptor. Named mappings and mappings of files are not
// made here (ERROR_NOT_SUPPORTED): documents are read with pread, never mapped.
#pragma once

#include "platform/win32/kernel_object.h"  // CloseHandle, WaitForSingleObject, GetLastError
#include "platform/win32/win_types.h"

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD FILE_MAP_COPY = 0x0001;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// Null on failure: ERROR_INVALID_PARAMETER for a size of 0, ERROR_NOT_ENOUGH_MEMORY when the
// memory cannot be had, ERROR_NOT_SUPPORTED for a file handle or a name.
HANDLE CreateFileMapping(HANDLE file, const SECURITY_ATTRIBUTES* attributes, DWORD protect,
                         DWORD maximumSizeHigh, DWORD maximumSizeLow, const char* name);

// A view of `bytes` bytes from the offset (0: to the end of the mapping). The offset must be a
// multiple of the page size (ERROR_MAPPED_ALIGNMENT); a view past the end gives
// ERROR_ACCESS_DENIED. Null on failure.
void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                    SIZE_T bytes);

// FALSE with ERROR_INVALID_ADDRESS for an address that is not the start of a view.
BOOL UnmapViewOfFile(const void* view);
