// The read-only SOFTWARE\Classes view made from a mime.types file.
#include "platform/registry/mime_view.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "registry_test_util.h"
#include "sandbox.h"

namespace registry {
namespace {

using registrytest::Handle;
using registrytest::kReadWrite;

// Feeds a small mime.types text to the parser directly, then through the registry calls that show
// it as keys below SOFTWARE\\Classes. The fixture writes the text into the sandbox and points the
// view at it, so the API tests can replace the file and look again through handles they already
// hold.
constexpr char kMimeTypes[] =
    "# comment line\n"
    "text/html\t\thtml htm\n"
    "text/plain txt # trailing comment\n"
    "application/x-odd\n"
    "image/png png HTML\n"  // a second listing of .html keeps the first type
    "application/bad a\\b ok\r\n";

TEST(MimeViewTest, ParsesExtensionsInFileOrderFirstTypeWins) {
  const MimeTable t = ParseMimeTypes(kMimeTypes);
  std::vector<std::pair<std::string, std::string>> got;
  for (const MimeEntry& e : t.entries) got.emplace_back(e.key, e.type);
  // The type without extensions yields no entry, HTML after png is dropped because .html is taken
  // whatever its case, and a\\b is left out while ok after it still counts. The carriage return
  // does not become part of the last extension.
  const std::vector<std::pair<std::string, std::string>> want = {
      {".html", "text/html"}, {".htm", "text/html"}, {".txt", "text/plain"},
      {".png", "image/png"},  {".ok", "application/bad"}};
  EXPECT_EQ(got, want);
  // Lookup ignores case, though the stored key keeps its lower-case spelling.
  ASSERT_NE(FindMimeEntry(t, ".HTM"), nullptr);
  EXPECT_EQ(FindMimeEntry(t, ".HTM")->type, "text/html");
  EXPECT_EQ(FindMimeEntry(t, ".gif"), nullptr);
}

class MimeViewApiTest : public testsupport::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    testsupport::WriteFile(Path("mime.types"), kMimeTypes);
    SetMimeTypesPathForTest(Path("mime.types"));
  }
  void TearDown() override {
    SetMimeTypesPathForTest("");
    SandboxedTest::TearDown();
  }
};

TEST_F(MimeViewApiTest, ServerLookupReadsContentTypes) {
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes", 0, KEY_ENUMERATE_SUB_KEYS, &raw),
            ERROR_SUCCESS);
  Handle classes(raw);
  const std::vector<std::string> keys = registrytest::SubkeyNames(classes);
  EXPECT_EQ(keys, (std::vector<std::string>{".html", ".htm", ".txt", ".png", ".ok"}));

  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.HTML", 0, KEY_READ, &raw),
            ERROR_SUCCESS);
  Handle html(raw);
  EXPECT_EQ(registrytest::GetValue(html, "Content Type"),
            (registrytest::Stored{REG_SZ, "text/html"}));
  EXPECT_EQ(registrytest::ValueNames(html), std::vector<std::string>{"Content Type"});
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.gif", 0, KEY_READ, &raw),
            ERROR_FILE_NOT_FOUND);

  // The view follows the file.
  testsupport::WriteFile(Path("mime.types"), "image/gif gif\n");
  // The handle was opened before the file changed, yet it lists the new content, so nothing read
  // at open time may be held on to.
  EXPECT_EQ(registrytest::SubkeyNames(classes), std::vector<std::string>{".gif"});
}

TEST_F(MimeViewApiTest, WritesAreRefused) {
  HKEY raw = nullptr;
  // Opening with write access succeeds; the refusal comes from the calls that would change
  // something.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.txt", 0, kReadWrite, &raw),
            ERROR_SUCCESS);
  Handle txt(raw);
  EXPECT_EQ(registrytest::SetSz(txt, "Content Type", "text/html"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(txt, "Content Type"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyEx(txt, "Sub", 0, "", 0, kReadWrite, nullptr, &raw, nullptr),
            ERROR_ACCESS_DENIED);
  // A key that mime.types does not list cannot be added either, even when the path starts from the
  // root handle.
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.new", 0, "", 0, kReadWrite,
                           nullptr, &raw, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.txt"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes"), ERROR_ACCESS_DENIED);
  // Read back through the same handle, to show that the refused calls left the value as it was.
  EXPECT_EQ(registrytest::GetValue(txt, "Content Type"),
            (registrytest::Stored{REG_SZ, "text/plain"}));
}

}  // namespace
}  // namespace registry
