// The WebDAV library's locks: tokens, the writes they forbid without the token (423), the If
// header's conditions (412, 400), shared and exclusive locks, a folder's lock over its members,
// refresh, UNLOCK, and the empty file a LOCK of a new name makes.
#include "osken_fixture.h"

namespace {

using namespace osken_test;
using Headers = std::map<std::string, std::string>;

std::string LockInfo(const char* scope) {
  return std::string("<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:") + scope +
         "/></D:lockscope><D:locktype><D:write/></D:locktype><D:owner><D:href>me</D:href></D:owner>"
         "</D:lockinfo>";
}

class OskenLockTest : public OskenTest {
 protected:
  // LOCK of the URL: the token of the lock made, empty when none was.
  std::string LockOf(const std::string& url, const char* scope, Headers headers = {}) {
    if (Answer("LOCK", url, std::move(headers), LockInfo(scope)).front() != '2') return {};
    const std::size_t at = server_.sent.find("Lock-Token: <");
    if (at == std::string::npos) return {};
    return server_.sent.substr(at + 13, server_.sent.find('>', at) - at - 13);
  }
  static Headers If(const std::string& value) { return {{"if", value}}; }
};

TEST_F(OskenLockTest, AnExclusiveLockForbidsWritesWithoutItsToken) {
  const std::string token = LockOf("/f/b.txt", "exclusive", {{"timeout", "Second-100"}, {"depth", "0"}});
  ASSERT_EQ(token.rfind("opaquelocktoken:", 0), 0u) << server_.sent;
  EXPECT_EQ(Status(), "HTTP/1.1 200 OK");
  std::string body = Body();
  for (const std::string& text : std::vector<std::string>{"<D:exclusive/>", "<D:depth>0</D:depth>", "<ns0:owner xmlns:ns0=\"DAV:\"><ns1:href xmlns:ns1=\"DAV:\">me</ns1:href></ns0:owner>",
                                 "<D:timeout>Second-100</D:timeout>", "<D:href>" + token + "</D:href>",
                                 "<D:lockroot><D:href>/f/b.txt</D:href></D:lockroot>"}) {
    EXPECT_NE(body.find(text), std::string::npos) << text << "\n" << body;
  }

  EXPECT_EQ(Answer("PUT", "/f/b.txt", {}, "x"), "423");
  EXPECT_EQ(Answer("DELETE", "/f/b.txt"), "423");
  EXPECT_EQ(Answer("PROPPATCH", "/f/b.txt", {},
                   "<D:propertyupdate xmlns:D=\"DAV:\"><D:set><D:prop><D:x>1</D:x></D:prop></D:set></D:propertyupdate>"),
            "423");
  server_.destinationPath = root_ + "/f/b.txt";
  EXPECT_EQ(Answer("COPY", "/f/a dir/inner.txt", {{"destination", "/f/b.txt"}}), "423");
  EXPECT_EQ(LockOf("/f/b.txt", "exclusive"), "");
  EXPECT_EQ(LockOf("/f/b.txt", "shared"), "");
  EXPECT_EQ(Doc("f/b.txt"), "12345");
  EXPECT_EQ(Answer("PROPFIND", "/f/b.txt", {{"depth", "0"}}), "207");
  EXPECT_NE(Body().find("<D:locktoken><D:href>" + token), std::string::npos) << Body();

  // The If header's conditions: lock tokens and entity tags, negated or not.
  struct stat st{};
  ASSERT_EQ(stat((root_ + "/f/b.txt").c_str(), &st), 0);
  char etag[64];
  std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(st.st_mtime),
                static_cast<unsigned long long>(st.st_size));
  struct Row {
    std::string ifValue;
    const char* status;
  } rows[] = {
      {"(<DAV:no-lock>)", "412"},
      {"(<" + token + "> [\"wrong\"])", "412"},
      {"(<opaquelocktoken:corrupt>) (Not <DAV:no-lock>)", "423"},
      {"(<" + token + "", "400"},
      {"<http://h/f/b.txt> (<" + token + ">)", "204"},
      {"(<" + token + "> [" + etag + "])", "204"},
      {"(<" + token + ">) (Not <DAV:no-lock>)", "204"},
  };
  for (const Row& row : rows) {
    // The same bytes again: the entity tag stays.
    EXPECT_EQ(Answer("PUT", "/f/b.txt", If(row.ifValue), "12345"), row.status) << row.ifValue;
  }

