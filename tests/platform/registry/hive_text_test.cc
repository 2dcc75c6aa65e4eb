// The store's text form: the exact layout, byte-exact round trips, and the faults a parse
// reports with their line.
#include "platform/registry/hive_text.h"

#include <gtest/gtest.h>

namespace registry {
namespace {

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int c : list) s += static_cast<char>(c);
  return s;
}

// One value of each kind and one escaped byte of each sort.
Hive SampleHive() {
  Hive h;
  Key& port = h.Create({"SOFTWARE", "Vondrel", "default", "ServerPort"}, nullptr);
  port.SetValue("", REG_SZ, "80");
  port.SetValue("Ssl", REG_SZ, "443");
  Key& root = *h.Find({"SOFTWARE", "Vondrel", "default"});
  root.SetValue("MAX_THREAD", REG_DWORD, Bytes({0x32, 0, 0, 0}));
  root.SetValue("CacheMinSize", REG_BINARY, Bytes({0x00, 0x20, 0x03, 0x00}));
  root.SetValue("Title_J", REG_SZ, "%s \x82\xCC\x95\\\"q\"\t");
  root.SetValue("Short", REG_DWORD, Bytes({1, 2}));
  root.SetValue("Expand", 2, "A");
  h.Create({"SOFTWARE", "Vondrel", "100%\x95\\"}, nullptr);
  return h;
}

TEST(HiveTextTest, WritesTheDocumentedLayout) {
  const std::string expected = std::string(kHiveHeader) +
                               "\n"
                               "\n[SOFTWARE]\n"
                               "\n[SOFTWARE\\Classes]\n"
                               "\n[SOFTWARE\\Vondrel]\n"
                               "\n[SOFTWARE\\Vondrel\\default]\n"
                               "\"MAX_THREAD\"=dword:00000032\n"
                               "\"CacheMinSize\"=hex:00,20,03,00\n"
                               "\"Title_J\"=sz:\"%s \\x82\\xcc\\x95\\\\\\\"q\\\"\\x09\"\n"
                               "\"Short\"=hex(4):01,02\n"
                               "\"Expand\"=hex(2):41\n"
                               "\n[SOFTWARE\\Vondrel\\default\\ServerPort]\n"
                               "@=sz:\"80\"\n"
                               "\"Ssl\"=sz:\"443\"\n"
                               "\n[SOFTWARE\\Vondrel\\100%25%95%5C]\n";
  EXPECT_EQ(SerializeHive(SampleHive()), expected);
  const ParseResult back = ParseHive(expected);
  ASSERT_TRUE(back.ok) << back.errorLine << ": " << back.error;
  EXPECT_TRUE(back.hive == SampleHive());
}

TEST(HiveTextTest, EveryByteRoundTripsInNamesAndData) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  Hive h;
  Key& k = h.Create({"SOFTWARE", all.substr(1)}, nullptr);  // a key name cannot hold a zero
  k.SetValue(all.substr(1), REG_SZ, all);
  k.SetValue("bin", REG_BINARY, all);
  k.SetValue("empty", REG_SZ, "");
  const std::string text = SerializeHive(h);
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    ASSERT_TRUE(u == '\n' || (u >= 0x20 && u <= 0x7E)) << "raw byte " << int(u) << " in the file";
  }
  const ParseResult back = ParseHive(text);
  ASSERT_TRUE(back.ok) << back.errorLine << ": " << back.error;
  EXPECT_TRUE(back.hive == h);
}

TEST(HiveTextTest, AcceptsEditorsHabitsAndMergesRepeats) {
  const std::string text =
      "\xEF\xBB\xBF; written by hand\r\n"
      "\r\n"
      "  [software\\X]  \r\n"
      "\"A\"=sz:\"1\"\r\n"
      "\"B\" = DWORD:0000000A\r\n"
      "\"\"=hex: 0A , 0b\r\n"
      "[SOFTWARE\\X]\n"
      "\"a\"=sz:\"2\"\n";
  const ParseResult r = ParseHive(text);
  ASSERT_TRUE(r.ok) << r.errorLine << ": " << r.error;
  const Key* x = r.hive.Find({"SOFTWARE", "X"});
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->values.size(), 3u);
  EXPECT_EQ(x->values[0], (Value{"A", REG_SZ, "2"}));  // replaced in its place, first spelling
  EXPECT_EQ(x->values[1], (Value{"B", REG_DWORD, Bytes({10, 0, 0, 0})}));
  EXPECT_EQ(x->values[2], (Value{"", REG_BINARY, "\x0a\x0b"}));
  EXPECT_EQ(r.hive.root().subkeys[0].name, "SOFTWARE");
}

TEST(HiveTextTest, FaultsAreReportedWithTheirLine) {
  struct Case {
    const char* text;
    size_t line;
  } cases[] = {
      {"\"A\"=sz:\"1\"\n", 1},                 // a value before any section
      {"[A]\n[B\n", 2},                        // section not closed
      {"[]\n", 1},                             // no key name
      {"[A\\\\B]\n", 1},                       // empty name inside the path
      {"[A%5]\n", 1},                          // short %-escape
      {"[A]\n;\n\"A\"=sz:\"1\n", 3},           // quote not closed
      {"[A]\n\"A\"=sz:\"\\q\"\n", 2},          // unknown escape
      {"[A]\n\"A\"=sz:\"\\x4\"\n", 2},         // short \x escape
      {"[A]\n\"A\"=dword:0000001\n", 2},       // seven digits
      {"[A]\n\"A\"=dword:0000000g\n", 2},      // not a hex digit
      {"[A]\n\"A\"=hex:0,1\n", 2},             // one digit per byte
      {"[A]\n\"A\"=hex:01,\n", 2},             // trailing comma
      {"[A]\n\"A\"=text:\"x\"\n", 2},          // unknown kind
      {"[A]\n\"A\"=hex(zz):01\n", 2},          // bad kind number
      {"[A]\n\"A\"=sz:\"x\" junk\n", 2},       // text after the data
      {"[A]\n\"A\"sz:\"x\"\n", 2},             // no '='
      {"[A]\nA=sz:\"x\"\n", 2},                // unquoted name
      {"[A]\n\n\n\"A\"=sz:\"1\"\n=x\n", 5},    // counts blank lines too
  };
  for (const Case& c : cases) {
    const ParseResult r = ParseHive(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.errorLine, c.line) << c.text;
    EXPECT_FALSE(r.error.empty()) << c.text;
  }
}

}  // namespace
}  // namespace registry
