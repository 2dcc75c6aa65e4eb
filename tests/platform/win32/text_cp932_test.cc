// CP932 text: scans never split a character (the trail byte 0x5C of 表 and ソ is no backslash),
// UTF-8 and EUC-JP give the same CP932 bytes, conversions round-trip, and what cannot convert
// becomes '?'.
#include "platform/win32/text_cp932.h"

#include <gtest/gtest.h>

#include "platform/win32/os_info.h"

namespace {

// 表 = 0x95 0x5C, ソ = 0x83 0x5C.
const std::string kHyou = "\x95\x5C";
const std::string kSo = "\x83\x5C";

TEST(Cp932BoundaryTest, TrailByte5CIsNeverABackslash) {
  const std::string path = "C:\\" + kHyou + "\\" + kSo + "\\x";  // C:\表\ソ\x
  //                        0 1 2   3 4    5   6 7    8  9
  EXPECT_EQ(cp932::Find(path, '\\'), 2u);
  // The search starts at 3, the lead byte of 表, so it begins on a character boundary and must step
  // over both bytes before it meets the separator at 5.
  EXPECT_EQ(cp932::Find(path, '\\', 3), 5u) << "4 is the trail byte of 表";
  EXPECT_EQ(cp932::Find(path, '\\', 6), 8u) << "7 is the trail byte of ソ";
  EXPECT_EQ(cp932::FindLast(path, '\\'), 8u);
  // The string is six bytes long and its last byte, at 5, is 0x5C too; a bytewise search from the
  // end would stop there instead of at 3.
  EXPECT_EQ(cp932::FindLast("dir\\" + kHyou, '\\'), 3u) << "a final trail 0x5C does not count";
  EXPECT_EQ(cp932::Find(kHyou, '\\'), std::string::npos);

  struct Row {
    std::size_t i;
    bool trail;
  };
  // Offsets 2, 4, 5 and 7 all hold 0x5C, yet only 4 and 7 are trail bytes: the answer depends on
  // the bytes before, not on the value itself.
  for (Row row : {Row{0, false}, Row{2, false}, Row{3, false}, Row{4, true}, Row{5, false},
                  Row{7, true}, Row{9, false}}) {
    EXPECT_EQ(cp932::IsTrailByteAt(path, row.i), row.trail) << row.i;
  }
}

TEST(Cp932BoundaryTest, CharacterLengthsAndCuts) {
  struct Row {
    std::string text;
    std::size_t i, length;
  };
  // The last row asks at the end of the text, where the length is 0; a loop that advances by this
  // length has to stop there itself.
  const Row rows[] = {
      {kHyou, 0, 2},
      {"\x95", 0, 1},          // a lead byte cut off at the end stands alone
      {"\x81/", 0, 1},         // '/' is never a trail byte: it cannot hide inside a character
      {"\x81.", 0, 1},
      {"\xB1\x5C", 0, 1},      // half-width katakana is one byte
      {"a", 1, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(cp932::CharLength(row.text, row.i), row.length) << row.i;

  // The text is four bytes: a limit of 3 would cut after 0x95, so the fit falls back to 2, while 4
  // takes the whole character.
  EXPECT_EQ(cp932::FitLength("ab" + kHyou, 3), 2u) << "never half of 表";
  EXPECT_EQ(cp932::FitLength("ab" + kHyou, 4), 4u);
  EXPECT_EQ(cp932::FitLength("abc", 10), 3u);
}

TEST(Cp932ConversionTest, Utf8AndEucJpGiveTheSameBytes) {
  struct Row {
    const char* what;
    std::string utf8, eucJp, cp932;
  };
  // The tilde row must come back as U+FF5E; a plain Shift_JIS table would turn 0x81 0x60 into the
  // wave dash U+301C and break the round trip.
  const Row rows[] = {
      {"kanji and kana", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE8\xA1\xA8\xE7\xA4\xBA",
       "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xC9\xBD\xBC\xA8",
       "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x95\x5C\x8E\xA6"},  // 日本語の表示
      {"half-width katakana", "\xEF\xBD\xB1\xEF\xBD\xB2", "\x8E\xB1\x8E\xB2", "\xB1\xB2"},
      {"fullwidth tilde", "\xEF\xBD\x9E", "\xA1\xC1", "\x81\x60"},  // ～ converts only as CP932
      {"ASCII with backslash and tilde", "a\\~", "a\\~", "a\\~"},
      {"hiragana a", "\xE3\x81\x82", "\xA4\xA2", "\x82\xA0"},
  };
  for (const Row& row : rows) {
    // Starts false, so the first check passes only if Utf8ToCp932 itself sets it to true.
    bool exact = false;
    EXPECT_EQ(cp932::Utf8ToCp932(row.utf8, &exact), row.cp932) << row.what;
    EXPECT_TRUE(exact) << row.what;
    EXPECT_EQ(cp932::EucJpToCp932(row.eucJp, &exact), row.cp932) << row.what;
    EXPECT_TRUE(exact) << row.what;
    EXPECT_EQ(cp932::Cp932ToUtf8(row.cp932), row.utf8) << row.what;
    EXPECT_EQ(cp932::Cp932ToEucJp(row.cp932), row.eucJp) << row.what;
  }
}

TEST(Cp932ConversionTest, WhatCannotConvertBecomesOneQuestionMark) {
  struct Row {
    const char* what;
    std::string in, out;
    std::string (*convert)(std::string_view, bool*);
  };
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x80b"
  // would be read as one escape. A broken sequence uses up only its own bytes, so the valid letter
  // after it survives.
  const Row rows[] = {
      {"emoji has no CP932 code", "a\xF0\x9F\x98\x80" "b", "a?b", cp932::Utf8ToCp932},
      {"UTF-8 cut inside a character", "\xE3\x81", "?", cp932::Utf8ToCp932},
      {"UTF-8 broken, then valid", "\xE3\x81" "a\xE3\x81\x82", "?a\x82\xA0", cp932::Utf8ToCp932},
      {"CP932 lead byte alone", "x\x81", "x?", cp932::Cp932ToUtf8},
      {"CP932 0x80 is no character", "\x80" "a", "?a", cp932::Cp932ToUtf8},
      {"EUC-JP broken pair", "\xA4" "a", "?a", cp932::EucJpToCp932},
      {"yen sign never becomes a backslash", "a\xC2\xA5" "b", "a?b", cp932::Utf8ToCp932},
      {"overline never becomes a tilde", "\xE2\x80\xBE\xC2\xA5", "??", cp932::Utf8ToCp932},
  };
  for (const Row& row : rows) {
    // Starts true here, fresh for each row, so every converter has to clear it.
    bool exact = true;
    EXPECT_EQ(row.convert(row.in, &exact), row.out) << row.what;
    EXPECT_FALSE(exact) << row.what;
  }
}

TEST(Cp932ConversionTest, AnsiConvertsOnlyOnAJapaneseSystem) {
  const std::string utf8 = "\xE8\xA1\xA8";  // 表
  win32::SetJapaneseSystemForTest(false);
  // With the system set as not Japanese both calls hand their bytes back untouched, even 0x95
  // 0x5C, which is not valid UTF-8.
  EXPECT_EQ(cp932::AnsiFromUtf8(utf8), utf8);
  EXPECT_EQ(cp932::Utf8FromAnsi(kHyou), kHyou);
  win32::SetJapaneseSystemForTest(true);
  EXPECT_EQ(cp932::AnsiFromUtf8(utf8), kHyou);
  EXPECT_EQ(cp932::Utf8FromAnsi(kHyou), utf8);
  // The checks above are EXPECTs, which go on after a mismatch, so this call is still reached and
  // neither answer stays forced.
  win32::SetJapaneseSystemForTest(std::nullopt);
}

}  // namespace
