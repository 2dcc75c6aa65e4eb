// The response writer against a real loopback socket: whole bodies from a file and from memory,
// pieces as the settings size them (seen as chunks), single ranges and multipart answers read
// back by a parser here, refused and overlapping ranges, HEAD and 304 without a body, the log
// line, a blocked socket given up and one that drains again, and a sparse file beyond 4 GiB.
// The document is made of 16-byte records that state their own offset, so a wrong byte shows
// where it came from.
#include "server/response_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "log_fixture.h"
#include "loopback.h"
#include "platform/win32/files.h"
#include "platform/win32/win32_errors.h"
#include "platform/winsock/winsock.h"
#include "server/client_connection.h"
#include "server/server_logs.h"
#include "server/server_timing.h"
#include "server/socket_io.h"

namespace server {
namespace {

// Runs ResponseWriter::clientWrite against connected loopback sockets and compares the bytes a
// client receives, the return value and the log files with expected values. A test usually goes
// through Write, which puts a document in a file or in memory, fills the options and hands the
// call to Serve; Serve runs it while a second thread collects the client's bytes, then shuts the
// server socket down. That shutdown spends the pair, so a test that writes again first makes a new
// pair and puts its server end in conn.link.Socket. The logs and conn last for the whole test, so
// log lines pile up over the rounds and flags set in one round still hold in the next.
constexpr char kRequest[] = "client - - [17/Dec/2026:10:25:04 +0900] \"GET /doc HTTP/1.1\" ";
constexpr char kBoundary[] = "179747070403";

// The options of a text/plain body of `length` bytes in `buffer` (or read into it, once a file is
// set), with the test's boundary, for slot 3.
template <typename Bytes>
ClientWriteOptions Options(Bytes& buffer, const std::string& length) {
  // The options point into the caller's buffer and do not own it, so the buffer must outlive the
  // write and must not be resized in the meantime. The non-const reference lets the writer read
  // file data into it.
  ClientWriteOptions options;
  options.buffer = buffer.data();
  options.bufferSize = buffer.size();
  options.lengthText = length;
  options.contentType = "text/plain";
  options.boundary = kBoundary;
  options.slot = 3;
  return options;
}

// Records "000000000000016\n": the offset of their first byte in 15 digits and a line feed.
std::string Document(std::int64_t size) {
  std::string doc;
  // The loop appends whole records, so the text can overshoot the size by up to 15 bytes before it
  // is cut; the extra 16 avoid a reallocation.
  doc.reserve(static_cast<std::size_t>(size) + 16);
  char record[24];
  // For a size of 100 the loop runs for offsets 0 to 96 and appends seven records, 112 bytes; the
  // resize after it cuts the last record to its first 4 bytes.
  for (std::int64_t at = 0; at < size; at += 16) {
    std::snprintf(record, sizeof record, "%015lld\n", static_cast<long long>(at));
    doc.append(record, 16);
  }
  doc.resize(static_cast<std::size_t>(size));
  return doc;
}

// One part as its own header describes it. first and last are both inclusive, as in Content-Range,
// so 0-9 stands for 10 bytes.
struct Part {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = 0;
  std::string type;
  std::string bytes;
};

// Reads a multipart/byteranges body back; fails the test on any framing fault.
std::vector<Part> ParseMultipart(const std::string& body, const std::string& boundary) {
  std::vector<Part> parts;
  const std::string open = "--" + boundary + "\r\n";
  std::size_t at = 0;
  if (body.compare(0, open.size(), open) != 0) {
    ADD_FAILURE() << "no opening boundary: " << body.substr(0, 80);
    return parts;
  }
  at = open.size();
  for (;;) {
    std::size_t headerEnd = body.find("\r\n\r\n", at);
    if (headerEnd == std::string::npos) {
      ADD_FAILURE() << "part header not ended";
      return parts;
    }
    const std::string header = body.substr(at, headerEnd - at);
    Part part;
    const std::string typeKey = "Content-Type: ";
    // The key starts with the line end of the Content-Type line, so the text between the two keys
    // is exactly the type, and the check also demands this order of the two headers.
    const std::string rangeKey = "\r\nContent-Range: bytes ";
    std::size_t range = header.find(rangeKey);
    if (header.compare(0, typeKey.size(), typeKey) != 0 || range == std::string::npos) {
      ADD_FAILURE() << "bad part header: " << header;
      return parts;
    }
    part.type = header.substr(typeKey.size(), range - typeKey.size());
    // The %lld conversions need long long, which need not be the same type as std::int64_t, so the
    // numbers are read into locals and copied.
    long long first = 0, last = 0, total = 0;
    if (std::sscanf(header.c_str() + range + rangeKey.size(), "%lld-%lld/%lld", &first, &last,
                    &total) != 3) {
      ADD_FAILURE() << "bad Content-Range: " << header;
      return parts;
    }
    part.first = first;
    part.last = last;
    part.total = total;
    at = headerEnd + 4;
    // The part's length comes from its header, not from a search for the next boundary. A header
    // that states a wrong range therefore shows up as a missing boundary just after the data.
    const std::size_t length = static_cast<std::size_t>(last - first + 1);
    part.bytes = body.substr(at, length);
    at += length;
    parts.push_back(part);
    // The line end before a boundary belongs to the boundary and not to the part's bytes, so it is
    // matched here and never lands in part.bytes.
    const std::string next = "\r\n--" + boundary;
    if (body.compare(at, next.size(), next) != 0) {
      ADD_FAILURE() << "part not followed by the boundary at " << at;
      return parts;
    }
    at += next.size();
    // Two dashes after the boundary close the body, and nothing may follow their line end. A bare
    // line end instead means that another part header starts.
    if (body.compare(at, 4, "--\r\n") == 0) {
      EXPECT_EQ(at + 4, body.size()) << "bytes after the closing boundary";
      return parts;
    }
    if (body.compare(at, 2, "\r\n") != 0) {
      ADD_FAILURE() << "bad boundary line";
      return parts;
    }
    at += 2;
  }
}

// The chunk sizes of a chunked body (without a last chunk: the writer leaves it to its caller)
// and the data they carry.
std::vector<std::size_t> ParseChunks(const std::string& body, std::string* data) {
  std::vector<std::size_t> sizes;
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t lineEnd = body.find("\r\n", at);
    if (lineEnd == std::string::npos) {
      ADD_FAILURE() << "chunk size line not ended";
      break;
    }
    // Chunk sizes are hexadecimal: a line "3e8" announces 1000 bytes.
    std::size_t size = std::stoul(body.substr(at, lineEnd - at), nullptr, 16);
    at = lineEnd + 2;
    data->append(body, at, size);
    at += size;
    if (body.compare(at, 2, "\r\n") != 0) {
      ADD_FAILURE() << "chunk data not followed by CR LF";
      break;
    }
    at += 2;
    // A zero-size chunk would be recorded too, so a last chunk sent by clientWrite itself would
    // break the comparison with the expected sizes.
    sizes.push_back(size);
  }
  return sizes;
}

class ResponseWriterTest : public servertest::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    settings.LogTrace = 0;
    // With OutRateBufSize at 1 every size is a multiple of it, so pieces are bounded by
    // MaxRateSize and the transfer buffer alone. Tests about piece sizes set other values.
    settings.MaxRateSize = 65536;
    settings.OutRateBufSize = 1;
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    pair = wsatest::MakePair();
    conn.link.Socket = pair.server;
    // The writer is expected to start its log line with this text, which is why Line() builds the
    // expected lines from the same constant.
    conn.request.LogRequest = kRequest;
    conn.link.bPersistent = 1;
  }
  void TearDown() override {
    // Winsock counts its startups, and WSACleanup succeeds once for each. Calling it until it
    // fails leaves no count for the next test, and the limit of 100 keeps the loop finite.
    for (int i = 0; i < 100 && WSACleanup() == 0; ++i) {
    }
    LogTest::TearDown();
  }

  // A file in the sandbox holding the bytes, opened for reading.
  HANDLE OpenDocument(const std::string& bytes) {
    // The name is the same on each call, so a test must close the handle from one round before it
    // opens the next document. The caller owns the handle.
    const std::string path = Path("doc.bin");
    testsupport::WriteFile(path, bytes);
    HANDLE file =
        CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // ASSERT macros return without a value and cannot be used in a function that returns one,
    // hence EXPECT here.
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    return file;
  }

  // Runs the write while a reader takes everything the client receives until the server closes.
  std::string Serve(const std::function<int()>& write, int* result) {
    std::string received;
    // The reader must run during the write. The server socket is blocking by default, so a body
    // larger than the socket buffers would otherwise stop in send for good.
    std::thread reader([&] {
      char buffer[65536];
      for (;;) {
        int n = recv(pair.client, buffer, sizeof buffer, 0);
        // Zero means the server has shut down its side, and a negative value is an error. Both end
        // the collection with what has arrived so far.
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
      }
    });
    *result = write();
    // The shutdown is what ends the reader's recv loop; without it the join below would hang.
    // After the join no other thread touches received, so it needs no lock.
    shutdown(pair.server, SD_BOTH);
    reader.join();
    return received;
  }

  // clientWrite of a document from the file (with a transfer buffer of `transfer` bytes) or from
  // memory.
  std::string Write(const std::string& doc, bool fromFile, const std::string& range,
                    std::string* lengthText, int* result, bool chunked = false,
                    std::size_t transfer = 65536, bool notModified = false) {
    // From memory the buffer is the document itself and transfer is not used; from a file the
    // buffer starts empty of content and only its size matters. lengthText goes in as the full
    // length and comes back as the writer left it, which for an accepted range is the length of
    // that range.
    HANDLE file = fromFile ? OpenDocument(doc) : INVALID_HANDLE_VALUE;
    std::vector<char> buffer =
        fromFile ? std::vector<char>(transfer) : std::vector<char>(doc.begin(), doc.end());
    std::string received = Serve(
        [&] {
          ClientWriteOptions options = Options(buffer, *lengthText);
          options.file = file;
          options.range = range;
          options.notModified = notModified;
          options.chunked = chunked;
          const int written = writer.clientWrite(options);
          *lengthText = options.lengthText;
          return written;
        },
        result);
    if (fromFile) CloseHandle(file);
    return received;
  }

  std::string AccessLog() { return testsupport::ReadFile(settings.LogPathCommon); }
  std::string ErrorLog() { return testsupport::ReadFile(settings.LogPathErrors); }
  static std::string Line(const std::string& tail) { return std::string(kRequest) + tail + "\r\n"; }

  // Members are built in this order, and the writer takes conn and io, so it has to stay last.
  // Tests change conn after that and expect the writer to see the change.
  wsatest::Pair pair;
  SocketIo io{logs};
  ClientConnection conn{settings};
  ResponseWriter writer{conn, io, logs};
};

