// A service library for the Service page's tests: Service answers the codes the test scripted, in
// turn (0 once they are used up), and records the five texts of every call.
#include <string>
#include <vector>

namespace {

std::vector<int> codes;
std::size_t next = 0;
std::string calls;

}  // namespace

extern "C" __attribute__((visibility("default"))) int Service(const char* command, const char* desktop,
                                                              const char* errorLog, const char* account,
                                                              const char* password) {
  auto text = [](const char* t) { return t != nullptr ? std::string(t) : std::string("(null)"); };
  calls += text(command) + "|" + text(desktop) + "|" + text(errorLog) + "|" + text(account) + "|" + text(password) + "\n";
  return next < codes.size() ? codes[next++] : 0;
}

extern "C" __attribute__((visibility("default"))) void FakeServiceScript(const int* scripted, int count) {
  codes.assign(scripted, scripted + count);
  next = 0;
  calls.clear();
}

extern "C" __attribute__((visibility("default"))) const char* FakeServiceCalls() { return calls.c_str(); }
