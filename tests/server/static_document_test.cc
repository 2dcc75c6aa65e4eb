// Static documents end to end, through the running server on loopback: the exact header bytes of
// plain answers by client version and keep-alive (and HEAD without a body on a kept-alive
// connection), the conditional headers, byte ranges (single, multipart, refused, beyond 4 GiB),
// gzip encoding read back by curl, and the content-type rules.
#include "plain_server.h"
#include "server/static_document.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http_text/http_date.h"
#include "platform/registry/registry.h"
#include "platform/win32/runtime_dir.h"
#include "http_answer.h"
#include "raw_peer.h"
#include "sandbox.h"
#include "server/client_connection.h"
#include "server/content_producers.h"
#include "server/error_response.h"
#include "server/request.h"
#include "server_fixture.h"

namespace servertest {
namespace {

// 2001-09-09 01:46:40 GMT: the modification time of every document.
constexpr std::int64_t kModified = 1000000000;
constexpr std::string_view kModifiedText = "Sun, 09 Sep 2001 01:46:40 GMT";  // as long as any date
// Shorter than a real date: 6 characters against 29. Tests that read an exact number of bytes take
// the masked size and add 23 to get the size on the wire.
constexpr std::string_view kMaskedDate = "<date>";
// The tag is the modification time and the size, both in hex and joined by a dash: 1000000000 is
// 3b9aca00 and 1000 is 3e8. Changing kModified or the length of page.txt means changing this text
// too.
constexpr char kPageTag[] = "\"3b9aca00-3e8\"";  // page.txt: that time and 1000 bytes

// 100 records of 10 bytes that name their own offset ("R000......"), so a wrong range shows.
std::string Records(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char record[24];
    // One letter, three digits, five dashes and a line feed make 10 bytes, so record 29 starts at
    // offset 290. This holds for counts up to 1000; a fourth digit would make the records 11 bytes
    // long.
    std::snprintf(record, sizeof record, "R%03d-----\n", i);
    text += record;
  }
  return text;
}

// Sets a file's time from seconds since 1970. last_write_time takes the file clock, whose epoch
// may differ from the system clock's, hence the conversion.
void SetModified(const std::string& path, std::int64_t time) {
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(
                                             std::chrono::sys_seconds(std::chrono::seconds(time))));
}

// The answer's header block with the value of Date replaced by "<date>".
std::string MaskedHeader(const std::string& answer) {
  // The 4 keeps the blank line in the result. Without a blank line npos + 4 wraps round to 3, so
  // three characters come back and the comparison fails with a readable difference.
  std::string header = answer.substr(0, answer.find("\r\n\r\n") + 4);
  const std::size_t at = header.find("\r\nDate: ");
  if (at != std::string::npos) {
    // Skips the 8 characters of CR LF and "Date: ", so that just the value up to the next CR LF is
    // replaced. Searching with the CR LF in front keeps the match at the start of a header line.
    const std::size_t from = at + 8;
    header.replace(from, header.find("\r\n", from) - from, kMaskedDate);
  }
  return header;
}

// The header of a 200 for page.txt, the Connection line before the blank line.
std::string PlainHeader(const std::string& connection, const std::string& type = "text/plain",
                        const std::string& status = "HTTP/1.1 200 Document follows") {
  // The connection text brings its own CR LF, and an empty one leaves no Connection line at all.
  // Length and tag are fixed, so this fits a document of 1000 bytes with the common modification
  // time.
  return status + "\r\nMIME-Version: 1.0\r\nServer: VondrelWeb/1.42m\r\nDate: <date>\r\n" +
         "Content-Type: " + type +
         "\r\nAccept-Ranges: bytes\r\nContent-Length: 1000\r\nETag: " + kPageTag +
         "\r\nLast-Modified: " + std::string(kModifiedText) + "\r\n" + connection + "\r\n";
}