TEST_F(ResponseWriterTest, WholeBodyFromFileAndFromMemory) {
  // 200000 bytes are more than three times MaxRateSize, so the body cannot go out as one piece.
  const std::string doc = Document(200000);
  for (bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "file" : "memory");
    std::string length = "200000";
    int result = -1;
    std::string got = Write(doc, fromFile, "", &length, &result);
    EXPECT_EQ(result, 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing 200000 bytes twice; the first
    // record is enough to show at which offset the received data begins.
    EXPECT_TRUE(got == doc) << "first bytes: " << got.substr(0, 32);
    EXPECT_EQ(conn.link.bPersistent, 1);
    pair = wsatest::MakePair();
    conn.link.Socket = pair.server;
  }
  EXPECT_EQ(AccessLog(), Line("200 200000") + Line("200 200000"));
}

TEST_F(ResponseWriterTest, AFileBodyWithoutATransferBufferGetsOneWhenItReadsPieces) {
  const std::string doc = Document(3000);
  settings.MaxRateSize = 1000;
  settings.OutRateBufSize = 1;
  for (bool chunked : {false, true}) {  // sent from the file, and read piece by piece
    SCOPED_TRACE(chunked ? "chunked" : "from the file");
    HANDLE file = OpenDocument(doc);
    std::string length = "3000";
    int result = -1;
    const std::string got = Serve(
        [&] {
          std::vector<char> none;
          ClientWriteOptions options = Options(none, length);
          options.file = file;
          // There is no storage, but bufferSize still says 1000, so the writer has to provide a
          // buffer itself once it reads pieces. The chunked round expects 3000 bytes as three
          // chunks of 1000.
          options.buffer = nullptr;
          options.bufferSize = 1000;
          options.chunked = chunked;
          return writer.clientWrite(options);
        },
        &result);
    CloseHandle(file);
    EXPECT_EQ(result, 0);
    std::string data = chunked ? "" : got;
    if (chunked) {
      EXPECT_EQ(ParseChunks(got, &data), (std::vector<std::size_t>{1000, 1000, 1000}));
    }
    EXPECT_TRUE(data == doc) << "first bytes: " << data.substr(0, 32);
    pair = wsatest::MakePair();
    conn.link.Socket = pair.server;
  }
}

