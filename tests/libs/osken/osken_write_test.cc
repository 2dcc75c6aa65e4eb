// The WebDAV library's bodies and writes: XML that is not well-formed refused with 400, PROPFIND
// answering what its body asks, dead properties kept beside a resource through COPY, MOVE and
// DELETE, DELETE of folders, MOVE by Destination, PUT that replaces a file only when the whole
// body is in, and no write through a symbolic link that leads out of the tree.
#include <unistd.h>

#include <cstring>

#include "osken_fixture.h"

namespace {

using namespace osken_test;
using Headers = std::map<std::string, std::string>;

constexpr char kDav[] = "xmlns:D=\"DAV:\"";

std::string PropfindOf(const std::string& inner) {
  return std::string("<?xml version=\"1.0\"?><D:propfind ") + kDav + ">" + inner + "</D:propfind>";
}

std::string PropertyUpdate(const std::string& inner) {
  return std::string("<D:propertyupdate ") + kDav + " xmlns:Z=\"http://example.com/z\">" + inner +
         "</D:propertyupdate>";
}

TEST_F(OskenTest, BodiesThatAreNoWellFormedXmlAre400) {
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"PROPFIND", "<D:propfind " + std::string(kDav) + "><D:prop>"},
      {"PROPFIND", "<D:propfind><D:allprop/></D:propfind>"},  // an undeclared prefix
      {"PROPFIND", "<D:propfind " + std::string(kDav) + "><D:prop><bar:foo xmlns:bar=\"\"/></D:prop></D:propfind>"},
      {"PROPFIND", "<!DOCTYPE d [<!ENTITY a \"aaaa\">]><D:propfind " + std::string(kDav) + "><D:allprop/></D:propfind>"},
      {"PROPFIND", "<D:other " + std::string(kDav) + "/>"},  // well-formed, but no propfind
      {"PROPFIND", "not xml at all"},
      // Well-formed, but nested deeper than a tree walked by recursion may be.
      {"PROPPATCH", "<D:propertyupdate " + std::string(kDav) + "><D:set><D:prop><Z:deep xmlns:Z=\"z\">" +
                        [] {
                          std::string s;
                          for (int i = 0; i < 100000; ++i) s += "<a>";
                          for (int i = 0; i < 100000; ++i) s += "</a>";
                          return s;
                        }() + "</Z:deep></D:prop></D:set></D:propertyupdate>"},
      {"PROPPATCH", "<D:propertyupdate " + std::string(kDav) + "><D:set>"},
      {"LOCK", "<D:lockinfo " + std::string(kDav) + "><D:lockscope><D:exclusive/></D:lockscope>"},
  };
  for (const auto& [method, body] : bodies) {
    EXPECT_EQ(Answer(method, "/f/b.txt", {{"depth", "0"}}, body), "400") << method << " " << body;
    EXPECT_EQ(server_.bodyRead, body.size());
    EXPECT_EQ(server_.sent, "");
  }
  EXPECT_EQ(Answer("PROPFIND", "/f/b.txt", {{"depth", "0"}}, "  \r\n"), "207") << "blanks are no body";
}