// Fixture for documents served from a fresh "www" folder: each test adds files with Document,
// starts the server with the settings it needs through Restart(Plain(...)), and then reads raw
// answers or lets curl fetch them. Files and settings are put in place around port_ and root_,
// which the base classes hold.
class StaticDocumentTest : public ServerTest, public testsupport::PlainServer {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    port_ = FreePort();
    root_ = Path("www");
    httpVersion_ = 101;
    fixture_ = [](shell::Settings& s) { s.IndexDefault = "index.html"; };
    // The folder has to be there before Document writes page.txt into it.
    std::filesystem::create_directories(root_);
    page_ = Records(100);
    Document("page.txt", page_);
    // The system's file classes are read from this file during the test. ContentTypeRules rewrites
    // it under a running server to see the change taken up.
    testsupport::WriteFile(Path("mime.types"), "text/css css\nimage/png png\n");
    registry::SetMimeTypesPathForTest(Path("mime.types"));
  }
  void TearDown() override {
    // Takes back the path set in SetUp, so that a later test in the same process does not look for
    // this test's file.
    registry::SetMimeTypesPathForTest("");
    ServerTest::TearDown();
  }
  // The time is set after the bytes are written, since writing would move it to the present and
  // break the expected ETag and Last-Modified.
  void Document(const std::string& name, const std::string& bytes) {
    testsupport::WriteFile(root_ + "/" + name, bytes);
    SetModified(root_ + "/" + name, kModified);
  }
  std::string Exchange(const std::string& request) { return ExchangeWith(port_, request); }
  // Asks as a 1.0 client without keep-alive, so the server closes after the answer and the end of
  // the body needs no length. Each line in headers must end in CR LF, because just the blank line
  // is added here.
  std::string Get(const std::string& url, const std::string& headers = "") {
    return Exchange("GET " + url + " HTTP/1.0\r\n" + headers + "\r\n");
  }
  // Runs curl with `arguments`; its exit status.
  static int Curl(const std::string& arguments) {
    // The arguments pass through the shell, so values with spaces need their own quotes. The time
    // limit of 10 seconds keeps a hanging answer from blocking the test. Callers compare the
    // result with 0 alone.
    return std::system(("curl -s -m 10 " + arguments + " 2>/dev/null").c_str());
  }

  // The bytes of page.txt, kept to compare whole bodies and to cut out the expected ranges.
  std::string page_;
};

// Sends the same request in four forms of version and Connection header and compares the full
// header block. Where the connection stays open, HEAD and GET share it, so a stray byte after
// either answer shows up.
TEST_F(StaticDocumentTest, PlainAnswerHeadersByVersionAndKeepAliveAndHeadHasNoBody) {
  struct Case {
    const char* name;
    std::string request;     // headers of a request for /page.txt after the method and URL
    std::string connection;  // the answer's Connection line
    bool keptAlive;
  };
  const std::vector<Case> cases = {
      {"1.1 keep-alive", " HTTP/1.1\r\nHost: h\r\n\r\n", "", true},
      {"1.0 keep-alive", " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       "Connection: Keep-Alive\r\n", true},
      {"1.0 close", " HTTP/1.0\r\n\r\n", "Connection: close\r\n", false},
      {"1.1 close", " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", "Connection: close\r\n",
       false},
  };
  RunServer([&](Session& session) {
    session.Restart(Plain());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string header = PlainHeader(c.connection);
      // The expected header holds the 6-character mask where the wire has a 29-character date.
      // Receive needs the true size, or it would stop inside the header or run into its time
      // limit.
      const std::size_t headerSize = header.size() - kMaskedDate.size() + kModifiedText.size();
      RawClient client(port_);
      if (c.keptAlive) {
        // HEAD first: its answer must end at the blank line, or the GET's answer would be misread.
        ASSERT_TRUE(client.Send("HEAD /page.txt" + c.request));
        const std::string head = client.Receive(headerSize, 3000);
        EXPECT_EQ(MaskedHeader(head), header);
        EXPECT_EQ(BodyOf(head), "");
      }
      ASSERT_TRUE(client.Send("GET /page.txt" + c.request));
      const std::string answer = client.Receive(headerSize + page_.size(), 3000);
      EXPECT_EQ(MaskedHeader(answer), header);
      EXPECT_EQ(BodyOf(answer), page_);
      std::string rest;
      if (c.keptAlive) {
        // Asks for one byte more than the answer has; getting none shows that the body ended where
        // Content-Length said.
        EXPECT_EQ(client.Receive(1, 200), "") << "nothing after the body";
      } else {
        EXPECT_TRUE(client.ReadUntilClosed(&rest, 3000));
        EXPECT_EQ(rest, "");
      }
    }
  });
}