TEST_F(ResponseWriterTest, PiecesFollowTheSettings) {
  // One body and the settings that cut it. chunks lists the expected piece sizes in order;
  // transfer is the buffer size for file rows and has no effect on memory rows, whose buffer is
  // the whole body.
  struct Row {
    const char* name;
    std::int64_t size;
    DWORD maxRate;
    DWORD rateBuf;
    bool fromFile;
    std::size_t transfer;
    std::vector<std::size_t> chunks;
  };
  // The piece is the first multiple of rateBuf that reaches maxRate, here 4 * 300 = 1200 for 1000,
  // so 2500 bytes go as 1200, 1200 and 100. If that exceeds the buffer, the largest multiple that
  // fits is taken: a 1000-byte buffer gives 900, 900 and 700. A body smaller than one unit, 5
  // bytes against 8, goes out whole.
  const Row rows[] = {
      {"one piece up to MaxRateSize", 65536, 65536, 1, true, 65536, {65536}},
      {"one byte more", 65537, 65536, 1, true, 65536, {65536, 1}},
      {"small MaxRateSize", 2500, 1000, 1, false, 0, {1000, 1000, 500}},
      {"multiple of OutRateBufSize above MaxRateSize",
       2500,
       1000,
       300,
       false,
       0,
       {1200, 1200, 100}},
      {"never beyond the transfer buffer", 2500, 1000, 300, true, 1000, {900, 900, 700}},
      {"largest multiple up to the body", 1000, 1000, 300, false, 0, {900, 100}},
      {"body below OutRateBufSize", 5, 1000, 8, true, 1000, {5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    settings.MaxRateSize = row.maxRate;
    settings.OutRateBufSize = row.rateBuf;
    const std::string doc = Document(row.size);
    std::string length = std::to_string(row.size);
    int result = -1;
    // Writing chunked makes each piece visible, because its size is in the framing; in a plain
    // body the pieces would run together on the socket.
    std::string got = Write(doc, row.fromFile, "", &length, &result, true, row.transfer);
    EXPECT_EQ(result, 0);
    std::string data;
    EXPECT_EQ(ParseChunks(got, &data), row.chunks);
    EXPECT_TRUE(data == doc);
    pair = wsatest::MakePair();
    conn.link.Socket = pair.server;
  }
}

TEST_F(ResponseWriterTest, SingleRanges) {
  const std::string doc = Document(1500);
  struct Row {
    const char* range;
    std::int64_t first;  // -1: the whole document is sent
    std::int64_t last;
  };
  // An end beyond the body is cut back, so 1000-2000 becomes 1000-1499, and -500 counts from the
  // end: 1500 - 500 = 1000. A range that starts at or after 1500, runs backwards, asks for the
  // last 0 bytes or cannot be read gives the whole document, not an error.
  const Row rows[] = {
      {"bytes=0-99", 0, 99},
      {"bytes=-500", 1000, 1499},
      {"bytes=500-", 500, 1499},
      {"bytes=0-0", 0, 0},
      {"bytes=1000-2000", 1000, 1499},
      {"bytes = 10-19 \t", 10, 19},
      {"bytes=2000-", -1, 0},
      {"bytes=1500-1600", -1, 0},
      {"bytes=5-3", -1, 0},
      {"bytes=-0", -1, 0},
      {"bytes=5", -1, 0},
      {"bytes=x-9", -1, 0},
      // A number is read as far as its digits go.
      {"bytes=0-99abc", 0, 99},
      {"bytes=-5x", 1495, 1499},
      {"bytes=0-x", -1, 0},
  };
  for (bool fromFile : {true, false}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.range) + (fromFile ? " (file)" : " (memory)"));
      // The plan is checked on its own beside the bytes that are sent, so a failure tells a
      // parsing fault from a sending one.
      RangePlan plan = PlanByteRanges(row.range, 1500);
      std::string length = "1500";
      int result = -1;
      // The 256-byte transfer buffer is smaller than several of the ranges, such as the 1000 bytes
      // of 500-, so these cannot be read into it at once.
      std::string got = Write(doc, fromFile, row.range, &length, &result, false, 256);
      EXPECT_EQ(result, 0);
      if (row.first < 0) {
        EXPECT_EQ(plan.kind, RangePlan::Kind::kWhole);
        EXPECT_EQ(length, "1500");
        EXPECT_TRUE(got == doc) << got.substr(0, 32);
      } else {
        // This must be an ASSERT, since the next lines index parts[0], which a plan of another
        // kind need not have.
        ASSERT_EQ(plan.kind, RangePlan::Kind::kSingle);
        EXPECT_EQ(plan.parts[0].first, row.first);
        EXPECT_EQ(plan.parts[0].last, row.last);
        EXPECT_EQ(length, std::to_string(row.last - row.first + 1));
        EXPECT_EQ(got, doc.substr(row.first, row.last - row.first + 1));
      }
      pair = wsatest::MakePair();
      conn.link.Socket = pair.server;
    }
  }
  const std::string errors = ErrorLog();
  EXPECT_NE(errors.find("Info: Single Range: bytes=-500, start=1000, end=1499, "
                        "totallength=1500\r\n"),
            std::string::npos);
  // Thread 3 is the slot set in Options, and the text in parentheses is the range from its equals
  // sign on. The whole line is matched, down to the blank before the line end.
  EXPECT_NE(errors.find("Info: Thread 3 Invalid Range: bytes=5-3 (=5-3) \r\n"), std::string::npos);
  EXPECT_NE(errors.find("Info: Thread 3 Invalid Range with no '-': bytes=5 (=5)\r\n"),
            std::string::npos);
}