TEST_F(OskenTest, PropfindAnswersThePropertiesTheBodyNames) {
  struct stat st{};
  ASSERT_EQ(stat((root_ + "/f/b.txt").c_str(), &st), 0);
  char etag[64];
  std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(st.st_mtime),
                static_cast<unsigned long long>(st.st_size));

  ASSERT_EQ(Answer("PROPFIND", "/f/b.txt", {{"depth", "0"}},
                   PropfindOf("<D:prop><D:getetag/><D:getcontenttype/><D:supportedlock/>"
                              "<Z:color xmlns:Z=\"http://example.com/z\"/></D:prop>")),
            "207");
  std::string body = Body();
  const std::size_t found = body.find("200 OK");
  const std::size_t missing = body.find("404 Not Found");
  ASSERT_NE(found, std::string::npos) << body;
  ASSERT_NE(missing, std::string::npos) << body;
  const std::string quoted = std::string("&quot;") + std::string(etag).substr(1, std::strlen(etag) - 2) + "&quot;";
  EXPECT_NE(body.find("<D:getetag>" + quoted + "</D:getetag>"), std::string::npos) << body;
  EXPECT_LT(body.find("<D:getcontenttype>text/plain</D:getcontenttype>"), found) << body;
  EXPECT_LT(body.find("<D:lockentry><D:lockscope><D:exclusive/>"), found) << body;
  EXPECT_EQ(body.find("getlastmodified"), std::string::npos) << "only what was asked";
  const std::size_t color = body.find(":color xmlns:ns0=\"http://example.com/z\"/>");
  EXPECT_GT(color, found) << body;
  EXPECT_LT(color, missing) << body;

  // propname: the names alone; allprop (and no body): the values.
  ASSERT_EQ(Answer("PROPFIND", "/f/b.txt", {{"depth", "0"}}, PropfindOf("<D:propname/>")), "207");
  body = Body();
  for (const char* name : {"<D:getetag/>", "<D:creationdate/>", "<D:lockdiscovery/>", "<D:resourcetype/>"}) {
    EXPECT_NE(body.find(name), std::string::npos) << name << "\n" << body;
  }
  EXPECT_EQ(body.find(etag), std::string::npos);
  ASSERT_EQ(Answer("PROPFIND", "/f/", {{"depth", "0"}}), "207");
  body = Body();
  EXPECT_NE(body.find("<D:creationdate>"), std::string::npos) << body;
  EXPECT_NE(body.find("<D:lockdiscovery/>"), std::string::npos) << body;
  EXPECT_EQ(body.find("<D:getcontentlength>"), std::string::npos) << "a folder has no length";
}

TEST_F(OskenTest, FoldersTheWebSideDoesNotListShowOnlyThemselvesToReaders) {
  server_.listable = false;
  server_.headers = {{"depth", "1"}};
  ASSERT_EQ(Call("PROPFIND", "/f/", root_ + "/f/", false), 0);
  EXPECT_NE(Body().find("<D:href>/f/</D:href>"), std::string::npos);
  EXPECT_EQ(Body().find("b.txt"), std::string::npos) << Body();
  ASSERT_EQ(Call("PROPFIND", "/f/", root_ + "/f/", true), 0);
  EXPECT_NE(Body().find("b.txt"), std::string::npos) << "a request that may write sees all";
}

