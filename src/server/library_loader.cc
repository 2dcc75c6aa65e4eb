// Loading the run-time libraries at start and unloading them at stop.
#include "server/library_loader.h"

#include <cstdio>
#include <string>
#include <vector>

#include "libs/torlan/torlan_api.h"
#include "platform/owl/message_box.h"
#include "platform/win32/dynamic_library.h"
#include "platform/win32/account_token.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/text_cp932.h"
#include "server/http_window.h"
#include "server/library_gateway_calls.h"
#include "server/library_socket_calls.h"
#include "server/server_runtime.h"
#include "shell/registry_key.h"
#include "text/ascii.h"

namespace server {
namespace {

// Loads the optional libraries according to the settings, stores their handles and entry points in
// the window, starts the gateway threads, and lets everything go again at a stop. LoadProxyLibrary
// has to run before StartGateways, which takes its entry point from the handle stored there. For
// the loaders that return a bool, a library that is absent only shows a box and still gives true;
// false is kept for a wrong proxy library version or a service check that fails. UnloadLibraries
// clears the handles and function pointers together, so that none points into a library that has
// gone.
typedef int (*ServiceFn)(const char* command, const char* desktop, const char* errorLog,
                         const char* account, const char* password);
typedef void (*DavSetErrorLogFileFn)(const char* errorLog, const char* commonLog,
                                     const char* traceLog);

// Shows the box only. Unlike WinsockError it adds no status line and no log line, and it waits
// until the user closes it.
void StopBox(httpWindow& window, const char* text) {
  ::MessageBox(nullptr, text, window.App->GetName().c_str(), MB_OK | MB_ICONSTOP);
}

// A path when its switch is on, else none.
const char* PathIf(const shell::Switch& on, const std::string& path) {
  // The pointer leads into the setting's own string and holds only while that string is unchanged,
  // which is why the callers keep ListLock while they use it. Null stands for a log that is
  // switched off.
  return on ? path.c_str() : nullptr;
}

// Gives the proxy library its log paths and SOCKS accounts, then fetches the two cache functions.
// If one of the setters is missing, nothing is handed over and the cache functions are not looked
// up either.
void HandOverLogFiles(httpWindow& window, HMODULE library) {
  const shell::Settings& s = window.settings();
  // Each lookup runs only if the one before it succeeded, so the first missing name is the one
  // reported, and no setter is called unless all five exist.
  const auto setError = win32::GetProcAddressAs<torlan::SetErrorLogFileFn>(library, "setErrorLogFile");
  const auto setProxy = setError ? win32::GetProcAddressAs<torlan::SetProxyLogFileFn>(library, "setProxyLogFile") : nullptr;
  const auto setCache = setProxy ? win32::GetProcAddressAs<torlan::SetCacheLogFileFn>(library, "setCacheLogFile") : nullptr;
  const auto setSocks = setCache ? win32::GetProcAddressAs<torlan::SetSocksLogFileFn>(library, "setSocksLogFile") : nullptr;
  const auto setAuth = setSocks ? win32::GetProcAddressAs<torlan::SetSocksAuthFn>(library, "setSocksAuth") : nullptr;
  const char* missing = !setError   ? "Can't find setErrorLogFile in TORLAN.DLL"
                        : !setProxy ? "Can't find setProxyLogFile in TORLAN.DLL"
                        : !setCache ? "Can't find setCacheLogFile in TORLAN.DLL"
                        : !setSocks ? "Can't find setSocksLogFile in TORLAN.DLL"
                        : !setAuth  ? "Can't find setSocksAuth in TORLAN.DLL"
                                    : nullptr;
  if (missing != nullptr) {
    StopBox(window, missing);
    return;
  }
  // Held shared to the end of the function, so that no writer changes the paths and account rows
  // while the library reads them through raw pointers.
  std::shared_lock<std::shared_mutex> paths(s.ListLock);
  const char* errorLog = PathIf(s.ErrorLog, s.LogPathErrors);
  setError(errorLog, PathIf(s.GatewayLog, s.LogPathGateway), PathIf(s.LogTrace, s.LogPathTrace));
  setProxy(errorLog, PathIf(s.ProxyLog, s.LogPathProxy));
  setCache(errorLog, PathIf(s.CacheLog, s.CacheLogFile));
  setSocks(errorLog, PathIf(s.SocksLog, s.LogPathSocks));
  const int flags = (s.SocksV4 ? torlan::kSocksV4 : 0) | (s.SocksV5 ? torlan::kSocksV5 : 0) |
                    (s.LogTrace ? torlan::kSocksTrace : 0);
  auto texts = [](const std::vector<std::string>& rows, std::size_t count) {
    // Each list is made exactly count long, because setAuth gets one count for three arrays. With
    // a count of 3 and the rows "a" and "b", the result is "a", "b", "".
    std::vector<const char*> out(count, "");
    for (std::size_t i = 0; i < count && i < rows.size(); ++i) out[i] = rows[i].c_str();
    return out;
  };
  const std::size_t count = s.SocksCount;
  const std::vector<const char*> users = texts(s.SocksUsers, count);
  const std::vector<const char*> passwords = texts(s.SocksPasswords, count);
  const std::vector<const char*> hosts = texts(s.SocksHosts, count);
  setAuth(static_cast<int>(count), flags, users.data(), passwords.data(), hosts.data());

  window.UseCacheFile = win32::GetProcAddressAs<UseCacheFileFn>(library, "UseCacheFile");
  window.MakeCacheFile = win32::GetProcAddressAs<MakeCacheFileFn>(library, "MakeCacheFile");
  // The two are kept as a pair: if either is missing, both become null, so testing one of them
  // tells about the other.
  if (window.UseCacheFile == nullptr || window.MakeCacheFile == nullptr) {
    window.UseCacheFile = nullptr;
    window.MakeCacheFile = nullptr;
    StopBox(window, "Can't find Use/MakeCacheFile in TORLAN.DLL");
  }
}

}  // namespace

// Returns false only when a library was found but its version is unsuitable; hProxyDll is then
// still null. True does not mean that a library is loaded.
bool LoadProxyLibrary(httpWindow& window) {
  const shell::Settings& s = window.settings();
  window.hProxyDll = nullptr;
  // These are the features that use the library; with all of them off it is not loaded at all.
  if (!(s.ProxyServer || s.PassHttp || s.PassFtp || s.PassSmtp || s.PassPop3 || s.Cache ||
        s.PassGwFtp || s.PassTelnet || s.SocksServer)) {
    return true;
  }
  HMODULE library = LoadLibrary(torlan::kLibraryName);
  // The start goes on without the library. If a gateway is switched on, StartGateways finds the
  // null handle and fails there.
  if (library == nullptr) {
    StopBox(window, "Can't Load Library TORLAN.DLL");
    return true;
  }
  const auto version = win32::GetProcAddressAs<torlan::GetDLLVersionFn>(library, "GetDLLVersion");
  if (version == nullptr) {
    FreeLibrary(library);
    window.WinsockError("Could not load TORLAN.DLL: found OLD VERSION");
    return false;
  }
  // The version must match exactly, so a newer library is turned down as well as an older one.
  if (version(0) != torlan::kVersion) {
    FreeLibrary(library);
    window.WinsockError("Could not load TORLAN.DLL: found Old Version");
    return false;
  }
  // Stored only after the version check, so a library that was freed above never leaves its handle
  // in the window.
  window.hProxyDll = library;
  // The tunnel works on the program's sockets through the program's own calls.
  if (const auto hand = win32::GetProcAddressAs<torlan::SetSocketCallsFn>(library, "setSocketCalls"))
    hand(&LibrarySocketCalls());
  // Handed over before StartGateways runs, since the gateways take their sockets, threads and log
  // writer from this table.
  if (const auto hand = win32::GetProcAddressAs<torlan::SetGatewayCallsFn>(library, "setGatewayCalls"))
    hand(&LibraryGatewayCalls());
  HandOverLogFiles(window, library);
  return true;
}

// Returns the token for the account that the service's registry key names, or null if the key or
// its first value can't be read, or if the account is SYSTEM. CgiAccountName is filled only when a
// logon is tried, and it is set even if that logon then fails.
HANDLE LogonCgiAccount(httpWindow& window) {
  shell::Settings& s = window.settings();
  s.CgiAccountName.clear();
  shell::RegKey key;
  if (key.Open(shell::ProfileKey("default") + "\\SVC\\Account", KEY_QUERY_VALUE) != ERROR_SUCCESS)
    return nullptr;
  // The first value: its name is the account, its data the password, which this platform does
  // not need (the service, running as root, switches to the account without one).
  shell::EnumeratedValue first;
  if (key.EnumValue(0, 256, 256, first) != ERROR_SUCCESS) return nullptr;
  key.Close();
  if (ascii::EqualsIgnoringCase(first.name, "SYSTEM")) return nullptr;
  s.CgiAccountName = first.name;
  // The registry gives the name in the ANSI code page, while the logon takes UTF-8.
  return win32::LogonAccount(cp932::Utf8FromAnsi(first.name).c_str());
}

bool LoadServiceLibrary(httpWindow& window) {
  const shell::Settings& s = window.settings();
  window.settings().CgiAccountName.clear();
  window.hServiceDll = nullptr;
  // Nothing to do unless the system is NT and the service option is on.
  if (!window.App->IsNT || !s.SVCService) return true;
  HMODULE library = LoadLibrary("QUELDA.DLL");
  if (library == nullptr) {
    StopBox(window, "Can't Load Library QUELDA.DLL");
    return true;
  }
  window.hServiceDll = library;
  // When already running as the service, only the account's token is needed. The library is let go
  // at once, and a null token does not stop the start.
  if (window.App->ServiceMode) {
    window.hLogonToken = LogonCgiAccount(window);
    FreeLibrary(library);
    window.hServiceDll = nullptr;
    return true;
  }
  window.hLogonToken = nullptr;
  const auto service = win32::GetProcAddressAs<ServiceFn>(library, "Service");
  if (service == nullptr) {
    StopBox(window, "Can't find Service in QUELDA.DLL");
    return true;
  }
  // Any result but 0 is taken as a service already installed, and this start is refused. The
  // handle then stays in the window until UnloadLibraries releases it.
  if (service("-CHECK", nullptr, s.LogPathErrors.c_str(), nullptr, nullptr) != 0) {
    window.WinsockError("VONDREL Service Already Installed. Start the Service in Contorl Panel.");
    return false;
  }
  FreeLibrary(library);
  window.hServiceDll = nullptr;
  return true;
}

// Looks the functions up one after the other and ends at the first missing one: those found before
// it stay set, the later ones stay null, and the library stays loaded until UnloadLibraries. If
// isDAV is missing, for instance, doDAV is set and isDAVMethod is null.
void LoadDavLibrary(httpWindow& window) {
  const shell::Settings& s = window.settings();
  window.hDavDll = nullptr;
  window.doDAV = nullptr;
  window.isDAV = nullptr;
  window.isDAVMethod = nullptr;
  if (!s.DAV) return;
  HMODULE library = LoadLibrary("OSKEN.DLL");
  if (library == nullptr) {
    StopBox(window, "Can't Load Library OSKEN.DLL");
    return;
  }
  window.hDavDll = library;
  if ((window.doDAV = win32::GetProcAddressAs<DoDavFn>(library, "doDAV")) == nullptr) {
    StopBox(window, "Can't find doDAV in OSKEN.DLL");
    return;
  }
  if ((window.isDAV = win32::GetProcAddressAs<IsDavFn>(library, "isDAV")) == nullptr) {
    StopBox(window, "Can't find isDAV in OSKEN.DLL");
    return;
  }
  if ((window.isDAVMethod = win32::GetProcAddressAs<IsDavMethodFn>(library, "isDAVMethod")) == nullptr) {
    StopBox(window, "Can't find isDAVMethod in OSKEN.DLL");
    return;
  }
  const auto setError = win32::GetProcAddressAs<DavSetErrorLogFileFn>(library, "setErrorLogFile");
  if (setError == nullptr) {
    StopBox(window, "Can't find setErrorLogFile in OSKEN.DLL");
    return;
  }
  // Keeps the paths from changing during the call. The common log's path is passed whatever the
  // switches say, while the other two are null when their logs are off.
  std::shared_lock<std::shared_mutex> paths(s.ListLock);
  setError(PathIf(s.ErrorLog, s.LogPathErrors), s.LogPathCommon.c_str(),
           PathIf(s.LogTrace, s.LogPathTrace));
}

void LoadRasLibrary(httpWindow& window) {
  window.hRasDll = nullptr;
  // A failed load shows no box; the null handle is the only sign of it.
  if (window.settings().UseRas) window.hRasDll = LoadLibrary("RASAPI32.DLL");
}

// Starts one gateway thread per configured row and one for SOCKS. A false result normally follows
// a message box shown here; quietEnd is set for the one failure that shows none, a SOCKS gateway
// that gives no thread.
bool StartGateways(httpWindow& window, bool* quietEnd) {
  shell::Settings& s = window.settings();
  *quietEnd = false;
  if (!(s.PassSmtp || s.PassPop3 || s.PassGwFtp || s.PassTelnet || s.SocksServer)) return true;
  if (window.hProxyDll == nullptr) {
    ::MessageBox(nullptr, "Can't find TORLAN.DLL", "Error", MB_OK);
    return false;
  }
  const auto gateway = win32::GetProcAddressAs<torlan::GateWayFn>(window.hProxyDll, "GateWay");
  if (gateway == nullptr) {
    char text[128];
    std::snprintf(text, sizeof text, "Can't get fucntion GateWay( ), errorcode = 0x%x",
                  static_cast<unsigned>(GetLastError()));
    ::MessageBox(nullptr, text, "Error", MB_OK);
    return false;
  }
  // The table ties each switch to its settings row, its library type and the window's vector for
  // its threads, so one loop serves all four protocols.
  struct Protocol {
    const shell::Switch& on;
    shell::GatewayProtocol row;
    int type;
    std::vector<HANDLE>* threads;
    const char* failure;
  } protocols[] = {
      {s.PassSmtp, shell::kSmtp, torlan::kGatewaySmtp, &window.hSMTPGW,
       "Can't create the Thread for SMTP Gateway Main Loop"},
      {s.PassPop3, shell::kPop3, torlan::kGatewayPop3, &window.hPOP3GW,
       "Can't create the Thread for POP3 Gateway Main Loop"},
      {s.PassGwFtp, shell::kFtp, torlan::kGatewayFtp, &window.hFTPGW,
       "Can't create the Thread for FTP Gateway Main Loop"},
      {s.PassTelnet, shell::kTelnet, torlan::kGatewayTelnet, &window.hTELNETGW,
       "Can't create the Thread for TELNET Gateway Main Loop"},
  };
  // The row lists may be shorter than the row count; a missing text reads as "" and a missing
  // number as 0.
  auto text = [](const std::vector<std::string>& rows, std::size_t i) {
    return i < rows.size() ? rows[i].c_str() : "";
  };
  auto number = [](const std::vector<int>& rows, std::size_t i) { return i < rows.size() ? rows[i] : 0; };
  for (const Protocol& p : protocols) {
    if (!p.on) continue;
    const std::size_t rows = s.GatewayCount[p.row];
    // Handles and sockets are sized anew for this start, so both vectors have one entry per row,
    // and a row that fails keeps null and -1.
    p.threads->assign(rows, nullptr);
    std::vector<std::int32_t>& sockets = window.GatewaySockets[p.row];
    sockets.assign(rows, -1);
    bool any = false;
    for (std::size_t i = 0; i < rows; ++i) {
      const int listenPort = number(s.GatewayPortGw[p.row], i);
      // Rows may share a listening port, and only the first of them asks for a new listener. With
      // the ports 25, 2525, 25 the flags are 1, 1, 0.
      BYTE newListener = 1;
      for (std::size_t j = 0; j < i; ++j) {
        if (number(s.GatewayPortGw[p.row], j) == listenPort) newListener = 0;
      }
      SOCKET listening = INVALID_SOCKET;
      HANDLE thread = gateway(0, s.ProxyIP.c_str(), static_cast<WORD>(listenPort), &listening,
                              text(s.GatewayHost[p.row], i), text(s.GatewayDelimiters[p.row], i),
                              static_cast<WORD>(number(s.GatewayPort[p.row], i)), p.type,
                              static_cast<int>(i), text(s.GatewayUser[p.row], i), newListener,
                              s.ProxyACLAllow.c_str(), s.ProxyACLDeny.c_str(), s.ProxyACLPath.c_str(), 0);
      (*p.threads)[i] = thread;
      // A row without a thread is recorded as -1. So is one whose thread came back with no socket,
      // since INVALID_SOCKET becomes -1 in 32 bits.
      sockets[i] = thread != nullptr ? static_cast<std::int32_t>(listening) : -1;
      if (sockets[i] != -1) any = true;
    }
    // One report per protocol, and only if none of its rows has a socket. It does not end the
    // loop, so the other protocols are still tried.
    if (!any) window.WinsockError(p.failure);
  }
  if (s.SocksServer) {
    SOCKET listening = INVALID_SOCKET;
    window.hSOCKSGW = gateway(0, s.ProxyIP.c_str(), static_cast<WORD>(s.SocksPort), &listening,
                              "socks.target", "", static_cast<WORD>(s.SocksPort), torlan::kGatewaySocks,
                              0, nullptr, 1, s.ProxyACLAllow.c_str(), s.ProxyACLDeny.c_str(),
                              s.ProxyACLPath.c_str(), s.SocksTimeout);
    // The gateways started above are not undone here; their threads and sockets remain recorded in
    // the window.
    if (window.hSOCKSGW == nullptr) {
      *quietEnd = true;
      return false;
    }
    window.SocksSocket = static_cast<std::int32_t>(listening);
    // A thread without a socket is reported, but the function still returns true.
    if (window.SocksSocket == -1) window.WinsockError("Can't create the Thread for SOCKS Gateway Main Loop");
  }
  return true;
}

// Releases what the loaders stored. Handles that are already null are passed over, so it also fits
// a start that loaded only some of the libraries.
void UnloadLibraries(httpWindow& window, bool threadsLeft) {
  // Threads still in the server may be inside a library: it stays loaded until they have left.
  auto release = [threadsLeft](HMODULE& library) {
    if (library == nullptr) return;
    if (threadsLeft) {
      // The handle moves to the runtime's list instead of being freed, because unloading would
      // take away code that a thread may still be running.
      Runtime().heldLibraries.push_back(library);
    } else {
      FreeLibrary(library);
    }
    library = nullptr;
  };
  release(window.hServiceDll);
  release(window.hDavDll);
  window.doDAV = nullptr;
  window.isDAV = nullptr;
  window.isDAVMethod = nullptr;
  if (window.hProxyDll != nullptr) {
    // freeSocksAuth is code inside the library, so it has to be looked up and called before the
    // handle is released.
    const auto freeAuth = win32::GetProcAddressAs<torlan::FreeSocksAuthFn>(window.hProxyDll, "freeSocksAuth");
    if (freeAuth != nullptr) freeAuth();
    release(window.hProxyDll);
  }
  window.UseCacheFile = nullptr;
  window.MakeCacheFile = nullptr;
  release(window.hRasDll);
  // The token came from LogonCgiAccount and is closed here, whether or not threads are left.
  if (window.hLogonToken != nullptr) {
    CloseHandle(window.hLogonToken);
    window.hLogonToken = nullptr;
  }
}

}  // namespace server