  // A refresh names the lock in its If header; UNLOCK by its token.
  EXPECT_EQ(Answer("LOCK", "/f/b.txt", {{"if", "(<" + token + ">)"}, {"timeout", "Second-500"}}), "200");
  EXPECT_NE(Body().find("<D:timeout>Second-500</D:timeout>"), std::string::npos) << Body();
  EXPECT_EQ(Answer("LOCK", "/f/b.txt", {{"if", "(<" + token + ">)"}, {"timeout", "Infinite, Second-5"}}), "200");
  EXPECT_NE(Body().find("<D:timeout>Second-604800</D:timeout>"), std::string::npos) << "at most a week";
  EXPECT_EQ(Answer("LOCK", "/f/b.txt", If("(<opaquelocktoken:other>)")), "412");
  EXPECT_EQ(Answer("UNLOCK", "/f/b.txt", {{"lock-token", "<opaquelocktoken:other>"}}), "409");
  EXPECT_EQ(Answer("UNLOCK", "/f/a dir/inner.txt", {{"lock-token", "<" + token + ">"}}), "409");
  EXPECT_EQ(Answer("UNLOCK", "/f/b.txt", {{"lock-token", token}}), "400");
  EXPECT_EQ(Answer("UNLOCK", "/f/b.txt", {{"lock-token", "<" + token + ">"}}), "204");
  EXPECT_EQ(Answer("PUT", "/f/b.txt", {}, "free"), "204");
  EXPECT_EQ(Answer("PUT", "/f/b.txt", If("(<" + token + ">)"), "free"), "412") << "the lock is gone";
}

TEST_F(OskenLockTest, SharedLocksGoTogetherAndAFoldersLockCoversItsMembers) {
  const std::string first = LockOf("/f/b.txt", "shared");
  const std::string second = LockOf("/f/b.txt", "shared");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(LockOf("/f/b.txt", "exclusive"), "");
  EXPECT_EQ(Answer("PUT", "/f/b.txt", If("(<" + second + ">)"), "x"), "204");
  EXPECT_EQ(Answer("UNLOCK", "/f/b.txt", {{"lock-token", "<" + first + ">"}}), "204");
  EXPECT_EQ(Answer("UNLOCK", "/f/b.txt", {{"lock-token", "<" + second + ">"}}), "204");

  // Depth infinity on a folder: its members are locked, new ones too, and an UNLOCK through a
  // member ends it.
  const std::string folder = LockOf("/f/", "exclusive");
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(Answer("PUT", "/f/a dir/inner.txt", {}, "x"), "423");
  EXPECT_EQ(Answer("PUT", "/f/new.txt", {}, "x"), "423");
  EXPECT_EQ(Answer("MKCOL", "/f/new"), "423");
  EXPECT_EQ(Answer("DELETE", "/f/a dir"), "423");
  EXPECT_EQ(LockOf("/f/a dir/inner.txt", "shared"), "");
  EXPECT_EQ(Answer("PUT", "/f/new.txt", If("(<" + folder + ">)"), "x"), "201");
  EXPECT_EQ(Answer("LOCK", "/f/a dir/inner.txt", If("</f> (<" + folder + ">)")), "200") << "a refresh";
  EXPECT_EQ(Answer("UNLOCK", "/f/new.txt", {{"lock-token", "<" + folder + ">"}}), "204");
  EXPECT_EQ(Answer("PUT", "/f/new.txt", {}, "y"), "204");

  // A lock below a folder keeps the folder from a lock of depth infinity.
  EXPECT_FALSE(LockOf("/f/a dir/inner.txt", "exclusive").empty());
  EXPECT_EQ(LockOf("/f/", "shared"), "");
  EXPECT_FALSE(LockOf("/f/", "shared", {{"depth", "0"}}).empty());
}

TEST_F(OskenLockTest, ALockOfANewNameMakesAnEmptyFile) {
  const std::string token = LockOf("/f/fresh.txt", "exclusive");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(Status(), "HTTP/1.1 201 Created");
  EXPECT_TRUE(std::filesystem::exists(root_ + "/f/fresh.txt"));
  EXPECT_EQ(Doc("f/fresh.txt"), "");
  EXPECT_EQ(Answer("PUT", "/f/fresh.txt", If("(<" + token + ">)"), "now"), "204");
  EXPECT_EQ(Answer("LOCK", "/f/none/fresh.txt", {}, LockInfo("exclusive")), "409");
  EXPECT_EQ(Answer("LOCK", "/f/b.txt", {{"depth", "1"}}, LockInfo("exclusive")), "400");
  EXPECT_EQ(Answer("LOCK", "/f/b.txt"), "400") << "no body and no If: nothing to refresh";
  EXPECT_EQ(Answer("DELETE", "/f/fresh.txt", If("(<" + token + ">)")), "204");
  EXPECT_FALSE(LockOf("/f/fresh.txt", "exclusive").empty()) << "a deleted resource's locks end";
}

}  // namespace