TEST_F(OskenTest, DeadPropertiesLiveBesideTheResourceAndGoWithIt) {
  const std::string set = PropertyUpdate(
      "<D:set><D:prop><Z:color>blue\n&amp; <Z:b>bold</Z:b></Z:color><Z:size>9</Z:size>"
      "<Z:title xml:lang=\"en\" Z:kind=\"short\">T</Z:title></D:prop></D:set>"
      "<D:remove><D:prop><Z:size/></D:prop></D:remove>");
  ASSERT_EQ(Answer("PROPPATCH", "/f/b.txt", {}, set), "207");
  EXPECT_NE(Body().find("200 OK"), std::string::npos) << Body();
  EXPECT_TRUE(std::filesystem::exists(root_ + "/f/.osken-props/b.txt"));
  const std::string ask = PropfindOf("<D:prop><Z:color xmlns:Z=\"http://example.com/z\"/>"
                                     "<Z:size xmlns:Z=\"http://example.com/z\"/></D:prop>");
  auto colorOf = [&](const std::string& url) {
    EXPECT_EQ(Answer("PROPFIND", url, {{"depth", "0"}}, ask), "207") << url;
    const std::string body = Body();
    const std::size_t start = body.find(":color ");
    return start == std::string::npos ? std::string() : body.substr(start, body.find("</ns0:color>") - start);
  };
  EXPECT_EQ(colorOf("/f/b.txt"),
            ":color xmlns:ns0=\"http://example.com/z\">blue\n&amp; <ns1:b xmlns:ns1=\"http://example.com/z\">bold</ns1:b>");
  EXPECT_EQ(Answer("PROPFIND", "/f/b.txt", {{"depth", "0"}}, PropfindOf("<D:allprop/>")), "207");
  EXPECT_NE(Body().find("<ns0:title xmlns:ns0=\"http://example.com/z\" xml:lang=\"en\" xmlns:a0_0=\"http://example.com/z\" "
                        "a0_0:kind=\"short\">T</ns0:title>"),
            std::string::npos)
      << Body();
  colorOf("/f/b.txt");
  EXPECT_NE(Body().find("<ns0:size xmlns:ns0=\"http://example.com/z\"/></D:prop><D:status>HTTP/1.1 404"),
            std::string::npos)
      << "removed in the same request: " << Body();

  // A live property cannot be set: nothing changes, the others fail with it.
  ASSERT_EQ(Answer("PROPPATCH", "/f/b.txt", {},
                   PropertyUpdate("<D:set><D:prop><Z:color>red</Z:color><D:getetag>x</D:getetag></D:prop></D:set>")),
            "207");
  EXPECT_NE(Body().find("<ns0:getetag xmlns:ns0=\"DAV:\"/></D:prop><D:status>HTTP/1.1 403"), std::string::npos)
      << Body();
  EXPECT_NE(Body().find("424 Failed Dependency"), std::string::npos) << Body();
  EXPECT_NE(colorOf("/f/b.txt").find("blue"), std::string::npos);

  // The store is no resource: PROPFIND leaves it out, no method reaches it.
  ASSERT_EQ(Answer("PROPFIND", "/f/", {{"depth", "1"}}), "207");
  EXPECT_EQ(Body().find("osken-props"), std::string::npos) << Body();
  EXPECT_EQ(Answer("PUT", "/f/.osken-props/b.txt", {}, "x"), "404");
  EXPECT_EQ(Answer("PROPFIND", "/f/.osken-props/", {{"depth", "1"}}), "404");

  server_.destinationPath = root_ + "/f/copy.txt";
  EXPECT_EQ(Answer("COPY", "/f/b.txt", {{"destination", "/f/copy.txt"}}), "201");
  EXPECT_NE(colorOf("/f/copy.txt").find("blue"), std::string::npos);
  server_.destinationPath = root_ + "/f/a dir/moved.txt";
  EXPECT_EQ(Answer("MOVE", "/f/copy.txt", {{"destination", "/f/a dir/moved.txt"}}), "201");
  EXPECT_NE(colorOf("/f/a dir/moved.txt").find("blue"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/f/.osken-props/copy.txt"));
  // A folder moved whole keeps its entries' properties.
  server_.destinationPath = root_ + "/g";
  EXPECT_EQ(Answer("MOVE", "/f/a dir", {{"destination", "/g"}}), "201");
  EXPECT_NE(colorOf("/g/moved.txt").find("blue"), std::string::npos);
  EXPECT_EQ(Answer("DELETE", "/f/b.txt"), "204");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/f/.osken-props/b.txt"));
}

TEST_F(OskenTest, DeleteRemovesAFolderWithEverythingInIt) {
  const std::string outside = Path("outside");
  std::filesystem::create_directories(outside);
  testsupport::WriteFile(outside + "/keep.txt", "keep");
  ASSERT_EQ(symlink(outside.c_str(), (root_ + "/f/a dir/link").c_str()), 0);
  EXPECT_EQ(Answer("DELETE", "/f/"), "204");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/f"));
  EXPECT_EQ(testsupport::ReadFile(outside + "/keep.txt"), "keep") << "a link is removed, not followed";
  EXPECT_EQ(Answer("DELETE", "/f/"), "404");
  EXPECT_EQ(Answer("DELETE", "/"), "403");

  // A member that cannot be removed stays, named in a multistatus, and so does its folder.
  std::filesystem::create_directories(root_ + "/h/sub");
  testsupport::WriteFile(root_ + "/h/sub/stuck.txt", "x");
  {
    using win32::sys::ScopedSysFault;
    ScopedSysFault<&win32::sys::Table::unlink> busy(1, EBUSY);
    ASSERT_EQ(Answer("DELETE", "/h"), "207");
  }
  EXPECT_NE(Body().find("<D:href>/h/sub/stuck.txt</D:href><D:status>HTTP/1.1 500"), std::string::npos) << Body();
  EXPECT_EQ(Body().find("<D:href>/h/</D:href>"), std::string::npos) << Body();
  EXPECT_TRUE(std::filesystem::exists(root_ + "/h/sub/stuck.txt"));
}

// The server's logs may lie in the tree: no folder's copy, move or removal takes them.
TEST_F(OskenTest, FolderWritesLeaveTheServersOwnFiles) {
  testsupport::WriteFile(root_ + "/f/a dir/own.log", "Authorization: secret");
  server_.destinationPath = root_ + "/copied";
  EXPECT_EQ(Answer("COPY", "/f", {{"destination", "/copied"}}), "201");
  EXPECT_EQ(Doc("copied/a dir/inner.txt"), "inner");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/copied/a dir/own.log"));
  server_.destinationPath = root_ + "/moved";
  EXPECT_EQ(Answer("MOVE", "/f", {{"destination", "/moved"}}), "403");
  server_.destinationPath = root_ + "/f";
  EXPECT_EQ(Answer("MOVE", "/copied", {{"destination", "/f"}}), "403") << "nor replaces a folder that holds them";
  EXPECT_EQ(Answer("DELETE", "/f"), "207");
  EXPECT_NE(Body().find("<D:href>/f/a%20dir/own.log</D:href><D:status>HTTP/1.1 403"), std::string::npos) << Body();
  EXPECT_EQ(Doc("f/a dir/own.log"), "Authorization: secret");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/f/b.txt"));
}

// The folder a URL maps under is never removed, replaced or moved, nor given properties (they
// would lie beside it, outside the tree).
TEST_F(OskenTest, TheMappedRootStays) {
  server_.destinationPath = root_ + "/";
  for (const char* method : {"COPY", "MOVE"}) {
    EXPECT_EQ(Answer(method, "/f/b.txt", {{"destination", "/"}}), "403") << method;
  }
  server_.root = root_ + "/f";  // "/f" maps under www/f, as an alias's folder does
  EXPECT_EQ(Answer("DELETE", "/f"), "403");
  server_.destinationPath = root_ + "/f";
  EXPECT_EQ(Answer("COPY", "/f/a dir", {{"destination", "/f"}}), "403");
  server_.destinationPath = root_ + "/g";
  EXPECT_EQ(Answer("MOVE", "/f", {{"destination", "/g"}}), "403");
  EXPECT_EQ(Answer("PROPPATCH", "/f", {},
                   PropertyUpdate("<D:set><D:prop><Z:a>1</Z:a></D:prop></D:set>")),
            "403");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/.osken-props"));
  EXPECT_EQ(Doc("f/b.txt"), "12345");
  EXPECT_EQ(Doc("f/a dir/inner.txt"), "inner");
}

TEST_F(OskenTest, MoveTakesTheDestinationHeader) {
  server_.destinationPath = root_ + "/f/moved.txt";
  EXPECT_EQ(Answer("MOVE", "/f/b.txt", {{"destination", "/f/moved.txt"}}), "201");
  EXPECT_EQ(Doc("f/moved.txt"), "12345");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/f/b.txt"));
  testsupport::WriteFile(root_ + "/f/other.txt", "other");
  EXPECT_EQ(Answer("MOVE", "/f/other.txt", {{"destination", "/f/moved.txt"}, {"overwrite", "F"}}), "412");
  EXPECT_EQ(Answer("MOVE", "/f/other.txt", {{"destination", "/f/moved.txt"}}), "204");
  EXPECT_EQ(Doc("f/moved.txt"), "other");
  server_.destinationPath = root_ + "/f/a dir/f";
  EXPECT_EQ(Answer("MOVE", "/f", {{"destination", "/f/a dir/f"}}), "403") << "never into itself";
  server_.destinationPath = root_ + "/g";
  EXPECT_EQ(Answer("MOVE", "/f", {{"destination", "/g"}, {"depth", "0"}}), "400");
  EXPECT_EQ(Answer("MOVE", "/f", {{"destination", "/g"}}), "201");
  EXPECT_EQ(Doc("g/a dir/inner.txt"), "inner");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/f"));
}

TEST_F(OskenTest, PutReplacesAFileOnlyWithTheWholeBody) {
  EXPECT_EQ(Answer("PUT", "/f/new.txt", {}, "new body"), "201");
  EXPECT_EQ(Doc("f/new.txt"), "new body");
  EXPECT_EQ(Answer("PUT", "/f/new.txt", {}, ""), "204");
  EXPECT_EQ(Doc("f/new.txt"), "");
  EXPECT_EQ(Answer("PUT", "/f/a dir", {}, "x"), "405");
  EXPECT_EQ(Answer("PUT", "/f/none/x.txt", {}, "x"), "409");
  // The body ends before its length: the old file stays, no part of the new one is left.
  length_ = 100;
  EXPECT_EQ(Answer("PUT", "/f/b.txt", {}, "only a part"), "400");
  length_ = -1;
  EXPECT_EQ(Doc("f/b.txt"), "12345");
  for (const auto& entry : std::filesystem::directory_iterator(root_ + "/f")) {
    EXPECT_EQ(entry.path().filename().string().find(".put-"), std::string::npos);
  }
}

TEST_F(OskenTest, NoWriteLeavesTheTreeThroughASymbolicLink) {
  const std::string outside = Path("outside");
  std::filesystem::create_directories(outside + "/sub");
  testsupport::WriteFile(outside + "/file.txt", "outside");
  ASSERT_EQ(symlink(outside.c_str(), (root_ + "/f/out").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/file.txt").c_str(), (root_ + "/f/outfile.txt").c_str()), 0);
  server_.destinationPath = root_ + "/f/out/copied.txt";
  const std::vector<std::tuple<std::string, std::string, Headers, std::string>> writes = {
      {"PUT", "/f/out/new.txt", {}, "x"},
      {"PUT", "/f/out/file.txt", {}, "x"},
      {"PUT", "/f/outfile.txt", {}, "x"},
      {"MKCOL", "/f/out/made", {}, ""},
      {"DELETE", "/f/out/file.txt", {}, ""},
      {"DELETE", "/f/out/sub", {}, ""},
      {"PROPPATCH", "/f/out/file.txt", {}, PropertyUpdate("<D:set><D:prop><Z:a>1</Z:a></D:prop></D:set>")},
      {"COPY", "/f/b.txt", {{"destination", "/f/out/copied.txt"}}, ""},
      {"MOVE", "/f/b.txt", {{"destination", "/f/out/copied.txt"}}, ""},
      {"MOVE", "/f/out/file.txt", {{"destination", "/f/taken.txt"}}, ""},
      {"LOCK", "/f/out/locked.txt", {},
       "<D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype></D:lockinfo>"},
  };
  for (const auto& [method, url, headers, body] : writes) {
    if (method == "MOVE" && url == "/f/out/file.txt") server_.destinationPath = root_ + "/f/taken.txt";
    EXPECT_EQ(Answer(method, url, headers, body), "403") << method << " " << url;
  }
  EXPECT_EQ(testsupport::ReadFile(outside + "/file.txt"), "outside");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(outside)) names.push_back(entry.path().filename());
  EXPECT_EQ(names.size(), 2u) << "nothing new outside";
  EXPECT_TRUE(std::filesystem::exists(outside + "/sub"));
  EXPECT_TRUE(std::filesystem::exists(root_ + "/f/b.txt"));
  // Reads follow links as the web side does; the link itself may go.
  EXPECT_EQ(Answer("PROPFIND", "/f/out/", {{"depth", "1"}}), "207");
  EXPECT_NE(Body().find("file.txt"), std::string::npos);
  EXPECT_EQ(Answer("DELETE", "/f/out"), "204");
  EXPECT_EQ(testsupport::ReadFile(outside + "/file.txt"), "outside");
  // A URL that maps nothing is never written.
  server_.root.clear();
  EXPECT_EQ(Answer("PUT", "/f/c.txt", {}, "x"), "403");
}

}  // namespace
