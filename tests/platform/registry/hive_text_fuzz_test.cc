// Replays the corpus in hive_text_corpus/ and deterministic mutations of it through the store
// parser: a parse may fail but never crash or hang, and whatever parses writes back to text
// that parses to the same hive.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "platform/registry/hive_text.h"
#include "sandbox.h"

namespace registry {
namespace {

void CheckOne(const std::string& input) {
  const ParseResult first = ParseHive(input);
  if (!first.ok) {
    ASSERT_GT(first.errorLine, 0u);
    return;
  }
  const ParseResult again = ParseHive(SerializeHive(first.hive));
  ASSERT_TRUE(again.ok) << again.errorLine << ": " << again.error;
  ASSERT_TRUE(again.hive == first.hive);
}

TEST(HiveTextFuzzTest, CorpusAndMutationsNeverCrash) {
  std::vector<std::string> corpus;
  for (const auto& entry : std::filesystem::directory_iterator(HIVE_TEXT_CORPUS_DIR)) {
    corpus.push_back(testsupport::ReadFile(entry.path().string()));
  }
  ASSERT_GE(corpus.size(), 4u);
  const char interesting[] = "[]\\\"%=@:,;x\n\r\t0aF(";
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (const std::string& base : corpus) {
    CheckOne(base);
    for (int round = 0; round < 400; ++round) {
      std::string m = base;
      const int edits = 1 + static_cast<int>(next() % 4);
      for (int e = 0; e < edits && !m.empty(); ++e) {
        const size_t at = next() % m.size();
        switch (next() % 4) {
          case 0: m[at] = interesting[next() % (sizeof interesting - 1)]; break;
          case 1: m.erase(at, 1 + next() % 8); break;
          case 2: m.insert(at, 1, static_cast<char>(next() & 0xFF)); break;
          case 3: m.insert(at, m.substr(next() % m.size(), next() % 16)); break;
        }
      }
      CheckOne(m);
      if (HasFatalFailure()) {
        ADD_FAILURE() << "input:\n" << m;
        return;
      }
    }
  }
}

}  // namespace
}  // namespace registry
