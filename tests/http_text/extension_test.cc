// Extensions of URLs and file paths: rule order, the last '.', the length limits, and the blanks
// that a file path loses.

#include "http_text/extension.h"

#include <gtest/gtest.h>

namespace http_text {
namespace {

// Stands in for the program-association list with one enabled row for ".php".
std::string FindPhp(std::string_view text) {
  return text.find(".php/") != std::string_view::npos ? ".php/" : "";
}

TEST(Extension, Url) {
  struct Row {
    std::string url;
    const char* ext;
  };
  const Row rows[] = {
      {"/cgi-bin/prog.exe/extra/path", "exe"},
      {"/a.HTML", "html"},
      {"/dir.old/file", "old"},  // the last '.' of the whole URL
      {"/x.exe/y.txt", "exe"},
      {"/x.EXE/y.txt", "exe"},
      {"/x.Exe/y.txt", "txt"},   // the program rules match two spellings only
      {"/run.bat/a.html", "bat"},
      {"/s.PL/a.html", "pl"},
      {"/s.cgi/a.html", "cgi"},
      {"/s.CGI/a.html", "cgi"},
      {"/a.cgi/b.exe/c", "exe"},  // exe, bat and pl come before cgi
      {"/x.php/info.html", "php"},
      {"/x.cgi/y.php/z.html", "php"},  // an association comes before cgi
      {"/x.php/y.pl/z", "pl"},         // and after exe, bat and pl
      {"/a.tar.GZ", "gz"},
      {"/a.b\"c", "b"},
      {"/file.", ""},
      {"/noext", ""},
      {"/dir.d/", "d"},
      {"/a." + std::string(63, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      {"/a." + std::string(64, 'x'), ""},
      {"/a." + std::string(64, 'x') + "/b", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(GetUrlExtension(row.url, FindPhp), row.ext) << row.url;
  EXPECT_EQ(GetUrlExtension("/x.php/info.html"), "html");  // no associations
}

TEST(Extension, AssociationTokenLosesDotAndSeparator) {
  auto find = [](std::string_view) { return std::string(".py\\"); };
  EXPECT_EQ(GetUrlExtension("/a/b.py\\c", find), "py");
}

TEST(Extension, FilePath) {
  struct Row {
    std::string path;
    const char* ext;
    std::string pathAfter;
  };
  const Row rows[] = {
      {"/srv/www/a.HTML", "html", "/srv/www/a.HTML"},
      {"/srv/www/x.p l", "p_l", "/srv/www/x.p_l"},
      {"/srv/www/x.\tb\r", "_b_", "/srv/www/x._b_"},
      {"/srv/a b/c.txt", "txt", "/srv/a b/c.txt"},  // blanks before the last '.' stay
      {"/srv/x.abcdefgh", "abcdefgh", "/srv/x.abcdefgh"},
      {"/srv/x.abcdefghi", "", "/srv/x.abcdefghi"},  // nine characters: none
      {"/srv/x.abc defgh", "", "/srv/x.abc_defgh"},
      {"/srv/dir.old/file", "old", "/srv/dir.old/file"},
      {"/srv/cgi/prog.exe/extra", "exe", "/srv/cgi/prog.exe/extra"},
      {"/srv/cgi/s.cgi/x y", "cgi", "/srv/cgi/s.cgi/x y"},
      {"/srv/x.php/info.html", "php", "/srv/x.php/info.html"},
      {"/srv/a.b\"c", "b\"c", "/srv/a.b\"c"},
      {"/srv/noext", "", "/srv/noext"},
  };
  for (const Row& row : rows) {
    std::string path = row.path;
    EXPECT_EQ(GetFileExtension(path, FindPhp), row.ext) << row.path;
    EXPECT_EQ(path, row.pathAfter) << row.path;
  }
}

}  // namespace
}  // namespace http_text