// There is no plain doc.html, just two language variants. English has the default quality of 1
// against 0.5 for Japanese, so doc.html.en is chosen, and although gzip is switched on and
// accepted the answer carries no Content-Encoding.
TEST_F(StaticDocumentTest, VariantAnswerNamesWhatVariedAndIsNeverEncoded) {
  Document("doc.html.ja", "nihongo");
  Document("doc.html.en", "english");
  RunServer([&](Session& session) {
    session.Restart(Plain([](shell::Settings& s) {
      s.NegotiationUse = 1;
      s.GZipEncoding = 1;
    }));
    const std::string answer =
        Get("/doc.html", "Accept-Language: en, ja;q=0.5\r\nAccept-Encoding: gzip\r\n");
    // Both variants are 7 bytes long, so length and tag cannot tell them apart; Content-Location,
    // Content-Language and the body do. The space after Accept-Language in the Vary line is part
    // of the expected bytes.
    EXPECT_EQ(MaskedHeader(answer),
              "HTTP/1.1 200 Document follows\r\nMIME-Version: 1.0\r\nServer: VondrelWeb/1.42m\r\n"
              "Date: <date>\r\nContent-Type: text/html\r\nAccept-Ranges: bytes\r\n"
              "Content-Length: 7\r\nETag: \"3b9aca00-7\"\r\nVary: Accept-Language \r\n"
              "Content-Location: /doc.html.en\r\nContent-Language: en\r\nLast-Modified: " +
                  std::string(kModifiedText) + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(BodyOf(answer), "english");
  });
}

// Each case asks for page.txt with one set of conditional headers and checks the status line, then
// the body that belongs to that status. Several cases combine headers to pin down which one
// decides.
TEST_F(StaticDocumentTest, ConditionalHeadersInTheirOrder) {
  const std::string modified(kModifiedText);
  // One second earlier is the smallest step an HTTP date can express, so these cases test the
  // exact border between modified and not modified.
  const std::string before = http_text::FormatHeaderDate(kModified - 1);
  struct Case {
    std::string headers;
    std::string status;
    bool body;           // the whole page follows
    std::string detail;  // a text of a 412 page
  };
  // The whole status line is compared, padding included: the 200, 206 and 304 phrases are filled
  // up to 16 characters. Number and phrase do not go together in every case: a 304 from
  // If-None-Match alone keeps "Document follows", and a tag that does not match turns the number
  // back to 200 beside "Not Modified".
  const std::vector<Case> cases = {
      {"If-Modified-Since: " + modified + "\r\n", "HTTP/1.1 304 Not Modified    ", false, ""},
      {"If-Modified-Since: " + before + "\r\n", "HTTP/1.1 200 Document follows", true, ""},
      {"If-None-Match: *\r\n", "HTTP/1.1 304 Document follows", false, ""},
      {"If-None-Match: \"x\", " + std::string(kPageTag) + "\r\n", "HTTP/1.1 304 Document follows",
       false, ""},
      {"If-None-Match: \"other\"\r\nIf-Modified-Since: " + modified + "\r\n",
       "HTTP/1.1 200 Not Modified    ", true, ""},
      // A file modified after If-Modified-Since is sent even when If-None-Match matches.
      {"If-None-Match: *\r\nIf-Modified-Since: " + before + "\r\n", "HTTP/1.1 200 Document follows",
       true, ""},
      {"If-Match: \"other\"\r\n", "HTTP/1.1 412 Precondition Failed", false, "(If-Match)"},
      {"If-Match: " + std::string(kPageTag) + "\r\n", "HTTP/1.1 200 Document follows", true, ""},
      {"If-Match: *\r\n", "HTTP/1.1 200 Document follows", true, ""},
      {"If-Unmodified-Since: " + before + "\r\n", "HTTP/1.1 412 Precondition Failed", false,
       "(If-Unmodified-Since)"},
      {"If-Unmodified-Since: " + modified + "\r\n", "HTTP/1.1 200 Document follows", true, ""},
      // If-Unmodified-Since counts only without If-Modified-Since.
      {"If-Unmodified-Since: " + before + "\r\nIf-Modified-Since: " + before + "\r\n",
       "HTTP/1.1 200 Document follows", true, ""},
      // If-Range: a weak tag, another tag or an older date give the whole page.
      {"Range: bytes=0-99\r\nIf-Range: W/" + std::string(kPageTag) + "\r\n",
       "HTTP/1.1 200 Document follows", true, ""},
      {"Range: bytes=0-99\r\nIf-Range: \"other\"\r\n", "HTTP/1.1 200 Document follows", true, ""},
      {"Range: bytes=0-99\r\nIf-Range: " + before + "\r\n", "HTTP/1.1 200 Document follows", true,
       ""},
      {"Range: bytes=0-99\r\nIf-Range: " + modified + "\r\n", "HTTP/1.1 206 Partial Content ",
       false, ""},
      {"Range: bytes=0-99\r\nIf-Range: " + std::string(kPageTag) + "\r\n",
       "HTTP/1.1 206 Partial Content ", false, ""},
      // A range replaces the 304, and If-None-Match does not stop it.
      {"Range: bytes=0-99\r\nIf-Modified-Since: " + modified + "\r\nIf-None-Match: *\r\n",
       "HTTP/1.1 206 Partial Content ", false, ""},
  };
  RunServer([&](Session& session) {
    session.Restart(Plain());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.headers);
      const std::string answer = Get("/page.txt", c.headers);
      EXPECT_EQ(StatusLine(answer), c.status);
      std::string body = BodyOf(answer);
      // The flag comes first because a 200 must bring the full page. Otherwise the status decides:
      // nothing for 304, the first 100 bytes for 206, since the ranges in the table are all 0-99,
      // and for 412 an error page naming the header that failed.
      if (c.body) {
        EXPECT_EQ(body, page_);
      } else if (c.status.find(" 304 ") != std::string::npos) {
        EXPECT_EQ(body, "");
      } else if (c.status.find(" 206 ") != std::string::npos) {
        EXPECT_EQ(body, page_.substr(0, 100));
      } else {
        EXPECT_NE(body.find(c.detail), std::string::npos) << answer;
      }
    }
  });
}

