// The Cache page's number texts.
#include "options/server/cache_texts.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "text/ascii.h"

namespace options_server {
namespace {

constexpr int kWordMax = 31;  // the longest word a reader keeps

struct Scan {
  const std::string& text;
  std::size_t at = 0;

  void SkipBlanks() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  }
  // A decimal number as %d reads it, stopping at the limits of 32 bits; false without digits.
  bool Number(long long& number) {
    SkipBlanks();
    std::size_t i = at;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const std::size_t digits = i;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (value <= INT_MAX) value = value * 10 + (text[i] - '0');
    }
    if (i == digits) return false;
    at = i;
    value = negative ? -value : value;
    number = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value;
    return true;
  }
  // A word as %s reads it, cut to kWordMax bytes (the rest of it is passed over).
  bool Word(std::string& word) {
    SkipBlanks();
    if (at >= text.size()) return false;
    word.clear();
    for (; at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\r' && text[at] != '\n'; ++at) {
      if (word.size() < kWordMax) word += text[at];
    }
    return true;
  }
};

// A 32-bit number as the setting keeps it: the product is bounded to 32 bits, then its bits kept.
DWORD Bounded(long long value) {
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return static_cast<DWORD>(static_cast<int>(value));
}

std::string Unit(long long n, const char* unit) {
  return std::to_string(n) + " " + unit + (n >= 2 ? "s" : "");
}

}  // namespace

std::string ExpiryText(DWORD stored) {
  const long long m = static_cast<int>(stored);
  if (m >= 43200 && m % 43200 == 0) return Unit(m / 43200, "month");
  if (m >= 10080 && m % 10080 == 0) return Unit(m / 10080, "week");
  if (m >= 1440 && m % 1440 == 0) return Unit(m / 1440, "day");
  if (m >= 60) return m % 60 == 0 ? Unit(m / 60, "hr") : Unit(m / 60, "hr") + " " + Unit(m % 60, "min");
  return Unit(m, "min");
}

DWORD ReadExpiry(const std::string& text) {
  Scan scan{text};
  long long first = 0, second = 0;
  std::string word, ignored;
  if (scan.Number(first) && scan.Word(word) && scan.Number(second)) scan.Word(ignored);
  const char a = word.empty() ? '\0' : ascii::Lower(word[0]);
  const char b = word.size() < 2 ? '\0' : ascii::Lower(word[1]);
  if (a == 'm' && b == 'o') return Bounded(first * 43200);
  if (a == 'w') return Bounded(first * 10080);
  if (a == 'd') return Bounded(first * 1440);
  if (a == 'h') return Bounded(first * 60 + second);
  return Bounded(first);
}

std::string SizeText(DWORD stored) {
  const long long s = static_cast<int>(stored);
  if (s >= 1048576 && s % 1048576 == 0) return std::to_string(s / 1048576) + "M";
  if (s >= 1024 && s % 1024 == 0) return std::to_string(s / 1024) + "k";
  return std::to_string(s);
}

DWORD ReadSize(const std::string& text) {
  Scan scan{text};
  long long number = 0;
  std::string suffix;
  if (scan.Number(number)) scan.Word(suffix);
  const char c = suffix.empty() ? '\0' : ascii::Lower(suffix[0]);
  if (c == 'm') return Bounded(number * 1048576);
  if (c == 'k') return Bounded(number * 1024);
  return Bounded(number);
}

std::string FactorText(double factor) {
  const long long percent = std::llround(factor * 100);
  const long long whole = percent / 100, hundredths = std::llabs(percent % 100);
  char text[48];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", percent < 0 && whole == 0 ? "-" : "", whole, hundredths);
  return text;
}

double ReadFactor(const std::string& text) {
  // Bounded: the longest text a number of this kind needs is far below the edit's 1024 bytes.
  const std::string bounded = text.substr(0, 64);
  const double value = std::strtod(bounded.c_str(), nullptr);
  return std::isfinite(value) ? value : 0.0;
}

DWORD FactorPercent(double factor) {
  const double percent = (factor + 0.001) * 100;
  if (!(percent > INT_MIN && percent < INT_MAX)) return 0;
  return static_cast<DWORD>(static_cast<int>(percent));
}

}  // namespace options_server
