// A library that keeps its own file streams and threads.
#include <fstream>

void Write(const char* name) {
  std::ofstream out(name);
  std::thread([] {}).join();
}
