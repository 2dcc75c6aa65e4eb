// Character-code classes of ASCII, Shift_JIS, EUC-JP and UTF-8 text and their mixes, and the
// conversions to Shift_JIS: EUC-JP arithmetic, the UTF-8 decoder, code page 932.

#include "http_text/text_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/text_cp932.h"

namespace http_text {
namespace {

// Spells each byte as two digits with a space between, so "\x82\xA0" becomes "82 A0" and an empty
// text stays empty. Different byte strings give different spellings, so comparing two results is
// as strict as comparing the bytes, and a failure message stays readable when the bytes are not
// printable.
std::string Hex(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The loop variable has to be unsigned: where char is signed, 0x82 would be negative and c >> 4
  // would index in front of the digits.
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The four classes are asked independently because they overlap. A4 A2 is one EUC-JP pair, but
// also two single-byte half-width katakana in Shift_JIS, so a row may expect several of them to
// hold at once.
TEST(TextCodes, Classes) {
  struct Row {
    // A std::string carries its own length, which the row with the embedded zero needs: built from
    // a plain literal it would end at the zero, and the 0xFF behind it would never reach the
    // functions.
    std::string text;
    bool ascii, sjis, euc, utf8;
    const char* what;
  };
  // Shift_JIS is read from the left, which explains the less obvious rows. E3 81 82 fails because
  // E3 81 is a pair and 82 is then a lead byte with nothing after it, while ED 9F BF passes as a
  // pair followed by the katakana BF.
  const Row rows[] = {
      {"", true, true, true, true, "empty"},
      {"/docs/../a b.html", true, true, true, true, "ASCII"},
      {std::string("ab\0\xFF", 4), true, true, true, true, "a zero byte ends the text"},
      {"\x82\xA0", false, true, false, false, "Shift_JIS a: a continuation byte leads no UTF-8"},
      {"\xE3\x81\x82", false, false, false, true, "UTF-8 a"},
      {"\xA4\xA2", false, true, true, false, "EUC-JP a: also Shift_JIS"},
      {"\x8E\xB1", false, true, true, false, "EUC-JP half-width katakana"},
      {"\xB1", false, true, false, false, "Shift_JIS half-width katakana"},
      {"\x95\x5C", false, true, false, false, "Shift_JIS with trail byte 0x5C"},
      {"\x81\x40", false, true, false, false, "trail byte 0x40"},
      {"\x81\xFC", false, true, false, false, "trail byte 0xFC"},
      {"\x81\x39", false, false, false, false, "trail byte below 0x40"},
      {"\x81\xFD", false, false, false, false, "trail byte above 0xFC"},
      {"\xEF\x40", false, true, false, false, "last lead byte 0xEF"},
      {"\xF0\x40", false, false, false, false, "0xF0 is no Shift_JIS lead byte"},
      {"a\x81", false, false, false, false, "lead byte at the end"},
      {"\x80", false, false, false, false, "0x80"},
      {"\xA0", false, false, false, false, "0xA0"},
      {"\xFD\xFE", false, false, true, false, "EUC-JP pair at the top"},
      {"\x8E\x41", false, true, false, false, "0x8E without katakana"},
      {"\x8E\xE0", false, true, false, false, "0x8E with a byte above 0xDF"},
      {"\x8F\xA1\xA1", false, true, false, false, "three-byte EUC-JP is refused"},
      {"\xE3\x81", false, true, false, false, "UTF-8 cut inside a three-byte character"},
      {"\xE3\x81\x41", false, true, false, false, "three-byte lead with one continuation"},
      {"\xC3", false, true, false, false, "UTF-8 cut after a two-byte lead"},
      {"\xF0\x9F\x98\x80", false, false, false, false, "four-byte UTF-8"},
      {"\x80\x80", false, false, false, false, "a continuation byte as lead"},
      {"/a\xE3\x81\x82/b\xC3\xA9.html", false, false, false, true, "UTF-8 mix"},
      {"/a\x82\xA0/b\xB1-\x95\x5C.html", false, true, false, false, "Shift_JIS mix"},
      {"/a\xA4\xA2/b\x8E\xB1.html", false, true, true, false, "EUC-JP mix"},
      {"/\xE3\x81\x82\x82\xA0", false, false, false, false, "UTF-8 then Shift_JIS"},
      // Only well-formed UTF-8: no second spelling of an ASCII character, no surrogate.
      {"\xC2\x80", false, false, false, true, "the first two-byte character"},
      {"\xE0\xA0\x80", false, false, false, true, "the first three-byte character"},
      {"\xED\x9F\xBF", false, true, false, true, "the last character below the surrogates"},
      {"\xEF\xBF\xBF", false, true, false, true, "the last three-byte character"},
      {"/index\xC0\xAEhtml", false, true, true, false, "an over-long '.'"},
      {"\xC1\xBF", false, true, true, false, "an over-long C1 lead"},
      {"\xE0\x80\xAF", false, true, false, false, "an over-long '/' in three bytes"},
      {"\xE0\x9F\xBF", false, true, false, false, "an over-long three-byte form"},
      {"\xED\xA0\x80", false, false, false, false, "a surrogate"},
      {"\xED\xBF\xBF", false, true, false, false, "the last surrogate"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsAsciiText(row.text), row.ascii) << row.what << ": " << Hex(row.text);
    EXPECT_EQ(IsSjisText(row.text), row.sjis) << row.what << ": " << Hex(row.text);
    EXPECT_EQ(IsEucJpText(row.text), row.euc) << row.what << ": " << Hex(row.text);
    EXPECT_EQ(IsUtf8Text(row.text), row.utf8) << row.what << ": " << Hex(row.text);
  }
}

TEST(TextCodes, EucToSjis) {
  struct Row {
    std::string euc, sjis;
  };
  // By the JIS arithmetic C9 BD is row 0x49, cell 0x3D once 0x80 is taken off each byte. The lead
  // is (0x49 + 1) / 2 + 0x70 = 0x95 and, the row being odd, the trail is 0x3D + 0x1F = 0x5C. For
  // A1 E0 the same sum would give 0x7F, so one more is added and the trail is 0x80.
  const Row rows[] = {
      {"\xA4\xA2", "\x82\xA0"},              // odd row, even cell
      {"\xB0\xA1", "\x88\x9F"},              // the first kanji
      {"\xA1\xA1", "\x81\x40"},              // odd row, cell below 0x60
      {"\xA1\xE0", "\x81\x80"},              // odd row, cell from 0x60: 0x7F is skipped
      {"\xE0\xA1", "\xE0\x9F"},              // row above 0x5E
      {"\xC9\xBD", "\x95\x5C"},              // a trail byte 0x5C appears
      {"\x8E\xB1\x8E\xDF", "\xB1\xDF"},      // half-width katakana
      {"\x8E\x41", "\x8E\x41"},              // copied
      {"/a\xA4\xA2.html", "/a\x82\xA0.html"},
      {"\xA4", "\xA4"},                      // cut-off pair
      {"\xA4\x41", "\xA4\x41"},
      {std::string("\xA4\xA2\0\xA4\xA2", 5), "\x82\xA0"},
  };
  for (const Row& row : rows) EXPECT_EQ(Hex(EucToSjis(row.euc)), Hex(row.sjis)) << Hex(row.euc);
}

// The JIS arithmetic agrees with code page 932's own table on every character of the kanji rows
// (16-84), which both define the same way.
TEST(TextCodes, EucToSjisAgreesWithTheCodePage) {
  int compared = 0;
  // A lead byte is the row number plus 0xA0, so 0xB0 to 0xF4 are rows 16 to 84; the trail bytes
  // 0xA1 to 0xFE are the 94 cells of a row.
  for (int j1 = 0xB0; j1 <= 0xF4; ++j1) {
    for (int j2 = 0xA1; j2 <= 0xFE; ++j2) {
      const std::string euc{static_cast<char>(j1), static_cast<char>(j2)};
      bool exact = false;
      const std::string table = cp932::EucJpToCp932(euc, &exact);
      // Pairs that the table does not convert exactly have no reference value to compare with, so
      // they are left out and not counted.
      if (!exact) continue;
      // ASSERT rather than EXPECT ends the test at the first difference; an error in the
      // arithmetic could otherwise report thousands of pairs.
      ASSERT_EQ(Hex(EucToSjis(euc)), Hex(table)) << Hex(euc);
      ++compared;
    }
  }
  // Without this the test would also pass if every pair were skipped. The loops visit 69 * 94 =
  // 6486 pairs, so fewer than 500 may drop out.
  EXPECT_GT(compared, 6000);
}

TEST(TextCodes, Utf8ToUtf16) {
  struct Row {
    std::string utf8;
    std::u16string utf16;
    const char* what;
  };
  // U+FFFF stands for each bad sequence, and the lead byte decides how many bytes it takes. Some
  // literals are split, as in "\x42" "C", because a hex escape runs on through every hex digit
  // that follows and would swallow the C.
  const Row rows[] = {
      {"A/", u"A/", "ASCII"},
      {"\xC3\xA9", u"\u00E9", "two bytes"},
      {"\xE3\x81\x82", u"\u3042", "three bytes"},
      {"\xE3\x41\x42" "C", u"\uFFFF" "C", "a bad three-byte sequence takes three bytes"},
      {"\xC3\x41" "B", u"\uFFFF" "B", "a bad two-byte sequence takes two bytes"},
      {"\xF0\x9F\x98\x80", u"\uFFFF\uFFFF", "four bytes: two bad sequences of two bytes"},
      {"\xC0\xAF", u"\uFFFF", "an over-long slash is no slash"},
      {"/\xC0\xAEx", u"/\uFFFFx", "nor an over-long dot a dot"},
      {"\xE0\x80\xAF" "x", u"\uFFFF" "x", "nor in three bytes"},
      {"\xED\xA0\x80" "x", u"\uFFFF" "x", "a surrogate is no character"},
      {"\xC2\x80\xE0\xA0\x80", u"\u0080\u0800", "the first two- and three-byte characters"},
      {"\xC0\x80" "a", u"\uFFFF" "a", "an over-long zero is no zero"},
      {"\xE0\x80\x80", u"\uFFFF", "nor an over-long zero in three bytes"},
      {"\xE3\x81", u"\uFFFF", "cut inside a three-byte character"},
      {"\xC3", u"\uFFFF", "cut after a two-byte lead"},
      {"\xF0", u"\uFFFF", "cut after a four-byte lead"},
      {std::string("a\0b", 3), u"a", "a zero byte ends the text"},
  };
  for (const Row& row : rows) {
    // The text sits in a buffer of its own size, so that a read past its end is caught.
    std::vector<char> text(row.utf8.begin(), row.utf8.end());
    char16_t out[16];
    // The capacity is given in bytes, not in UTF-16 units: sizeof out is 32 here.
    const int count = Utf8ToUtf16(std::string_view(text.data(), text.size()), out, sizeof out);
    EXPECT_EQ(std::u16string(out), row.utf16) << row.what;
    // The count includes the closing zero, hence the + 1. It is checked on its own because
    // building the string above stops at the first zero and says nothing about the returned value.
    EXPECT_EQ(count, static_cast<int>(row.utf16.size()) + 1) << row.what;
  }
}

TEST(TextCodes, Utf8ToUtf16KeepsRoomForTheZero) {
  struct Row {
    std::size_t capacity;
    int count;
  };
  // Capacities are bytes, two to a unit, and an odd byte is of no use: 7 bytes hold 3 units, which
  // are "ab" and the zero. From 14 bytes on all six letters fit and the count stays 7. Below 2
  // bytes the count is still 1, although not even the zero has room.
  const Row rows[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {7, 3}, {8, 4}, {14, 7}, {20, 7}};
  for (const Row& row : rows) {
    // Ten units are 20 bytes, the largest capacity in the rows; a row with a larger one would need
    // a larger buffer.
    char16_t out[10];
    // The filler must be a character that the input lacks, so that an untouched unit can be told
    // from a written one.
    std::fill(std::begin(out), std::end(out), u'#');
    const int count = Utf8ToUtf16("abcdef", out, row.capacity);
    EXPECT_EQ(count, row.count) << "capacity " << row.capacity;
    // With less than one whole unit there is no zero to look for; the loop below then expects all
    // ten units to be untouched.
    if (row.capacity >= 2) {
      EXPECT_EQ(out[count - 1], 0) << "capacity " << row.capacity;
    }
    // Nothing is written past the capacity.
    for (std::size_t i = row.capacity / 2; i < 10; ++i) {
      EXPECT_EQ(out[i], u'#') << "capacity " << row.capacity << ", unit " << i;
    }
  }
}

TEST(TextCodes, Utf8ToSjis) {
  struct Row {
    std::string utf8, sjis;
    const char* what;
  };
  // A character that the code page lacks and a bad UTF-8 sequence both become one '?'. The
  // surrogate pair in six bytes gives two, since ED A0 BD and ED B8 80 are each refused as a
  // three-byte sequence. The yen sign must not turn into a backslash, which would add a separator
  // to a Windows path.
  const Row rows[] = {
      {"/abc.html", "/abc.html", "ASCII"},
      {"\xE3\x81\x82", "\x82\xA0", "hiragana a"},
      {"\xE8\xA1\xA8", "\x95\x5C", "a kanji with trail byte 0x5C"},
      {"\xEF\xBD\xB1", "\xB1", "half-width katakana"},
      {"\xEF\xBD\x9E", "\x81\x60", "full-width tilde"},
      {"\xE2\x91\xA0", "\x87\x40", "circled one (an NEC extension)"},
      {"\xE2\x82\xAC", "?", "euro sign: not in the code page"},
      {"\xC2\xA5", "?", "yen sign: never '\\'"},
      {"\xE2\x80\xBE", "?", "overline: never '~'"},
      {"\xF0\x9F\x98\x80", "??", "four bytes: two bad sequences"},
      {"\xED\xA0\x80", "?", "lone surrogate"},
      {"\xED\xA0\xBD\xED\xB8\x80", "??", "a surrogate pair spelt in six bytes: two bad sequences"},
      {"/index\xC0\xAEhtml", "/index?html", "an over-long '.' is no '.'"},
      {"\xC0\x80" "a", "?a", "over-long zero"},
      {"\xE3\x81", "?", "cut-off character"},
      {std::string("a\0b", 3), "a", "a zero byte ends the text"},
      {"/\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt",
       "/\x93\xFA\x96\x7B/\x83\x74\x83\x40\x83\x43\x83\x8B.txt", "a path"},
  };
  for (const Row& row : rows) {
    // 1024 is far above the length of any row, so the size limit plays no part here; the next test
    // covers it.
    EXPECT_EQ(Hex(Utf8ToSjis(row.utf8, 1024)), Hex(row.sjis)) << row.what;
  }
}

// The limit counts the bytes of the converted text plus a closing zero: "abc" needs 4, and the
// three UTF-8 bytes E3 81 82 need only 3 because they become two. A text that does not fit gives
// an empty result instead of a shortened one, unlike Utf8ToUtf16, which cuts. An empty result
// therefore does not tell a refusal from an empty input.
TEST(TextCodes, Utf8ToSjisRefusesWhatDoesNotFit) {
  EXPECT_EQ(Utf8ToSjis("abc", 4), "abc");
  EXPECT_EQ(Utf8ToSjis("abc", 3), "");
  EXPECT_EQ(Utf8ToSjis("\xE3\x81\x82", 3), "\x82\xA0");
  EXPECT_EQ(Utf8ToSjis("\xE3\x81\x82", 2), "");
  EXPECT_EQ(Utf8ToSjis("", 0), "");
}

}  // namespace
}  // namespace http_text
