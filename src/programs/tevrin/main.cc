// tevrin, the CGI helper program: started by the server with its profile's helper folder in
// VONDREL_HELPER_DIR, it reads the mailslot "helper" there; each "NT" (or "98", "95") message
// is one program start to serve, "STOP" ends it. It is ready once its mailslot is read.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/win32/helper_channel.h"
#include "programs/tevrin/helper_serve.h"

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs("Usage: tevrin   the CGI helper program, started by vondrel with VONDREL_HELPER_DIR set\n",
               stdout);
    return 0;
  }
  const char* folder = std::getenv("VONDREL_HELPER_DIR");
  if (folder == nullptr || *folder == '\0') return 2;
  std::optional<win32::Mailslot> slot = win32::Mailslot::Create(folder, "helper");
  if (!slot) return 1;
  for (;;) {
    const std::optional<std::string> message = slot->Read(-1);
    if (!message) continue;
    if (*message == "STOP") return 0;
    if (*message == "NT" || *message == "98" || *message == "95") tevrin::ServeStart(folder);
  }
}