TEST_F(ResponseWriterTest, MultipartReadBackByteForByte) {
  const std::string doc = Document(1500);
  for (bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "file" : "memory");
    std::string length = "1500";
    int result = -1;
    // The range list has a blank after one comma and an open end, 1490-, which must become
    // 1490-1499. The part of 200 bytes is larger than the 64-byte transfer buffer.
    std::string got =
        Write(doc, fromFile, "bytes=0-9,20-29, 100-299,1490-", &length, &result, false, 64);
    EXPECT_EQ(result, 0);
    auto parts = ParseMultipart(got, kBoundary);
    // The loop below indexes expected by part number, so a wrong count has to stop the test here.
    ASSERT_EQ(parts.size(), 4u);
    const std::int64_t expected[][2] = {{0, 9}, {20, 29}, {100, 299}, {1490, 1499}};
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i].first, expected[i][0]);
      EXPECT_EQ(parts[i].last, expected[i][1]);
      EXPECT_EQ(parts[i].total, 1500);
      EXPECT_EQ(parts[i].type, "text/plain");
      EXPECT_EQ(parts[i].bytes, doc.substr(parts[i].first, parts[i].last - parts[i].first + 1))
          << "part " << i;
    }
    // The logged count is every byte that went out, part headers and boundary included.
    EXPECT_NE(AccessLog().find(Line("200 " + std::to_string(got.size()))), std::string::npos);
    pair = wsatest::MakePair();
    conn.link.Socket = pair.server;
  }
}

