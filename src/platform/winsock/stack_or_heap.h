// Room for the items of one call: on the caller's stack while they are few, on the heap when
// they are more. For the lists of a select, which nearly always hold one or two sockets.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace winsock {

template <typename T, std::size_t N>
class StackOrHeap {
 public:
  explicit StackOrHeap(std::size_t count) {
    if (count > N) more_.resize(count);
  }
  StackOrHeap(const StackOrHeap&) = delete;
  StackOrHeap& operator=(const StackOrHeap&) = delete;

  T* data() { return more_.empty() ? here_.data() : more_.data(); }

 private:
  std::array<T, N> here_{};
  std::vector<T> more_;
};

}  // namespace winsock
