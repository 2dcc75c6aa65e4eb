// The WebDAV library's claims, PROPFIND's multistatus (hrefs, names, sizes, depths), MKCOL and
// COPY with their status codes, the write authorisation they need, the destination check they
// leave to the server, and the request body always read to its end.
#include "osken_fixture.h"

namespace {

using namespace osken_test;

TEST_F(OskenTest, ClaimsTheWebDavMethodsAsTheyAreSpelt) {
  for (const char* method : {"PROPFIND", "PROPPATCH", "MKCOL", "COPY", "MOVE", "LOCK", "UNLOCK", "PUT",
                             "DELETE", "SEARCH"}) {
    EXPECT_EQ(isDavMethod_(method), 1) << method;
  }
  for (const char* method : {"propfind", "PROPFINDX", "put", "GET", "POST", "OPTIONS", ""}) {
    EXPECT_EQ(isDavMethod_(method), 0) << method;
  }
  EXPECT_EQ(isDav_((root_ + "/f").c_str()), 1);
  EXPECT_EQ(isDav_(""), 0);
}

TEST_F(OskenTest, PropfindListsAFolderToDepthOne) {
  testsupport::WriteFile(root_ + "/f/\xE6\x97\xA5.txt", "jp");
  testsupport::WriteFile(root_ + "/f/\xFF<.txt", "");  // no UTF-8
  server_.headers["depth"] = "1";
  server_.body = "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>";
  ASSERT_EQ(Call("PROPFIND", "/f", root_ + "/f"), 0);
  EXPECT_EQ(server_.bodyRead, server_.body.size());
  EXPECT_EQ(Status(), "HTTP/1.1 207 Multi-Status");
  const std::string body = Body();
  EXPECT_NE(server_.sent.find("\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: Keep-Alive\r\n\r\n"),
            std::string::npos)
      << server_.sent;
  ASSERT_EQ(server_.logged.size(), 1u);
  EXPECT_EQ(server_.logged[0], std::make_pair(207, static_cast<long long>(body.size())));

  // In name order, folders with a final '/', every byte outside the plain set escaped.
  const std::vector<std::string> hrefs = {"/f/", "/f/a%20dir/", "/f/b.txt", "/f/%E6%97%A5.txt", "/f/%FF%3C.txt"};
  std::size_t at = 0;
  for (const std::string& href : hrefs) {
    const std::size_t found = body.find("<D:href>" + href + "</D:href>", at);
    EXPECT_NE(found, std::string::npos) << href << "\n" << body;
    at = found == std::string::npos ? at : found;
  }
  EXPECT_EQ(body.find("inner.txt"), std::string::npos) << "depth 1 stops at the folder's entries";
  for (const char* text : {"<D:displayname>f</D:displayname>", "<D:displayname>a dir</D:displayname>",
                           "<D:displayname>\xE6\x97\xA5.txt</D:displayname>",
                           "<D:displayname>?&lt;.txt</D:displayname>",
                           "<D:resourcetype><D:collection/></D:resourcetype>",
                           "<D:getcontentlength>5</D:getcontentlength>",
                           "<D:status>HTTP/1.1 200 OK</D:status>"}) {
    EXPECT_NE(body.find(text), std::string::npos) << text << "\n" << body;
  }
  EXPECT_EQ(body.find("<D:getcontentlength>", body.find("<D:href>/f/a%20dir/")),
            body.find("<D:getcontentlength>5<")) << "a folder has no length";
  EXPECT_NE(body.find("<D:getlastmodified>"), std::string::npos);
}

TEST_F(OskenTest, PropfindDepthsAndMissingResources) {
  server_.headers["depth"] = "0";
  ASSERT_EQ(Call("PROPFIND", "/f/", root_ + "/f/"), 0);
  EXPECT_EQ(Body().find("b.txt"), std::string::npos) << "depth 0: the folder alone";
  ASSERT_EQ(Call("PROPFIND", "/f/b.txt", root_ + "/f/b.txt"), 0);
  EXPECT_NE(Body().find("<D:href>/f/b.txt</D:href>"), std::string::npos);
  EXPECT_NE(Body().find("<D:resourcetype/>"), std::string::npos);

  EXPECT_EQ(Call("PROPFIND", "/none", root_ + "/none"), 404);
  EXPECT_EQ(server_.sent, "") << "the server answers a status the library returns";
  server_.headers["depth"] = "2";
  EXPECT_EQ(Call("PROPFIND", "/f/", root_ + "/f/"), 400);

  // No depth means infinity, which is refused with the precondition's name.
  server_.headers.erase("depth");
  ASSERT_EQ(Call("PROPFIND", "/f/", root_ + "/f/"), 0);
  EXPECT_EQ(Status(), "HTTP/1.1 403 Forbidden");
  EXPECT_NE(Body().find("<D:propfind-finite-depth/>"), std::string::npos);
}

TEST_F(OskenTest, MkcolMakesOneFolderWhereItsParentIs) {
  EXPECT_EQ(Call("MKCOL", "/f/new", root_ + "/f/new", false), 403);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/f/new"));
  ASSERT_EQ(Call("MKCOL", "/f/new/", root_ + "/f/new/"), 0);
  EXPECT_EQ(Status(), "HTTP/1.1 201 Created");
  EXPECT_NE(server_.sent.find("\r\nContent-Length: 0\r\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/f/new"));
  struct Row {
    const char* file;
    int status;
  } rows[] = {{"/f/new", 405}, {"/f/b.txt", 405}, {"/f/none/new", 409}, {"/f/b.txt/new", 409}};
  for (const Row& row : rows) EXPECT_EQ(Call("MKCOL", row.file, root_ + row.file), row.status) << row.file;
  server_.body = "<x/>";
  EXPECT_EQ(Call("MKCOL", "/f/other", root_ + "/f/other"), 415);
  EXPECT_EQ(server_.bodyRead, 4u);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/f/other"));
}

TEST_F(OskenTest, FailuresReachTheErrorLogOnlyWhileItIsOn) {
  const std::string tooLong = root_ + "/f/" + std::string(300, 'n');
  setErrorLog_(nullptr, "/logs/access.log", nullptr);
  EXPECT_EQ(Call("MKCOL", "/f/long", tooLong), 500);
  EXPECT_TRUE(server_.errors.empty());
  setErrorLog_("/logs/errors.log", "/logs/access.log", nullptr);
  EXPECT_EQ(Call("MKCOL", "/f/long", tooLong), 500);
  ASSERT_EQ(server_.errors.size(), 1u);
  EXPECT_EQ(server_.errors[0].find("Warning: WebDAV MKCOL "), 0u) << server_.errors[0];
  EXPECT_EQ(server_.errors[0].substr(server_.errors[0].size() - 2), "\r\n");
  setErrorLog_(nullptr, nullptr, nullptr);
}

TEST_F(OskenTest, CopyOfAFileAnswersCreatedThenNoContentAndKeepsOverwriteF) {
  server_.headers["destination"] = "http://h/f/copy.txt";
  server_.destinationPath = root_ + "/f/copy.txt";
  EXPECT_EQ(Call("COPY", "/f/b.txt", root_ + "/f/b.txt", false), 403);
  EXPECT_EQ(server_.destinationSeen, "") << "no write, no destination check";
  ASSERT_EQ(Call("COPY", "/f/b.txt", root_ + "/f/b.txt"), 0);
  EXPECT_EQ(Status(), "HTTP/1.1 201 Created");
  EXPECT_EQ(server_.destinationSeen, "http://h/f/copy.txt");
  EXPECT_EQ(Doc("f/copy.txt"), "12345");

  testsupport::WriteFile(root_ + "/f/b.txt", "changed");
  ASSERT_EQ(Call("COPY", "/f/b.txt", root_ + "/f/b.txt"), 0);
  EXPECT_EQ(Status(), "HTTP/1.1 204 No Content");
  EXPECT_EQ(Doc("f/copy.txt"), "changed");
  server_.headers["overwrite"] = "F";
  EXPECT_EQ(Call("COPY", "/f/b.txt", root_ + "/f/b.txt"), 412);

  struct Row {
    const char* what;
    std::map<std::string, std::string> headers;
    std::string destination;
    int status;
  };
  const std::vector<Row> rows = {
      {"onto itself", {{"destination", "/f/b.txt"}}, root_ + "/f/b.txt", 403},
      {"onto itself by another spelling", {{"destination", "/f/./b.txt"}}, root_ + "/f/./b.txt", 403},
      {"without a parent", {{"destination", "/f/none/x"}}, root_ + "/f/none/x", 409},
      {"without a destination", {}, root_ + "/f/x", 400},
      {"depth 1", {{"destination", "/f/x"}, {"depth", "1"}}, root_ + "/f/x", 400},
      {"overwrite neither T nor F", {{"destination", "/f/x"}, {"overwrite", "yes"}}, root_ + "/f/x", 400},
  };
  for (const Row& row : rows) {
    server_.headers = row.headers;
    server_.destinationPath = row.destination;
    EXPECT_EQ(Call("COPY", "/f/b.txt", root_ + "/f/b.txt"), row.status) << row.what;
  }
  EXPECT_EQ(Doc("f/b.txt"), "changed");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/f/x"));

  // A destination the server refuses: its status, nothing written.
  server_.headers = {{"destination", "/elsewhere/x"}};
  server_.destinationStatus = 502;
  EXPECT_EQ(Call("COPY", "/f/b.txt", root_ + "/f/b.txt"), 502);
  EXPECT_EQ(server_.sent, "");
  for (const auto& entry : std::filesystem::directory_iterator(root_ + "/f")) {
    EXPECT_EQ(entry.path().filename().string().find(".copy-"), std::string::npos);
  }
}

TEST_F(OskenTest, CopyOfAFolderTakesItsTreeOrItAlone) {
  ASSERT_EQ(symlink("/etc", (root_ + "/f/link").c_str()), 0);
  server_.headers = {{"destination", "/g"}};
  server_.destinationPath = root_ + "/g";
  ASSERT_EQ(Call("COPY", "/f/", root_ + "/f/"), 0);
  EXPECT_EQ(Status(), "HTTP/1.1 201 Created");
  EXPECT_EQ(Doc("g/b.txt"), "12345");
  EXPECT_EQ(Doc("g/a dir/inner.txt"), "inner");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root_ + "/g/link"))) << "links stay behind";

  // Replacing a folder replaces all of it; depth 0 makes the folder alone.
  server_.headers["depth"] = "0";
  ASSERT_EQ(Call("COPY", "/f/", root_ + "/f/"), 0);
  EXPECT_EQ(Status(), "HTTP/1.1 204 No Content");
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/g"));
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/g"));
  // Never into itself: the copy would grow without end.
  server_.headers = {{"destination", "/f/a dir/f"}};
  server_.destinationPath = root_ + "/f/a dir/f";
  EXPECT_EQ(Call("COPY", "/f", root_ + "/f"), 403);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/f/a dir/f"));
  EXPECT_EQ(Doc("f/a dir/inner.txt"), "inner");
}