// curl, as a real client, takes a chunked multipart answer apart: the chunk framing must hold,
// and what it hands over must be the parts the range asked for.
TEST_F(ResponseWriterTest, CurlReadsAChunkedMultipartAnswer) {
  REQUIRE_TOOL("curl");
  u_short port = 0;
  SOCKET listener = wsatest::Listen(&port);
  ASSERT_NE(listener, INVALID_SOCKET);
  const std::string out = Path("curl.out");
  const std::string command = "curl -s -S --max-time 20 -o '" + out +
                              "' -r 0-9,20-29,100-299 http://127.0.0.1:" + std::to_string(port) +
                              "/doc";
  // curl needs its own thread, because std::system returns only when curl is done and this thread
  // has to accept the connection and answer it. The --max-time limit makes sure that the future
  // ends.
  auto curl = std::async(std::launch::async, [&] { return std::system(command.c_str()); });
  SOCKET client = accept(listener, nullptr, nullptr);
  ASSERT_NE(client, INVALID_SOCKET);
  std::string request;
  char buffer[4096];
  // The request may arrive in several pieces, so reading goes on until the blank line that ends
  // its header.
  while (request.find("\r\n\r\n") == std::string::npos) {
    int n = recv(client, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    request.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_NE(request.find("Range: bytes=0-9,20-29,100-299"), std::string::npos) << request;
  // clientWrite sends only the body, so the test writes the header. Its boundary must be the one
  // in the options, and it must announce the chunked framing that both calls below produce.
  const std::string head = std::string("HTTP/1.1 206 Partial Content\r\n") +
                           "Content-Type: multipart/byteranges; boundary=" + kBoundary + "\r\n" +
                           "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(send(client, head.data(), static_cast<int>(head.size()), 0),
            static_cast<int>(head.size()));
  const std::string doc = Document(1500);
  HANDLE file = OpenDocument(doc);
  std::vector<char> transfer(64);
  std::string length = "1500";
  conn.link.Socket = client;
  // Two flags take part: options.chunked makes clientWrite frame its pieces, while this one is
  // what EndChunkedBody goes by for the last chunk.
  conn.request.Chunked = 1;  // the answer's header said chunked
  ClientWriteOptions options = Options(transfer, length);
  options.file = file;
  options.range = "bytes=0-9,20-29,100-299";
  options.chunked = true;
  EXPECT_EQ(writer.clientWrite(options), 0);
  EXPECT_EQ(writer.EndChunkedBody(), 0);
  CloseHandle(file);
  closesocket(client);
  closesocket(listener);
  // Waiting for curl comes before reading its output file, which is complete only when curl has
  // exited. curl has already removed the chunk framing, so the file is parsed as plain multipart.
  ASSERT_EQ(curl.get(), 0) << "curl failed on the answer";
  auto parts = ParseMultipart(testsupport::ReadFile(out), kBoundary);
  ASSERT_EQ(parts.size(), 3u);
  const std::int64_t expected[][2] = {{0, 9}, {20, 29}, {100, 299}};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].first, expected[i][0]) << "part " << i;
    EXPECT_EQ(parts[i].bytes, doc.substr(parts[i].first, parts[i].last - parts[i].first + 1))
        << "part " << i;
  }
}