// Goes from one range to several, then to ranges that are ignored, and last to a file larger than
// 32 bits can count. The record numbers in page.txt make a shifted range visible in the failure
// message.
TEST_F(StaticDocumentTest, ByteRanges) {
  const std::string huge = root_ + "/huge.bin";
  RunServer([&](Session& session) {
    // Pieces smaller than the page: ranges are read from the file through the transfer buffer.
    session.Restart(Plain([](shell::Settings& s) { s.MaxRateSize = 256; }));
    {
      RawClient client(port_);
      ASSERT_TRUE(client.Send("GET /page.txt HTTP/1.1\r\nHost: h\r\nRange: bytes=0-99\r\n\r\n"));
      std::string answer;
      EXPECT_TRUE(client.ReadUntilClosed(&answer, 3000)) << "a 206 ends the connection";
      // Both ends of a range count, so 0-99 is 100 bytes and Content-Length gives the size of the
      // part, while the total of 1000 stands after the slash. The ETag is still that of the whole
      // file.
      EXPECT_EQ(MaskedHeader(answer),
                "HTTP/1.1 206 Partial Content \r\nMIME-Version: 1.0\r\nServer: VondrelWeb/1.42m\r\n"
                "Date: <date>\r\nContent-Type: text/plain\r\nContent-Range: bytes 0-99/1000\r\n"
                "Content-Length: 100\r\nETag: " +
                    std::string(kPageTag) + "\r\nLast-Modified: " + std::string(kModifiedText) +
                    "\r\nConnection: close\r\n\r\n");
      EXPECT_EQ(BodyOf(answer), page_.substr(0, 100));
    }
    // Three spellings of the same half: the last 500 bytes, everything from offset 500, and an end
    // past the file, which is cut back to 999.
    for (std::string range : {"bytes=-500", "bytes=500-", "bytes=500-5000"}) {
      const std::string answer = Get("/page.txt", "Range: " + range + "\r\n");
      EXPECT_EQ(HeaderOf(answer, "Content-Range"), "bytes 500-999/1000") << range;
      EXPECT_EQ(BodyOf(answer), page_.substr(500)) << range;
    }
    {
      const std::string answer = Get("/page.txt", "Range: bytes=0-9, 290-309\r\n");
      EXPECT_EQ(StatusLine(answer), "HTTP/1.1 206 Partial Content ");
      // Several ranges come without a length, so the closing boundary and the end of the
      // connection mark the end of the body.
      EXPECT_EQ(HeaderOf(answer, "Content-Length"), "");
      const std::string type = HeaderOf(answer, "Content-Type");
      const std::string prefix = "multipart/x-byteranges; boundary=";
      ASSERT_EQ(type.substr(0, prefix.size()), prefix);
      // The boundary differs from answer to answer, so it is taken from the header and then used
      // to build the expected body. The second range, 290-309, covers records 29 and 30 exactly.
      const std::string boundary = type.substr(prefix.size());
      EXPECT_EQ(boundary.find_first_not_of("0123456789"), std::string::npos) << boundary;
      EXPECT_EQ(BodyOf(answer),
                "--" + boundary +
                    "\r\nContent-Type: text/plain\r\nContent-Range: bytes 0-9/1000\r\n\r\n" +
                    page_.substr(0, 10) + "\r\n--" + boundary +
                    "\r\nContent-Type: text/plain\r\nContent-Range: bytes 290-309/1000\r\n\r\n" +
                    page_.substr(290, 20) + "\r\n--" + boundary + "--\r\n");
    }
    // Ranges that cannot be served give the whole page with a 200.
    for (std::string range : {"bytes=2000-", "bytes=5-3", "bytes=0-9,5-15", "bytes"}) {
      // In turn: a start past the end of the file, an end before the start, two ranges that
      // overlap at 5-9, and a header with no range in it.
      const std::string answer = Get("/page.txt", "Range: " + range + "\r\n");
      EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 Document follows") << range;
      EXPECT_EQ(BodyOf(answer), page_) << range;
    }
    // Beyond 4 GiB: sizes, tags and offsets keep all their bits (a sparse file).
    testsupport::WriteFile(huge, "");
    // The size is 4294967303, or 100000007 in hex; cut to 32 bits it would be 7. The time is set
    // after this call, because resizing changes it.
    std::filesystem::resize_file(huge, (std::uintmax_t{1} << 32) + 7);
    SetModified(huge, kModified);
    // HEAD shows the size and tag without moving 4 GiB over the loopback.
    const std::string head = Exchange("HEAD /huge.bin HTTP/1.0\r\n\r\n");
    EXPECT_EQ(HeaderOf(head, "Content-Length"), "4294967303");
    EXPECT_EQ(HeaderOf(head, "ETag"), "\"3b9aca00-100000007\"");
    EXPECT_EQ(BodyOf(head), "");
    // The last three bytes start at 4294967303 - 3 = 4294967300, beyond what 32 bits hold. They
    // read as zeros because the file was extended without being written.
    const std::string tail = Get("/huge.bin", "Range: bytes=-3\r\n");
    EXPECT_EQ(HeaderOf(tail, "Content-Range"), "bytes 4294967300-4294967302/4294967303");
    EXPECT_EQ(BodyOf(tail), std::string(3, '\0'));
  });
}

