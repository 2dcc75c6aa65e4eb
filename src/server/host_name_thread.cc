// The host-name thread of a window's first start: replaces the local host name by the canonical
// one when the setting asks for it, and in service mode waits for the service's terminate event
// to stop the server and end the process. It reaches the window only through work posted to the
// UI thread, so that it never touches a window that has gone in the meantime.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/owl/application.h"
#include "platform/owl/ui_thread.h"
#include "platform/win32/named_event.h"
#include "platform/win32/thread.h"
#include "server/http_window.h"
#include "server/server_stop_steps.h"

namespace server {
namespace {

struct HostNameStart {
  httpWindow* window;
  std::string hostName;
  bool resolve;
  bool serviceMode;
};

// On the UI thread, while the window is still the server window.
void OnWindow(httpWindow* window, std::function<void(httpWindow&)> work) {
  owl::PostToUiThread([window, work = std::move(work)] {
    if (ServerWindow == window) work(*window);
  });
}

void ShowLookup(httpWindow* window, const std::string& text) {
  OnWindow(window, [text](httpWindow& w) {
    if (w.App != nullptr && w.App->LookupMessageBar != nullptr) w.App->LookupMessageBar->SetText(text);
  });
}

// The canonical name of the host, or its dotted address, or "localhost".
void ResolveServerName(const HostNameStart& start) {
  httpWindow* window = start.window;
  ShowLookup(window, "Getting a hostname and an address...");
  std::string chosen = "localhost";
  std::optional<HostEntry> entry = CopyHostEntry(gethostbyname(start.hostName.c_str()));
  char text[256];
  if (entry && !entry->Addresses.empty()) {
    in_addr address{};
    address.s_addr = entry->Addresses.front();
    const std::string dotted = inet_ntoa(address);
    std::optional<HostEntry> reverse =
        CopyHostEntry(gethostbyaddr(reinterpret_cast<const char*>(&address.s_addr), 4, AF_INET));
    chosen = reverse && !reverse->Name.empty() ? reverse->Name : dotted;
    std::snprintf(text, sizeof text, "host = %s, addr = %s", chosen.c_str(), dotted.c_str());
  } else {
    entry.reset();
    std::snprintf(text, sizeof text, "host = localhost, addr = 127.0.0.1");
  }
  ShowLookup(window, text);
  OnWindow(window, [chosen, entry](httpWindow& w) {
    std::snprintf(w.HostName, sizeof w.HostName, "%s", chosen.c_str());
    w.LocalHostEnt = entry;
  });
}

DWORD HostNameThread(void* argument) {
  std::unique_ptr<HostNameStart> start(static_cast<HostNameStart*>(argument));
  if (start->resolve) ResolveServerName(*start);
  HANDLE event = OpenEvent(EVENT_ALL_ACCESS, TRUE, "VondsvcTerminateEvent");
  if (event == nullptr) return 0;
  if (!start->serviceMode) {
    CloseHandle(event);
    return 0;
  }
  WaitForSingleObject(event, INFINITE);
  CloseHandle(event);
  OnWindow(start->window, [](httpWindow& w) {
    w.StopServer();
    w.RemoveTrayIcon();
    if (w.App != nullptr) {
      w.App->TrayIconAdded = 0;
      w.App->ServiceMode = 0;
      w.App->ExitAfterRun = 1;
    }
    PostQuitMessage(-1);
  });
  return 0;
}

}  // namespace

bool StartHostNameThread(httpWindow& window) {
  auto* start = new HostNameStart{&window, window.HostName, window.settings().GetHostname != 0,
                                  window.App != nullptr && window.App->ServiceMode != 0};
  window.hHostNameThread = CreateThread(nullptr, 4096, HostNameThread, start, 0, &window.HostNameThreadId);
  if (window.hHostNameThread != nullptr) return true;
  delete start;
  window.hHostNameThread = INVALID_HANDLE_VALUE;
  return false;
}

}  // namespace server
