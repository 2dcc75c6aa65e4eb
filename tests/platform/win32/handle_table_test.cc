// The handle table: values stay unique across threads that open and close handles at once, and a
// closed handle's value is never handed out again.
#include "platform/win32/kernel_object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "platform/win32/named_event.h"

namespace {

TEST(HandleTableTest, ValuesOfManyThreadsAreDistinctAndNeverComeBack) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 1000;  // far more than one thread takes in one run
  std::vector<std::vector<std::uintptr_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < kPerThread; ++i) {
        HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        if (event == nullptr) return;
        seen[t].push_back(reinterpret_cast<std::uintptr_t>(event));
        if (i % 2 == 0) CloseHandle(event);  // half stay open while the others open theirs
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<std::uintptr_t> values;
  for (const auto& list : seen) {
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kPerThread));
    for (std::uintptr_t value : list) {
      EXPECT_NE(value, 0u);
      EXPECT_EQ(value % 4, 0u);
      values.insert(value);
    }
  }
  EXPECT_EQ(values.size(), static_cast<std::size_t>(kThreads * kPerThread)) << "a value came twice";

  for (const auto& list : seen) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      HANDLE handle = reinterpret_cast<HANDLE>(list[i]);
      if (i % 2 == 0) {
        EXPECT_FALSE(CloseHandle(handle)) << "closed already";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
      } else {
        EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT) << "still its own event";
        EXPECT_TRUE(CloseHandle(handle));
      }
    }
  }
}

}  // namespace