TEST_F(StaticDocumentTest, GzipEncodingReadsBackAndLeavesNoTemporaryFile) {
  // The 4000 lines come to 138890 bytes, which is seventeen pieces at the 8192 set below, the last
  // one partly filled.
  std::string text;
  for (int i = 0; i < 4000; ++i)
    text += "line " + std::to_string(i) + " of a text worth encoding\n";
  Document("big.txt", text);  // several pieces of MaxRateSize
  Document("pic.gif", "GIF89a not really");
  const std::string url = "http://127.0.0.1:" + std::to_string(port_);
  RunServer([&](Session& session) {
    session.Restart(Plain([](shell::Settings& s) {
      s.GZipEncoding = 1;
      s.MaxRateSize = 8192;
    }));
    struct Case {
      const char* name;
      std::string options;
      std::string framing;  // the header line that frames the encoded body
    };
    // A 1.1 client gets the encoded body in chunks. A 1.0 client cannot read chunks, so the close
    // marks the end of the body even though it asked for keep-alive.
    for (const Case& c :
         {Case{"1.1", "", "Transfer-Encoding: chunked"},
          Case{"1.0 keep-alive", "--http1.0 -H 'Connection: keep-alive'", "Connection: close"}}) {
      SCOPED_TRACE(c.name);
      // Removes the result of the round before, so an old file cannot pass for a new download.
      std::filesystem::remove(Path("got.txt"));
      // With --compressed curl sends Accept-Encoding and decodes the body itself, so got.txt can
      // be compared with the plain text. The -D file keeps the headers as they were received.
      ASSERT_EQ(Curl("--compressed " + c.options + " -D " + Path("head.txt") + " -o " +
                     Path("got.txt") + " " + url + "/big.txt"),
                0);
      const std::string head = testsupport::ReadFile(Path("head.txt"));
      EXPECT_NE(head.find("\r\nContent-Encoding: gzip\r\n"), std::string::npos) << head;
      EXPECT_NE(head.find("\r\nVary: Accept-Encoding\r\n"), std::string::npos) << head;
      EXPECT_NE(head.find("\r\n" + c.framing + "\r\n"), std::string::npos) << head;
      // These describe the plain file, its size, tag, ranges and date, and none of them may stand
      // beside an encoded body.
      for (const char* absent : {"Content-Length", "ETag", "Accept-Ranges", "Last-Modified"}) {
        EXPECT_EQ(head.find(absent), std::string::npos) << absent;
      }
      EXPECT_TRUE(testsupport::ReadFile(Path("got.txt")) == text) << "decoded body differs";
    }
    {
      // The temporary folder removed under the running server is made again for the copy.
      const std::optional<std::string> folder = win32::PrivateTempDirectory();
      ASSERT_TRUE(folder);
      std::filesystem::remove_all(*folder);
      std::filesystem::remove(Path("got.txt"));
      ASSERT_EQ(Curl("--compressed -o " + Path("got.txt") + " " + url + "/big.txt"), 0);
      EXPECT_TRUE(testsupport::ReadFile(Path("got.txt")) == text) << "decoded body differs";
    }
    {
      // HEAD of an encoded answer on a kept-alive connection: no last chunk before the next answer.
      RawClient client(port_);
      // Both requests leave in one send. The second answer must begin right after the blank line
      // of the first; a stray "0" chunk would stand where its status line is expected.
      ASSERT_TRUE(
          client.Send("HEAD /big.txt HTTP/1.1\r\nHost: h\r\nAccept-Encoding: gzip\r\n\r\n"
                      "GET /page.txt HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
      std::string both;
      EXPECT_TRUE(client.ReadUntilClosed(&both, 5000));
      const std::size_t end = both.find("\r\n\r\n") + 4;
      EXPECT_NE(both.substr(0, end).find("Transfer-Encoding: chunked"), std::string::npos) << both;
      EXPECT_EQ(StatusLine(both.substr(end)), "HTTP/1.1 200 Document follows") << both;
    }
    // Not encoded: an image for a kept-alive 1.0 client, any range, a q value after gzip.
    const std::string image = Exchange(
        "GET /pic.gif HTTP/1.0\r\nConnection: keep-alive\r\nAccept-Encoding: gzip\r\n\r\n");
    // The same kind of client got big.txt encoded above, so here the type of the document makes
    // the difference.
    EXPECT_EQ(HeaderOf(image, "Content-Encoding"), "");
    EXPECT_EQ(BodyOf(image), "GIF89a not really");
    const std::string range = Get("/big.txt", "Accept-Encoding: gzip\r\nRange: bytes=0-9\r\n");
    EXPECT_EQ(HeaderOf(range, "Content-Encoding"), "");
    EXPECT_EQ(BodyOf(range), text.substr(0, 10));
    EXPECT_EQ(HeaderOf(Get("/big.txt", "Accept-Encoding: gzip;q=1.0\r\n"), "Content-Encoding"), "");

    // Looked at after the last answer has been read: an empty folder means that every encoded copy
    // made above was removed again.
    const std::optional<std::string> folder = win32::PrivateTempDirectory();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(std::filesystem::is_empty(*folder));
  });
}

// Each run restarts the server with other settings and asks for the same files, whose content is
// identical, so the type can come from the name and the settings alone.
TEST_F(StaticDocumentTest, ContentTypeRules) {
  for (const char* name :
       {"style.css", "movie.dcr", "photo.png", "odd.xyz", "page.shtml", "index.html"}) {
    Document(name, "content");
  }
  struct Case {
    const char* url;
    std::string type;
  };
  struct Run {
    const char* name;
    std::function<void(shell::Settings&)> change;
    std::vector<Case> cases;
  };
  const std::vector<Run> runs = {
      {"defaults with a MIME list",
       [](shell::Settings& s) {
         s.MimeTypes = 1;
         // Extensions and types are parallel lists, and the count must match them. One entry may
         // name several extensions: "dcr" is the third of the first entry. The png entry differs
         // from the one in mime.types to show which source wins.
         s.MimeTypesCount = 2;
         s.MimeTypesExtensions = {"dxr, dir, dcr", "png"};
         s.MimeTypesTypes = {"application/x-director", "image/x-list-png"};
         s.MimeDefTypeDefault = "";
         s.CgiOn = 1;
         s.SSI = 1;
         s.SSIShtml = 1;
       },
       {{"/style.css", "text/css"},                // the system's file classes
        {"/movie.dcr", "application/x-director"},  // the list, before the file classes
        {"/photo.png", "image/x-list-png"},
        {"/odd.xyz", "application/octet-stream"},  // CGI on
        {"/page.shtml", "text/html"},              // no include module: a plain page
        {"/index.html", "text/html"}}},
      {"file classes off, CGI off, shtml off",
       [](shell::Settings& s) {
         // With the file classes off, style.css falls back to text/html although mime.types names
         // it. With CGI off, odd.xyz does the same instead of becoming application/octet-stream.
         s.MimeTypes = 0;
         s.MimeTypesCount = 0;
         s.MimeDefTypeDefault = "";
         s.CgiOn = 0;
         s.SSIShtml = 0;
       },
       {{"/style.css", "text/html"}, {"/odd.xyz", "text/html"}, {"/page.shtml", "text/html"}}},
      {"a default type",
       [](shell::Settings& s) {
         s.MimeTypes = 1;
         // A default type replaces the built-in fallback for unknown extensions, and with SSIShtml
         // off .shtml counts as one of them. A type found in the file classes still goes first, as
         // style.css shows.
         s.MimeDefTypeDefault = "text/x-default";
         s.SSIShtml = 0;
       },
       {{"/odd.xyz", "text/x-default"},
        {"/page.shtml", "text/x-default"},
        {"/style.css", "text/css"}}},
  };
  RunServer([&](Session& session) {
    for (const Run& run : runs) {
      SCOPED_TRACE(run.name);
      session.Restart(Plain(run.change));
      for (const Case& c : run.cases) {
        const std::string answer = Get(c.url);
        EXPECT_EQ(HeaderOf(answer, "Content-Type"), c.type) << c.url;
        EXPECT_EQ(BodyOf(answer), "content") << c.url;
      }
    }
    // The file classes follow a change of the mime.types file (answers are kept a second).
    testsupport::WriteFile(Path("mime.types"), "text/x-new-css css\nimage/png png\n");
    std::string type;
    // Polls for 4 seconds at least, well over the second for which answers are kept, and stops as
    // soon as the new type appears.
    for (int i = 0; i < 40 && type != "text/x-new-css"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      type = HeaderOf(Get("/style.css"), "Content-Type");
    }
    EXPECT_EQ(type, "text/x-new-css");
  });
}

TEST_F(StaticDocumentTest, PageWithIncludesGoesToTheIncludeModuleInChunks) {
  Document("page.shtml", "<!--#echo var=\"x\"-->");
  server::ContentProducers& producers = server::Producers();
  // The producers are shared by the whole process, so a copy is kept and put back at the end of
  // the test.
  const server::ContentProducers saved = producers;
  // Takes the place of the include module and sends eight known bytes, so the test sees how the
  // server frames a page whose length it does not know beforehand.
  producers.ssiOut = [](server::Request& r, HANDLE, std::int64_t) -> std::int64_t {
    // A body sent after HEAD would be read as the start of the GET's answer on the same
    // connection.
    if (r.conn.request.HeadRequest) return 0;
    return r.window.SendChunk(r.conn.link.Socket, "included", 8, r.conn.request.Chunked != 0);
  };
  RunServer([&](Session& session) {
    session.Restart(Plain([](shell::Settings& s) {
      s.SSI = 1;
      s.SSIShtml = 1;
      s.GZipEncoding = 1;
    }));
    const std::string start =
        "HTTP/1.1 200 Document follows\r\nMIME-Version: 1.0\r\nServer: VondrelWeb/1.42m\r\n"
        "Date: <date>\r\nContent-Type: text/html\r\n";
    const std::string end = "Transfer-Encoding: chunked\r\n\r\n";
    // HEAD tells the file's date; a GET of a page that is not .html, none.
    const std::string headHeader =
        start + "Last-Modified: " + std::string(kModifiedText) + "\r\n" + end;
    const std::string header = start + end;
    const std::size_t headerSize = header.size() - kMaskedDate.size() + kModifiedText.size();
    // The date equals the file's own, which for a plain document would give a 304. A page with
    // includes must still be sent in full, and unencoded although gzip is accepted.
    const std::string request =
        " /page.shtml HTTP/1.1\r\nHost: h\r\nAccept-Encoding: gzip\r\n"
        "If-Modified-Since: " +
        std::string(kModifiedText) + "\r\n\r\n";
    RawClient client(port_);
    ASSERT_TRUE(client.Send("HEAD" + request));
    EXPECT_EQ(MaskedHeader(client.Receive(
                  headHeader.size() - kMaskedDate.size() + kModifiedText.size(), 3000)),
              headHeader);
    ASSERT_TRUE(client.Send("GET" + request));
    // The 18 bytes are the chunk, 3 for its size line, 8 for the data and 2 for CR LF, and 5 for
    // the last chunk with its blank line.
    const std::string answer = client.Receive(headerSize + 18, 3000);
    EXPECT_EQ(MaskedHeader(answer), header) << "always modified, never encoded";
    EXPECT_EQ(BodyOf(answer), "8\r\nincluded\r\n0\r\n\r\n");
    EXPECT_EQ(client.Receive(1, 200), "");
  });
  // Reached even when an ASSERT inside the lambda fails, since that leaves just the lambda.
  producers = saved;
}

TEST_F(StaticDocumentTest, FileGoneSinceTheHandlerFoundItGetsA404) {
  // Calls the document code directly with a path that was never created, as if the file had
  // vanished between the lookup and the sending.
  server::SetRequestHandler([this](server::httpWindow& window, int slot, int kind) {
    server::Request r(window, slot, kind);
    r.method = "GET";
    r.url = "/gone.txt";
    r.filePath = root_ + "/gone.txt";
    r.extension = "txt";
    const int result = server::SendStaticDocument(r);
    // A positive result means an error answer is still to be sent, so it goes on to
    // SendErrorResponse; zero and negative results are handed back as they are.
    return result > 0 ? server::SendErrorResponse(r) : result;
  });
  RunServer([&](Session& session) {
    session.Restart(Plain());
    const std::string answer = Get("/gone.txt");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 404 Not Found");
    EXPECT_NE(answer.find("Not found - file doesn't exist or is read protected"),
              std::string::npos);
    // Error 2 is the Win32 code for a file that was not found.
    EXPECT_NE(session.ErrorLog().find("Can't FindFirstFile to get lastm (Error = 2)\r\n"),
              std::string::npos);
  });
}

TEST(AcceptsGzipTest, GzipWithoutQualityValue) {
  shell::Settings settings;
  server::ClientConnection conn(settings);
  // The name must match as a whole list item, in upper or lower case and at any position, so
  // "x-gzip" and "gzipped" do not count, yet "x-gzip, gzip" does through its second item. A
  // quality value after the name rules it out, even q=1.0.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"gzip", true},
      {"GZIP", true},
      {"gzip, deflate, br", true},
      {"deflate, gzip", true},
      {"deflate,gzip", true},
      {"x-gzip, gzip", true},
      {"gzip;q=1.0", false},
      {"gzip ;q=1", false},
      {"x-gzip", false},
      {"gzipped", false},
      {"", false},
      {"deflate", false},
  };
  for (const auto& [value, accepted] : cases) {
    conn.negotiation.AcceptEncodingText = value;
    EXPECT_EQ(server::AcceptsGzip(conn), accepted) << value;
  }
}

}  // namespace
}  // namespace servertest