// The library's file calls are the program's own, through its one system-call table: a fault
// made there reaches them. A copy that fails leaves the old file and no partial one; a folder
// that cannot be read to its end is no copy.
TEST_F(OskenTest, FileCallsAreThoseOfTheProgramsPlatformLayer) {
  using win32::sys::ScopedSysFault;
  using win32::sys::Table;
  testsupport::WriteFile(root_ + "/f/copy.txt", "old");
  server_.headers = {{"destination", "/f/copy.txt"}};
  server_.destinationPath = root_ + "/f/copy.txt";
  {
    ScopedSysFault<&Table::pwrite> diskFull(1, ENOSPC, true);
    EXPECT_EQ(Call("COPY", "/f/b.txt", root_ + "/f/b.txt"), 507);
    EXPECT_GT(diskFull.count(), 0);
  }
  EXPECT_EQ(Doc("f/copy.txt"), "old");
  for (const auto& entry : std::filesystem::directory_iterator(root_ + "/f")) {
    EXPECT_EQ(entry.path().filename().string().find(".copy-"), std::string::npos);
  }

  server_.headers = {{"destination", "/g"}};
  server_.destinationPath = root_ + "/g";
  {
    ScopedSysFault<&Table::readdir> brokenRead(1, EIO, true);
    EXPECT_EQ(Call("COPY", "/f/", root_ + "/f/"), 500);
  }
  EXPECT_FALSE(std::filesystem::exists(root_ + "/g/b.txt"));
}

TEST_F(OskenTest, WritesNeedTheWriteRealmAndBadRecordsAreRefused) {
  server_.body = "<D:lockinfo xmlns:D=\"DAV:\"/>";
  for (const char* method : {"LOCK", "PROPPATCH", "UNLOCK", "PUT", "DELETE", "MKCOL"}) {
    server_.headers = {{"content-length", "1"}};
    EXPECT_EQ(Call(method, "/f/b.txt", root_ + "/f/b.txt", false), 403) << method;
    EXPECT_EQ(server_.bodyRead, server_.body.size()) << method;
  }
  EXPECT_EQ(Doc("f/b.txt"), "12345");
  EXPECT_EQ(Call("SEARCH", "/f/b.txt", root_ + "/f/b.txt"), 501);
  EXPECT_EQ(server_.sent, "");
  osken::DavRequest old{};
  old.apiVersion = osken::kApiVersion + 1;
  osken::DavServer table = server_.Table();
  EXPECT_EQ(doDav_(&table, "PROPFIND", &old, 0), 500);
  EXPECT_EQ(doDav_(nullptr, "PROPFIND", &request_, 0), 500);
}

}  // namespace