TEST_F(ResponseWriterTest, MultipartEndsAtAnInvalidRangeOrFallsBackToTheWhole) {
  const std::string doc = Document(1500);
  struct Row {
    const char* range;
    std::size_t parts;  // 0: the whole document
  };
  // The 17 ranges 0-4, 10-14 up to 160-164 neither overlap nor leave the 1500 bytes, so neither of
  // those rules explains why this request gets the whole document.
  std::string many = "bytes=";
  for (int i = 0; i < 17; ++i)
    many += std::to_string(i * 10) + "-" + std::to_string(i * 10 + 4) + ",";
  // The last row points into many, so that string must stay alive and unchanged while the rows are
  // in use. In the first two rows the valid 20-29 after the bad range is dropped as well; a bad
  // range in first place leaves nothing to send in parts.
  const Row rows[] = {
      {"bytes=0-9,5-3,20-29", 1}, {"bytes=0-9,2000-2100,20-29", 1},
      {"bytes=0-,0-,0-", 0},      {"bytes=0-99,50-149", 0},
      {"bytes=5-3,0-9", 0},       {many.c_str(), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.range);
    std::string length = "1500";
    int result = -1;
    std::string got = Write(doc, false, row.range, &length, &result);
    EXPECT_EQ(result, 0);
    if (row.parts == 0) {
      EXPECT_EQ(PlanByteRanges(row.range, 1500).kind, RangePlan::Kind::kWhole);
      EXPECT_TRUE(got == doc) << got.substr(0, 40);
    } else {
      // An answer cut down to one part still has the multipart framing, so it is read back with
      // the same parser and not compared as a plain range.
      EXPECT_EQ(ParseMultipart(got, kBoundary).size(), row.parts);
    }
    pair = wsatest::MakePair();
    conn.link.Socket = pair.server;
  }
}

TEST_F(ResponseWriterTest, HeadAndNotModifiedSendNoBody) {
  const std::string doc = Document(1500);
  conn.request.HeadRequest = 1;
  struct Row {
    const char* name;
    const char* range;
    bool notModified;
    bool chunked;
    const char* lengthAfter;
    const char* logged;  // null: no log line
  };
  // The length reported for a HEAD request is that of the selected bytes: 0-9 and 20-29 give 10 +
  // 10 = 20, without the part headers that a real multipart body would add.
  const Row rows[] = {
      {"head", "", false, false, "1500", "200 1500"},
      {"head of a range", "bytes=0-99", false, false, "100", "200 100"},
      {"head of ranges", "bytes=0-9,20-29", false, false, "20", "200 20"},
      {"head chunked", "", false, true, "1500", "200 1500"},
      {"not modified", "", true, false, "1500", "304 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string length = "1500";
    int result = -1;
    std::string got =
        Write(doc, true, row.range, &length, &result, row.chunked, 65536, row.notModified);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(got, "");
    EXPECT_EQ(length, row.lengthAfter);
    EXPECT_NE(AccessLog().find(Line(row.logged)), std::string::npos);
    pair = wsatest::MakePair();
    conn.link.Socket = pair.server;
  }
  // The last chunk is part of the body too: a HEAD answer never gets one.
  conn.request.Chunked = 1;
  int result = -1;
  EXPECT_EQ(Serve([&] { return writer.EndChunkedBody(); }, &result), "");
  // The flag is cleared even though nothing was sent, so it does not carry over to a later answer
  // on the connection.
  EXPECT_EQ(conn.request.Chunked, 0);
}

TEST_F(ResponseWriterTest, LogLineRules) {
  const std::string doc = Document(100);
  int result = -1;
  // A chunked body of no bytes sends and logs nothing.
  std::string zero = "0";
  EXPECT_EQ(Write(doc, false, "", &zero, &result, true), "");
  EXPECT_EQ(AccessLog(), "");
  // The status's first three characters; 4xx answers left out with NotLog4xx; a proxy request
  // logs to the proxy log; kind 3 logs nothing.
  auto send = [&](int kind) {
    // Each call gets its own length, body copy and socket pair, so the four calls differ only in
    // kind and in the flags set between them.
    std::string length = "100";
    std::vector<char> body(doc.begin(), doc.end());
    pair = wsatest::MakePair();
    conn.link.Socket = pair.server;
    Serve(
        [&] {
          ClientWriteOptions options = Options(body, length);
          options.kind = kind;
          return writer.clientWrite(options);
        },
        &result);
  };
  // Of the four calls below only the first reaches the access log. The second is held back by
  // NotLog4xx, the third by its kind, and the fourth goes to the proxy log with status 206.
  conn.request.Status = "404 Not Found";
  send(kBodyDocument);
  settings.NotLog4xx = 1;
  send(kBodyDocument);
  conn.request.Status = "206";
  send(kBodyUnlogged);
  conn.proxy.IsProxyRequest = 1;
  send(kBodyCgiWhole);
  EXPECT_EQ(AccessLog(), Line("404 100"));
  EXPECT_EQ(testsupport::ReadFile(settings.LogPathProxy), Line("206 100"));
}

TEST_F(ResponseWriterTest, CgiOutputSkipsItsHeaderBlock) {
  std::string output = "Content-type: text/plain\r\n\r\nhello world";
  // The length counts only the 11 bytes after the blank line, as the header block is not part of
  // the body.
  std::string length = "11";
  int result = -1;
  std::string got = Serve(
      [&] {
        ClientWriteOptions options = Options(output, length);
        options.kind = kBodyCgi;
        return writer.clientWrite(options);
      },
      &result);
  EXPECT_EQ(got, "hello world");
  // A length beyond the buffer is never read past it, and the connection is not kept: the
  // answer is shorter than its header said.
  pair = wsatest::MakePair();
  conn.link.Socket = pair.server;
  // The buffer holds 39 bytes against a stated 500. With this kind the header block is sent too,
  // so the client gets the full 39.
  length = "500";
  got = Serve(
      [&] {
        ClientWriteOptions options = Options(output, length);
        options.kind = kBodyCgiWhole;
        return writer.clientWrite(options);
      },
      &result);
  EXPECT_EQ(got, output);
  EXPECT_EQ(conn.link.bPersistent, 0);
}

// Counts the "blocked" lines of the error log and runs a hook on each, on the writer's thread.
class HookedLogs : public ServerLogs {
 public:
  using ServerLogs::ServerLogs;
  void WriteErrorLog(const char* line) override {
    // Other error lines are dropped and nothing is passed on to the base class, so the error log
    // file stays empty of what this writer reports. The other log methods are untouched, and the
    // access log works as usual.
    if (std::string(line).find("blocked") == std::string::npos) return;
    ++blocked;
    if (onBlocked) onBlocked();
  }
  std::atomic<int> blocked{0};
  // Set this before the write starts. It runs inside the writer's retry, so the time it takes is
  // added to the wait between two attempts.
  std::function<void()> onBlocked;
};

class BlockedSocketTest : public ResponseWriterTest {
 protected:
  void SetUp() override {
    ResponseWriterTest::SetUp();
    // A non-blocking socket makes a full send buffer show up as WSAEWOULDBLOCK instead of a
    // waiting send, and the small buffer gets there sooner. This holds only for the first pair; a
    // test that makes another must set both again.
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(pair.server, FIONBIO, &on), 0);
    SetBuffer(pair.server, SO_SNDBUF);
  }
  static void SetBuffer(SOCKET s, int option) {
    int small = 4096;
    ASSERT_EQ(
        setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&small), sizeof small), 0);
  }
  HookedLogs hooked{settings};
  SocketIo hookedIo{hooked};
  // It shares conn with the base fixture's writer but logs through hooked. Tests here must use
  // this one, or their blocked lines are not counted.
  ResponseWriter blockedWriter{conn, hookedIo, hooked};
};

