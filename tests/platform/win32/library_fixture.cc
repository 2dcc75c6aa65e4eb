// libwin32_test_library.so: a library for the loader tests, with one export of its own. It also
// uses malloc, which is libc's symbol and so no export of this library.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int FixtureAnswer(int question) {
  void* block = std::malloc(16);
  std::free(block);
  return question + 1;
}
