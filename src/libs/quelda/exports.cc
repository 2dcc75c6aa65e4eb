// The export of libquelda.so: Service(command, desktop, error log, account, password), answering
// a Win32 error code. "-CHECK" asks whether the service is installed: this library installs none,
// so the answer is 0 (not installed) and a server started outside service mode runs. Installing
// and removing a service are not offered: every other command answers 120
// (ERROR_CALL_NOT_IMPLEMENTED), which the callers treat as a failed installation.
#include <cstring>

extern "C" __attribute__((visibility("default"))) int Service(const char* command, const char*,
                                                              const char*, const char*,
                                                              const char*) {
  constexpr int kCallNotImplemented = 120;
  if (command != nullptr && std::strcmp(command, "-CHECK") == 0) return 0;
  return kCallNotImplemented;
}