// From memory piece by piece, and from a file whose full pieces the kernel takes in one run.
TEST_F(BlockedSocketTest, AReaderThatStopsIsGivenUp) {
  // The count of attempts is what is checked, not the wait between two.
  const DWORD wait = server::Timing().sendBlockedWaitMs;
  // The setting outlives this test, so the old value is kept and put back at the end. With 10 ms
  // the 200 attempts take about two seconds in each round.
  server::Timing().sendBlockedWaitMs = 10;
  // Nobody reads from the client, so 8 MiB have to be more than both socket buffers can take in;
  // otherwise the write would succeed.
  const std::string doc = Document(8 << 20);
  for (bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "memory");
    SetBuffer(pair.client, SO_RCVBUF);
    std::string length = std::to_string(doc.size());
    HANDLE file = fromFile ? OpenDocument(doc) : INVALID_HANDLE_VALUE;
    std::vector<char> body = fromFile ? std::vector<char>(65536)
                                      : std::vector<char>(doc.begin(), doc.end());
    ClientWriteOptions options = Options(body, length);
    options.file = file;
    int result = blockedWriter.clientWrite(options);
    if (fromFile) CloseHandle(file);
    EXPECT_EQ(result, WSAEWOULDBLOCK);
    // exchange reads the count and sets it back to zero, so the second round starts its own count.
    EXPECT_EQ(hooked.blocked.exchange(0), 200);
    EXPECT_EQ(conn.link.bPersistent, 0);
    pair = wsatest::MakePair();
    conn.link.Socket = pair.server;
    // Giving up cleared the flag; it is set again so that the next round proves the change anew.
    conn.link.bPersistent = 1;
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(pair.server, FIONBIO, &on), 0);
    SetBuffer(pair.server, SO_SNDBUF);
  }
  server::Timing().sendBlockedWaitMs = wait;
}

