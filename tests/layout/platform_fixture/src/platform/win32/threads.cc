// The platform layer itself may use the C++ library's threads and clocks.
#include <thread>

void Pause() { std::this_thread::sleep_for(std::chrono::steady_clock::duration(1)); }
