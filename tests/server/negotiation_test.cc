// Content negotiation over a folder of variants (index.html.ja, index.html.en, index.html.en.gz,
// ...) with the tables a new profile gets: the header parse and its weights, the score of a row
// against a header, the extension lookup, the variant scores, and which file a request ends up
// with, including the requests that are not negotiated at all.
#include "server/negotiation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/win32/os_info.h"
#include "platform/win32/text_cp932.h"
#include "sandbox.h"
#include "server/client_connection.h"
#include "shell/settings.h"
#include "shell/settings_loader.h"

namespace server {
namespace {

struct Headers {
  std::string accept, language, encoding;
};

class NegotiationTest : public testsupport::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    settings.ProfileName = "default";
    settings.KeyAccess = KEY_ALL_ACCESS;
    settings.NegotiationUse = 1;
    settings.NegotiationPathCount = 1;
    settings.NegotiationPaths = {"/"};
    settings.NegotiationPathFlags = {15};
    settings.LangCount = 2;
    settings.TypeCount = 4;
    settings.EncodingCount = 2;
    shell::LoadNegotiationList(settings, "Lang", 2, settings.LangExtensions, settings.LangNames);
    shell::LoadNegotiationList(settings, "Type", 4, settings.TypeExtensions, settings.TypeNames);
    shell::LoadNegotiationList(settings, "Encoding", 2, settings.EncodingExtensions,
                               settings.EncodingNames);
  }

  void Files(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
      testsupport::WriteFile(Path(name), name);
    }
  }

  std::unique_ptr<ClientConnection> Connection(const Headers& h) {
    auto conn = std::make_unique<ClientConnection>(settings);
    conn->negotiation.AcceptText = h.accept;
    conn->negotiation.AcceptLanguageText = h.language;
    conn->negotiation.AcceptEncodingText = h.encoding;
    return conn;
  }

  // The URL after negotiation; the connection is left in conn_.
  std::string Negotiate(const std::string& url, const Headers& h) {
    conn_ = Connection(h);
    std::string negotiated = url;
    NegotiateVariant(*conn_, negotiated, dir() + url);
    EXPECT_EQ(conn_->negotiation.NegotiatedUrl, url);
    return negotiated;
  }

  shell::Settings settings;
  std::unique_ptr<ClientConnection> conn_;
};

TEST_F(NegotiationTest, HeaderEntriesWeighByQualityAndPosition) {
  struct Row {
    const char* text;
    std::vector<std::pair<std::string, float>> entries;
  };
  const Row rows[] = {
      {"ja,en;q=0.5", {{"ja", 0.99f}, {"en", 0.48f}}},
      {"text/*;q=0.5, */*;q=0.1", {{"text/*", 0.49f}, {"*/*", 0.08f}}},
      {"\t de ;level=1;q=0.3", {{"de ", 0.29f}}},  // blanks before the token only
      {",en", {{"en", 0.98f}}},                    // an empty entry keeps its place
      {"gzip;q", {{"gzip", 0.99f}}},               // no '=': no q value
      {"a;q=0.5x,b", {{"a", 0.49f}, {"b", 0.98f}}},
      // A refusal (q=0), and text that is no number, weigh 0 rather than below it.
      {"gzip;q=0, deflate;q=abc", {{"gzip", 0.0f}, {"deflate", 0.0f}}},
      {"", {}},
      {" , ", {}},
  };
  for (const Row& row : rows) {
    std::vector<AcceptValue> entries{{"stale", 1.0f}};
    EXPECT_EQ(ParseAcceptHeader(row.text, entries), static_cast<int>(row.entries.size()))
        << row.text;
    ASSERT_EQ(entries.size(), row.entries.size()) << row.text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].Token, row.entries[i].first) << row.text;
      EXPECT_FLOAT_EQ(entries[i].Weight, row.entries[i].second) << row.text;
    }
  }
}

TEST_F(NegotiationTest, RowScoresAgainstAHeader) {
  const auto& types = settings.TypeNames;  // image/jpeg, text/plain, image/gif, *text/html
  const auto& langs = settings.LangNames;  // en, *ja
  struct Row {
    const char* header;
    const std::vector<std::string>& table;
    int row;
    AcceptHeaderKind kind;
    float score;
  };
  const auto media = AcceptHeaderKind::kMediaTypes;
  const auto plain = AcceptHeaderKind::kPlain;
  const Row rows[] = {
      // No entries: the default row against every other.
      {"", langs, 1, plain, 1.0f},
      {"", langs, 0, plain, 0.01f},
      {"", types, 3, media, 1.0f},
      {"ja,en;q=0.5", langs, 1, plain, 0.99f},
      {"ja,en;q=0.5", langs, 0, plain, 0.48f},
      {"EN", langs, 0, plain, 0.99f},  // letter case does not count
      {"en-us", langs, 0, plain, 0.0f},
      {"fr, *;q=0.3", langs, 0, plain, 0.28f},
      // "text/*" applies and the search goes on; "*/*" applies and ends it.
      {"text/*;q=0.5, */*;q=0.1", types, 1, media, 0.49f * 0.08f},
      {"text/*;q=0.5, */*;q=0.1, text/plain", types, 1, media, 0.49f * 0.08f},
      {"text/*;q=0.5, */*;q=0.1", types, 2, media, 0.08f},
      {"text/*", types, 2, media, 0.0f},
      {"image/jpeg, image/*;q=0.5", types, 2, media, 0.48f},
      // The media-type wildcards are the Accept header's only.
      {"*/*", langs, 0, plain, 0.0f},
  };
  for (const Row& row : rows) {
    int count = 0;
    std::vector<AcceptValue> entries;
    EXPECT_FLOAT_EQ(ScoreAgainstHeader(count, row.header, row.row, row.table, entries, row.kind),
                    row.score)
        << row.header << " row " << row.row;
    EXPECT_NE(count, 0) << "parsed";
  }
}

