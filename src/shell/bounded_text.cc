// Bounded append and atoi's reading of a number.
#include "shell/bounded_text.h"

#include <cstring>

#include "shell/value_reader.h"

namespace shell {

// Appends text within a fixed buffer using length scans that stop at its limit, and reads a number
// with null counting as 0.
char* BoundedCat(char* destination, const char* source, int capacity) {
  if (destination == nullptr || source == nullptr || capacity <= 0) return destination;
  const std::size_t room = static_cast<std::size_t>(capacity) - 1;
  const std::size_t length = strnlen(destination, room);
  if (length >= room) return destination;
  // With capacity 8 and "abcde" present, "wxyz" gives two characters and the zero lands at index
  // 7.
  const std::size_t take = strnlen(source, room - length);
  std::memcpy(destination + length, source, take);
  destination[length + take] = '\0';
  return destination;
}

int DecimalNumber(const char* text) { return text != nullptr ? AtoiText(text) : 0; }

}  // namespace shell
