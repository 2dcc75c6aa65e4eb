// The sandbox folder of each test (its registry store and runtime folder) and the small file
// steps the tests share.
#include "sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out.good()) << "cannot write " << path;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string BinaryDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

bool HasTool(const std::string& name) {
  const std::string command = "command -v '" + name + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

void SandboxedTest::SetUp() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vondrel-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  ASSERT_NE(made, nullptr);
  dir_ = made;
  setenv("VONDREL_HKLM", HklmPath().c_str(), 1);
  std::filesystem::create_directory(Path("run"));
  setenv("VONDREL_RUN", Path("run").c_str(), 1);
  // The test runs in a folder of the sandbox, so that what its program writes by a relative name
  // (the logs, by default) goes with the sandbox and never mixes with the files the test names.
  previousDir_ = std::filesystem::current_path().string();
  std::filesystem::create_directory(Path("cwd"));
  std::filesystem::current_path(Path("cwd"));
}

void SandboxedTest::TearDown() {
  if (dir_.empty()) return;
  std::error_code back;
  if (!previousDir_.empty()) std::filesystem::current_path(previousDir_, back);
  if (std::getenv("VONDREL_KEEP_SANDBOX") == nullptr) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  } else {
    std::printf("sandbox kept: %s\n", dir_.c_str());
  }
}

}  // namespace testsupport