TEST_F(NegotiationTest, AHeaderIsParsedOnceForAllVariants) {
  int count = 0;
  std::vector<AcceptValue> entries;
  std::string header = "en";
  EXPECT_FLOAT_EQ(
      ScoreAgainstHeader(count, header, 0, settings.LangNames, entries, AcceptHeaderKind::kPlain),
      0.99f);
  EXPECT_EQ(count, 1);
  header = "ja";  // not looked at again
  EXPECT_FLOAT_EQ(
      ScoreAgainstHeader(count, header, 0, settings.LangNames, entries, AcceptHeaderKind::kPlain),
      0.99f);
  // An empty header is remembered as parsed too.
  int none = 0;
  entries.clear();
  ScoreAgainstHeader(none, "", 0, settings.LangNames, entries, AcceptHeaderKind::kPlain);
  EXPECT_EQ(none, -1);
}

TEST_F(NegotiationTest, ExtensionsNameLanguageThenEncodingThenTheLastMatchingType) {
  settings.TypeCount = 5;
  settings.TypeNames.push_back(" application/xhtml+xml");
  settings.TypeExtensions.push_back("xhtml,html");
  settings.LangExtensions[0] = "en, gz";  // a language shadows the encoding of the same name
  struct Row {
    const char* extension;
    DWORD kind;
    int row;
  };
  const Row rows[] = {
      {"ja", VaryValue::kLanguage, 1},
      {"gz", VaryValue::kLanguage, 0},
      {"jpeg", VaryValue::kType, 0},
      {"htm", VaryValue::kType, 3},
      {"html", VaryValue::kType, 4},
      {"jp", 0, 0},
      {"pe", 0, 0},
      {"", 0, 0},
      {"(identity)", 0, 0},
  };
  for (const Row& row : rows) {
    int found = -7;
    EXPECT_EQ(FindNegotiationExtension(settings, row.extension, &found), row.kind) << row.extension;
    EXPECT_EQ(found, row.row) << row.extension;
  }
}

TEST_F(NegotiationTest, VariantScoresGrowWithTheDimensionsNamed) {
  auto conn = Connection({"", "en", "gzip"});
  struct Row {
    const char* file;
    float score;
  };
  const Row rows[] = {
      {"index.html", 0.000001f},
      {"index.html.en", 0.99f * 0.0001f},
      {"index.html.en.gz", 0.99f * 0.99f * 0.01f},
      {"index.html.ja", 0.0f},                        // not accepted
      {"index.html.en.bak", 0.0f},                    // an extension no table knows
      {"index.html.en..gz.", 0.99f * 0.99f * 0.01f},  // empty pieces are no extensions
      {"index.html.en.gz.html", 0.99f * 0.99f * 1.0f},
  };
  for (const Row& row : rows) {
    VaryValue candidate;
    EXPECT_FLOAT_EQ(ScoreVariant(*conn, "/docs/index.html", row.file, candidate), row.score)
        << row.file;
  }
  VaryValue candidate;
  ScoreVariant(*conn, "/docs/index.html", "index.html.en.gz", candidate);
  EXPECT_EQ(candidate.Language, "en");
  EXPECT_EQ(candidate.Encoding, "gzip");
  EXPECT_EQ(candidate.Type, "");
}

TEST_F(NegotiationTest, TheBestVariantReplacesTheLastSegment) {
  Files({"index.html.ja", "index.html.en", "docs/page.html.en.gz", "docs/page.html.en",
         "docs/page.html.ja"});
  struct Row {
    const char* url;
    Headers headers;
    const char* chosen;
  };
  const Row rows[] = {
      {"/index.html", {"", "ja,en;q=0.5", ""}, "/index.html.ja"},
      {"/index.html", {"", "en,ja;q=0.5", ""}, "/index.html.en"},
      {"/index.html", {"", "", ""}, "/index.html.ja"},    // the '*' row
      {"/index.html", {"", "en-us", ""}, "/index.html"},  // nothing acceptable: 404 later
      {"/docs/page.html", {"", "en", "gzip"}, "/docs/page.html.en.gz"},
      {"/docs/page.html", {"", "en", "gzip;q=0"}, "/docs/page.html.en"},
      // Refused in two dimensions is refused, however the weights multiply.
      {"/docs/page.html", {"", "en;q=0", "gzip;q=0"}, "/docs/page.html"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Negotiate(row.url, row.headers), row.chosen)
        << row.url << " " << row.headers.language << " / " << row.headers.encoding;
  }
}

