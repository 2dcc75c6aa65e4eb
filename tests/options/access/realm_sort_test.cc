// The realm sort's fixed comparison and key: a word sort with case after letter, the same in every
// process locale, and a strict order that std::sort may rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>

#include "options/access/realm_sort.h"

namespace {

using options_access::LocaleTextLess;
using options_access::RealmSortKey;
using options_access::SortRealmRows;

TEST(RealmSortTest, TheComparisonIsAWordSortWithCaseAfterLetter) {
  // Each text comes before the next.
  const std::vector<std::string> ordered = {
      "", " ", "!", "/", "0", "9", "a", "A", "ab", "Ab", "a-c", "b", "B", "co-op", "coop", "z", "\x83\x41",
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    std::setlocale(LC_ALL, locale);
    for (std::size_t i = 0; i < ordered.size(); ++i) {
      for (std::size_t j = 0; j < ordered.size(); ++j) {
        EXPECT_EQ(LocaleTextLess(ordered[i], ordered[j]), i < j) << '"' << ordered[i] << "\" \"" << ordered[j] << '"';
      }
    }
  }
  std::setlocale(LC_ALL, "C");
}

TEST(RealmSortTest, KeysArePathsPaddedThenTheRowAndRowsStayWhole) {
  EXPECT_EQ(RealmSortKey(" Docs:  /docs:staff"), "/docs" + std::string(507, ' ') + " Docs:  /docs:staff");
  EXPECT_EQ(RealmSortKey(" NoPath"), std::string(512, ' ') + " NoPath");
  EXPECT_EQ(RealmSortKey("*A:/open"), "/open" + std::string(507, ' ') + "*A:/open");
  const std::string longPath(600, 'p');
  const std::string longRow = " L:/" + longPath + ":" + std::string(700, 'n');
  EXPECT_EQ(RealmSortKey(longRow), "/" + longPath + longRow);
  const std::vector<std::string> rows = {longRow, " B:/b:x", " A:/b:x", " C:/a:x"};
  EXPECT_EQ(SortRealmRows(rows, false), (std::vector<std::string>{" C:/a:x", " A:/b:x", " B:/b:x", longRow}));
  EXPECT_EQ(SortRealmRows(rows, true), (std::vector<std::string>{longRow, " B:/b:x", " A:/b:x", " C:/a:x"}));
}

}  // namespace
