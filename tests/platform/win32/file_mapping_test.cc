// Paging-file mappings: zero-filled, shared by all views, alive until the last of handle and
// views goes; the refusals.
#include "platform/win32/file_mapping.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/sys.h"

namespace {

// INVALID_HANDLE_VALUE in place of a file asks for memory backed by the paging file. The size goes
// in the low half only, and the mapping has no name.
HANDLE Paging(DWORD size) {
  return CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr);
}

TEST(FileMappingTest, ViewsAreZeroFilledSharedAndOutliveTheHandle) {
  const DWORD size = 8192 + 16;  // a request buffer: InBufSize + 16
  HANDLE mapping = Paging(size);
  ASSERT_NE(mapping, nullptr);
  auto* first = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  // The first view passes length 0, which means the whole mapping; this one names all 8208 bytes.
  // Both must reach the last byte.
  auto* second =
      static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  for (DWORD i = 0; i < size; ++i) ASSERT_EQ(first[i], 0) << i;

  EXPECT_TRUE(CloseHandle(mapping));
  // The handle is already closed, so the views alone keep the memory. The text fills offsets 8203
  // to 8207, which makes the very last byte the '/' checked after the first view is gone.
  std::memcpy(first + size - 5, "GET /", 5);
  EXPECT_EQ(std::memcmp(second + size - 5, "GET /", 5), 0) << "one memory behind both views";
  EXPECT_TRUE(UnmapViewOfFile(first));
  EXPECT_EQ(second[size - 1], '/');
  EXPECT_TRUE(UnmapViewOfFile(second));
  EXPECT_FALSE(UnmapViewOfFile(second));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

TEST(FileMappingTest, Refusals) {
  EXPECT_EQ(Paging(0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "env0"),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  {
    // The first mmap fails, and with mmap's own failure value. Paging itself must report it, so
    // the memory is obtained when the mapping is created, not at the first view.
    win32::sys::ScopedSysFault<&win32::sys::Table::mmap> noMemory(1, ENOMEM, false,
                                                                 win32::sys::kMapFailed);
    EXPECT_EQ(Paging(64), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  }
  HANDLE mapping = Paging(64);
  // A view's offset must be a multiple of the allocation granularity, which 1 is not.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 1, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));
  // One byte more than the 64 asked for is refused, although a memory page would have room for it.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 65), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(mapping);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
