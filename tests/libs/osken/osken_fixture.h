// The WebDAV library as the program loads it, driven through doDAV with a server of the test's
// own: its headers and body, what the library sent and logged, the destination check and the
// folder every URL maps under.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "libs/osken/osken_api.h"
#include "platform/win32/dynamic_library.h"
#include "platform/win32/sys.h"
#include "sandbox.h"

namespace osken_test {

using SetErrorLogFileFn = osken::SetErrorLogFileFn;

// The server's side of one call: headers, a body, what the library sent and logged.
struct FakeServer {
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::size_t bodyRead = 0;
  std::string sent;
  std::vector<std::pair<int, long long>> logged;
  std::vector<std::string> errors;
  // The destination check: 0 with the path, or a status.
  int destinationStatus = 0;
  std::string destinationPath;
  std::string destinationSeen;
  std::string root;  // the folder every URL maps under
  bool listable = true;
  std::string ownName = "own.log";  // files of this name are the server's own

  static FakeServer& Of(void* context) { return *static_cast<FakeServer*>(context); }
  osken::DavServer Table() {
    return {this,
            [](void* c, const char* name) -> const char* {
              auto& h = Of(c).headers;
              auto it = h.find(name);
              return it == h.end() ? nullptr : it->second.c_str();
            },
            [](void* c, char* buffer, int capacity) {
              FakeServer& s = Of(c);
              const std::size_t n = std::min(s.body.size() - s.bodyRead, static_cast<std::size_t>(capacity));
              s.body.copy(buffer, n, s.bodyRead);
              s.bodyRead += n;
              return static_cast<int>(n);
            },
            [](void* c, const char* data, int length) {
              Of(c).sent.append(data, static_cast<std::size_t>(length));
              return 0;
            },
            [](void* c, const char* destination, char* url, int urlSize, char* path, int pathSize) {
              FakeServer& s = Of(c);
              s.destinationSeen = destination;
              if (s.destinationStatus != 0) return s.destinationStatus;
              std::snprintf(url, static_cast<std::size_t>(urlSize), "%s", destination);
              std::snprintf(path, static_cast<std::size_t>(pathSize), "%s", s.destinationPath.c_str());
              return 0;
            },
            [](void* c, int status, long long bytes) { Of(c).logged.emplace_back(status, bytes); },
            [](void* c, const char* line) { Of(c).errors.emplace_back(line); },
            [](void*, const char* url, char* type, int typeSize) {
              const bool text = std::string_view(url).ends_with(".txt");
              std::snprintf(type, static_cast<std::size_t>(typeSize), "%s", text ? "text/plain" : "application/octet-stream");
            },
            [](void* c, const char*, char* root, int rootSize) {
              std::snprintf(root, static_cast<std::size_t>(rootSize), "%s", Of(c).root.c_str());
              return Of(c).root.empty() ? -1 : 0;
            },
            [](void* c, const char*) { return Of(c).listable ? 1 : 0; },
            [](void* c, const char* path) {
              return std::string_view(path).ends_with("/" + Of(c).ownName) ? 1 : 0;
            }};
  }
};

class OskenTest : public testsupport::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    library_ = LoadLibrary(osken::kLibraryName);
    ASSERT_NE(library_, nullptr) << win32::LastLibraryError();
    doDav_ = win32::GetProcAddressAs<osken::DoDavFn>(library_, "doDAV");
    isDav_ = win32::GetProcAddressAs<osken::IsDavFn>(library_, "isDAV");
    isDavMethod_ = win32::GetProcAddressAs<osken::IsDavMethodFn>(library_, "isDAVMethod");
    setErrorLog_ = win32::GetProcAddressAs<SetErrorLogFileFn>(library_, "setErrorLogFile");
    ASSERT_TRUE(doDav_ && isDav_ && isDavMethod_ && setErrorLog_);
    root_ = Path("www");
    server_.root = root_;
    std::filesystem::create_directories(root_ + "/f/a dir");
    testsupport::WriteFile(root_ + "/f/b.txt", "12345");
    testsupport::WriteFile(root_ + "/f/a dir/inner.txt", "inner");
  }
  void TearDown() override {
    if (library_ != nullptr) FreeLibrary(library_);
    SandboxedTest::TearDown();
  }

  // doDAV for `method` on the URL and file, with the server's headers and body.
  int Call(const std::string& method, const std::string& url, const std::string& file, bool write = true) {
    server_.sent.clear();
    server_.logged.clear();
    server_.bodyRead = 0;
    const long long length = length_ >= 0 ? length_ : static_cast<long long>(server_.body.size());
    if (server_.headers.count("content-length") == 0) server_.headers["content-length"] = std::to_string(length);
    request_ = {osken::kApiVersion, url.c_str(), file.c_str(), "HTTP/1.1", "VondrelWeb/1.42m",
                "Connection: Keep-Alive\r\n", length, write ? 1 : 0};
    osken::DavServer table = server_.Table();
    return doDav_(&table, method.c_str(), &request_, 0);
  }
  // doDAV with these headers and this body; the status line of the answer sent, or the status.
  std::string Answer(const std::string& method, const std::string& url,
                     std::map<std::string, std::string> headers = {}, const std::string& body = "") {
    server_.headers = std::move(headers);
    server_.body = body;
    const int result = Call(method, url, root_ + url);
    return result == 0 ? Status().substr(9, 3) : std::to_string(result);
  }
  std::string Status() const { return server_.sent.substr(0, server_.sent.find("\r\n")); }
  std::string Body() const { return server_.sent.substr(server_.sent.find("\r\n\r\n") + 4); }
  std::string Doc(const std::string& name) const { return testsupport::ReadFile(root_ + "/" + name); }

  HMODULE library_ = nullptr;
  osken::DoDavFn doDav_ = nullptr;
  osken::IsDavFn isDav_ = nullptr;
  osken::IsDavMethodFn isDavMethod_ = nullptr;
  SetErrorLogFileFn setErrorLog_ = nullptr;
  FakeServer server_;
  long long length_ = -1;  // the request's length when not the body's
  osken::DavRequest request_{};
  std::string root_;
};

}  // namespace osken_test