TEST_F(NegotiationTest, TheVariantRecordsItsDimensionsAndTheDefaults) {
  Files(
      {"index.html.ja", "index.html.en", "page.html.en.gz", "page.html.en", "pic.gif", "pic.jpg"});
  EXPECT_EQ(Negotiate("/index.html", {"", "ja,en;q=0.5", ""}), "/index.html.ja");
  EXPECT_EQ(conn_->negotiation.VaryKinds, 2);
  EXPECT_EQ(conn_->negotiation.Variant.Language, "ja");
  EXPECT_EQ(conn_->negotiation.Variant.Type, "text/html");  // from the requested name's extension
  EXPECT_EQ(conn_->negotiation.Variant.Encoding, "(identity)");

  EXPECT_EQ(Negotiate("/page.html", {"", "en", "gzip"}), "/page.html.en.gz");
  EXPECT_EQ(conn_->negotiation.VaryKinds, 2 | 8);
  EXPECT_EQ(conn_->negotiation.Variant.Kinds, 2u | 8u);
  EXPECT_EQ(conn_->negotiation.Variant.Encoding, "gzip");

  EXPECT_EQ(Negotiate("/pic", {"image/jpeg, image/*;q=0.5", "", ""}), "/pic.jpg");
  EXPECT_EQ(conn_->negotiation.VaryKinds, 4);
  EXPECT_EQ(conn_->negotiation.Variant.Type, "image/jpeg");
  EXPECT_EQ(conn_->negotiation.Variant.Language, "ja");  // the table's default
}

TEST_F(NegotiationTest, EqualScoresGoToTheFirstNameInOrder) {
  settings.LangExtensions[0] = "eng, en";
  // Made in the other order: the listing's sorted order decides, not the folder's.
  Files({"index.html.eng", "index.html.en"});
  EXPECT_EQ(Negotiate("/index.html", {"", "en", ""}), "/index.html.en");
  settings.LangExtensions[0] = "us, en";
  Files({"doc.us", "doc.en"});
  EXPECT_EQ(Negotiate("/doc", {"", "en", ""}), "/doc.en");
}

TEST_F(NegotiationTest, RequestsThatAreNotNegotiated) {
  Files({"index.html.ja", "index.html.en", "only.html.ja", "docs/a.html.ja", "docs/a.html.en",
         "public/a.html.ja", "public/a.html.en"});
  std::filesystem::create_directory(Path("dir.html.ja"));
  Files({"dir.html.en"});
  settings.NegotiationPathCount = 2;
  settings.NegotiationPaths = {"/docs/", "/public/"};
  settings.NegotiationPathFlags = {1, 14};  // the second row is not in use
  const char* urls[] = {
      "/index.html",     // the folder is under no row in use
      "/public/a.html",  // under a row that is not in use
  };
  for (const char* url : urls) {
    EXPECT_EQ(Negotiate(url, {"", "en", ""}), url);
    EXPECT_EQ(conn_->negotiation.VaryKinds, 0) << url;
  }
  EXPECT_EQ(Negotiate("/docs/a.html", {"", "en", ""}), "/docs/a.html.en");

  settings.NegotiationPathCount = 1;
  settings.NegotiationPaths = {"/"};
  settings.NegotiationPathFlags = {1};
  const char* alone[] = {
      "/",  // a folder
      "/docs/",
      "/only.html",   // one candidate
      "/dir.html",    // a folder is no candidate
      "/index.htm*",  // no wildcard search for the client
      "/index.html.*",
  };
  for (const char* url : alone) {
    EXPECT_EQ(Negotiate(url, {"", "en", ""}), url);
    EXPECT_EQ(conn_->negotiation.VaryKinds, 0) << url;
  }
}

TEST_F(NegotiationTest, NamesComeBackInTheCodePageOfTheUrl) {
  const std::string hyou = "\xE8\xA1\xA8";  // 表: its second byte in code page 932 is '\\'
  Files({"\xE8\xA1\xA8.html.ja", "\xE8\xA1\xA8.html.en"});
  win32::SetJapaneseSystemForTest(true);
  const std::string url = "/" + cp932::Utf8ToCp932(hyou) + ".html";
  conn_ = Connection({"", "en", ""});
  std::string negotiated = url;
  NegotiateVariant(*conn_, negotiated, cp932::Utf8ToCp932(dir()) + url);
  win32::SetJapaneseSystemForTest(std::nullopt);
  EXPECT_EQ(negotiated, url + ".en");
}

}  // namespace
}  // namespace server
