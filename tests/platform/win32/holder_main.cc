// win32_test_holder: a second process for the win32 tests. It takes a named mutex
// ("mutex NAME") or opens a file without sharing ("file PATH"), prints "<pid> <result>" on one
// line, and then holds it until it is killed (or for 60 s, so that a failed test leaves nothing
// running).
#include <cstdio>
#include <cstring>

#include "platform/win32/files.h"
#include "platform/win32/named_mutex.h"
#include "platform/win32/thread.h"
#include "platform/win32/clock.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* result = "failed";
  if (std::strcmp(argv[1], "mutex") == 0) {
    HANDLE mutex = CreateMutex(nullptr, TRUE, argv[2]);
    if (mutex != nullptr) result = GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "created";
  } else if (std::strcmp(argv[1], "file") == 0) {
    HANDLE file = CreateFile(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) result = "held";
  }
  std::printf("%lu %s\n", static_cast<unsigned long>(GetCurrentProcessId()), result);
  std::fflush(stdout);
  for (int i = 0; i < 600; ++i) Sleep(100);
  return 0;
}
