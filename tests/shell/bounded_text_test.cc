// Bounded append at its edges, and atoi's reading of a number.
#include "shell/bounded_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

TEST(BoundedCatTest, AppendsWhatFitsAndNeverMoreThanCapacityLessOne) {
  const struct {
    const char* destination;
    const char* source;
    int capacity;
    const char* result;
  } rows[] = {
      {"abcde", "xyz", 8, "abcdexy"},       // only the first two of the source fit
      {"abcdefg", "xyz", 8, "abcdefg"},     // already capacity - 1 characters
      {"abcdefghij", "xyz", 8, "abcdefghij"},  // longer than the capacity: left alone
      {"ab", "cd", 8, "abcd"},              // all of it fits
      {"abcd", "efg", 8, "abcdefg"},        // exactly fills it
      {"", "xyz", 1, ""},                   // room for the zero only
      {"ab", "xyz", 0, "ab"},               // no capacity: nothing happens
      {"ab", "xyz", -3, "ab"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.destination) + " + " + row.source + " in " + std::to_string(row.capacity));
    char buffer[32] = {};
    std::strcpy(buffer, row.destination);
    std::memset(buffer + std::strlen(buffer) + 1, '#', sizeof buffer - std::strlen(buffer) - 1);
    EXPECT_EQ(shell::BoundedCat(buffer, row.source, row.capacity), buffer);
    EXPECT_STREQ(buffer, row.result);
    // Nothing is written past the capacity.
    for (int i = std::max(row.capacity, static_cast<int>(std::strlen(row.destination)) + 1); i < 32; ++i) {
      ASSERT_EQ(buffer[i], '#') << i;
    }
  }
}

TEST(DecimalNumberTest, ReadsAsAtoiDoes) {
  const struct {
    const char* text;
    int number;
  } rows[] = {{"80", 80},   {"  -12abc", -12}, {"+7", 7},   {"\t\n 42 43", 42}, {"abc", 0}, {"", 0},
              {"- 5", 0},   {"0x1F", 0},       {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
              {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}};
  for (const auto& row : rows) EXPECT_EQ(shell::DecimalNumber(row.text), row.number) << row.text;
  EXPECT_EQ(shell::DecimalNumber(nullptr), 0);
}

}  // namespace