TEST_F(BlockedSocketTest, ABlockedPieceGoesOutOnceWhenTheReaderComesBack) {
  // The reader starts at the first blocked send; every blocked attempt then waits until the
  // socket takes bytes again, so the retries never run out while the reader catches up.
  std::promise<void> firstBlock;
  std::atomic<bool> started{false};
  hooked.onBlocked = [&] {
    // A promise may be fulfilled only once and throws on a second try, so the exchange lets just
    // the first caller through.
    if (!started.exchange(true)) firstBlock.set_value();
    fd_set writeSet;
    FD_ZERO(&writeSet);
    FD_SET(pair.server, &writeSet);
    timeval tv{10, 0};
    // Winsock ignores the first argument of select. The timeout of 10 seconds keeps a reader that
    // never comes back from hanging the test.
    select(0, nullptr, &writeSet, nullptr, &tv);
  };
  const std::string doc = Document(24 << 20);
  std::string length = std::to_string(doc.size());
  std::vector<char> body(doc.begin(), doc.end());
  std::string received;
  // Serve cannot be used here, because its reader starts at once and the send might then never
  // block.
  std::thread reader([&] {
    firstBlock.get_future().wait();
    char buffer[65536];
    for (;;) {
      int n = recv(pair.client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  ClientWriteOptions options = Options(body, length);
  int result = blockedWriter.clientWrite(options);
  // If no send ever blocked, the reader is still waiting for the promise; releasing it here keeps
  // the join from hanging, and the check on the blocked count then reports the failure.
  if (!started.exchange(true)) firstBlock.set_value();
  shutdown(pair.server, SD_BOTH);
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_GE(hooked.blocked.load(), 1);
  // A piece sent twice or cut short after a partial send would shift the records that follow, so
  // equality with the document proves that each byte went out once and in order.
  EXPECT_TRUE(received == doc) << "received " << received.size() << " of " << doc.size();
  EXPECT_NE(AccessLog().find(Line("200 " + length)), std::string::npos);
}

TEST_F(ResponseWriterTest, ResetPeerEndsTheTransfer) {
  // The reset comes before the first send, and no reader is needed, since the write is expected to
  // end with the error and not with the 4 MiB delivered.
  wsatest::Reset(pair.client);
  const std::string doc = Document(4 << 20);
  std::string length = std::to_string(doc.size());
  std::vector<char> body(doc.begin(), doc.end());
  ClientWriteOptions options = Options(body, length);
  int result = writer.clientWrite(options);
  EXPECT_EQ(result, WSAECONNRESET);
  EXPECT_EQ(conn.link.bPersistent, 0);
  EXPECT_NE(ErrorLog().find("Warning: Connection reset in clientWrite() (Thread 3)\r\n"),
            std::string::npos);
}

TEST_F(ResponseWriterTest, SparseFileBeyondFourGiB) {
  const std::string path = Path("sparse.bin");
  HANDLE file =
      CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::int64_t tail = (5LL << 30);  // 5 GiB
  char record[24];
  std::snprintf(record, sizeof record, "%015lld\n", static_cast<long long>(tail));
  auto seek = [&](std::int64_t to) {
    // The offset is passed in two halves: 5 GiB gives a high part of 1 and a low part of
    // 1073741824.
    LONG high = static_cast<LONG>(to >> 32);
    // INVALID_SET_FILE_POINTER can also be the low half of a valid position, so only the last
    // error tells the two apart, and it must be cleared before the call.
    SetLastError(ERROR_SUCCESS);
    return SetFilePointer(file, static_cast<LONG>(to & 0xFFFFFFFF), &high, FILE_BEGIN) !=
               INVALID_SET_FILE_POINTER ||
           GetLastError() == ERROR_SUCCESS;
  };
  DWORD written = 0;
  // The end of the file is set first, 16 bytes past the tail, and only then is the one record
  // written at the tail, so the 5 GiB before it need not be written by the test.
  if (!seek(tail + 16) || !SetEndOfFile(file) || !seek(tail) ||
      !WriteFile(file, record, 16, &written, nullptr)) {
    CloseHandle(file);
    GTEST_SKIP() << "the file system refused a sparse file of 5 GiB (error " << GetLastError()
                 << ")";
  }
  ASSERT_EQ(DocumentSize(file), tail + 16);

  std::vector<char> transfer(65536);
  auto write = [&](const char* range, std::string* length) {
    int result = -1;
    pair = wsatest::MakePair();
    conn.link.Socket = pair.server;
    std::string got = Serve(
        [&] {
          ClientWriteOptions options = Options(transfer, *length);
          options.file = file;
          options.range = range;
          options.contentType = "application/octet-stream";
          const int written = writer.clientWrite(options);
          *length = options.lengthText;
          return written;
        },
        &result);
    EXPECT_EQ(result, 0);
    return got;
  };
  // Both forms select the same last 16 bytes, 5368709120 to 5368709135. An offset cut to 32 bits
  // would read at 1073741824, inside the hole, and would not return the record.
  for (const char* range : {"bytes=5368709120-", "bytes=-16"}) {
    std::string length = std::to_string(tail + 16);
    EXPECT_EQ(write(range, &length), std::string(record, 16)) << range;
    EXPECT_EQ(length, "16");
  }
  std::string length = std::to_string(tail + 16);
  // HEAD lets the full length pass through the length handling and the log without 5 GiB going
  // over the socket.
  conn.request.HeadRequest = 1;
  EXPECT_EQ(write("", &length), "");
  CloseHandle(file);
  EXPECT_NE(AccessLog().find(Line("200 5368709136")), std::string::npos);
  EXPECT_NE(ErrorLog().find("Info: Single Range: bytes=5368709120-, start=5368709120, "
                            "end=5368709135, totallength=5368709136\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace server
