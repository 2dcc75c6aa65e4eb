// The helper program's environment block: its order, present and missing variables, the HTTP_
// lines after DOCUMENT_ROOT, the value limits and the bound of the block.
#include "dynamic/helper_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sets the pairs in the order written, so a test can insert variables in a different order from
// the one it expects back.
win32::EnvironmentBlock Block(std::initializer_list<std::pair<const char*, std::string>> pairs) {
  win32::EnvironmentBlock block;
  for (const auto& [name, value] : pairs) block.Set(name, value);
  return block;
}

TEST(HelperEnvTest, TheListsOrderWithTheRequestsHeadersAfterDocumentRoot) {
  const win32::EnvironmentBlock variables =
      Block({{"QUERY_STRING", ""}, {"HTTP_HOST", "h"}, {"PATH", "/bin"}, {"SERVER_NAME", "s"},
             {"HTTP_COOKIE", "c=1"}, {"DOCUMENT_ROOT", "/www"}, {"AUTH_PASSWORD", "secret"},
             {"PHP_AUTH_PW", "secret"}});
  // Comparing the whole string also proves absence: PATH, AUTH_PASSWORD and PHP_AUTH_PW are set
  // above but must yield no line. An empty QUERY_STRING still gets its line, and an extra newline
  // ends the block.
  EXPECT_EQ(dynamic::BuildHelperEnv(variables),
            "SERVER_NAME$s\nDOCUMENT_ROOT$/www\nHTTP_HOST$h\nHTTP_COOKIE$c=1\nQUERY_STRING$\n\n");
}

TEST(HelperEnvTest, ValuesAreCutAndTheBlockNeverPassesItsSize) {
  std::string block = dynamic::BuildHelperEnv(
      Block({{"HTTP_X", std::string(2000, 'x')}, {"QUERY_STRING", std::string(9000, 'q')}}));
  EXPECT_EQ(block, "HTTP_X$" + std::string(1023, 'x') + "\nQUERY_STRING$" +
                       std::string(8191, 'q') + "\n\n");

  win32::EnvironmentBlock many;
  // Each value is exactly at the 1023-byte limit, so nothing is cut and a line takes 1032 to 1034
  // bytes, about 413,000 in total.
  for (int i = 0; i < 400; ++i) many.Set("HTTP_H" + std::to_string(i), std::string(1023, 'v'));
  many.Set("REDIRECT_STATUS", "200");
  block = dynamic::BuildHelperEnv(many);
  EXPECT_LE(block.size() + 1, dynamic::kHelperEnvSize) << "with its zero";
  // The 1100 leaves room for one line of at most 1034 bytes that no longer fitted, plus the
  // block's ending.
  EXPECT_GT(block.size(), dynamic::kHelperEnvSize - 1100) << "filled up to the bound";
  EXPECT_NE(block.find("REDIRECT_STATUS$200\n"), std::string::npos) << "a short line still fits";
  EXPECT_EQ(block.substr(block.size() - 2), "\n\n");
}

}  // namespace
