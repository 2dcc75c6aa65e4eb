// The request's part of a run's variables.
#include "dynamic/cgi_request_variables.h"

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "server/client_connection.h"
#include "server/host_cache.h"
#include "server/host_lists.h"
#include "server/http_window.h"
#include "server/request.h"

namespace dynamic {
namespace {

// Settles the client's host name for a program run and gathers the request's share of the run's
// variables. SettleRemoteHost leaves its result in the connection's RemoteHostName, which
// RequestVariables copies, so it has to run first. Two locks are used, one at a time: ListLock
// while the document root is copied out of the host lists, HostCacheLock while the slots' name
// entries are read or replaced.
std::string DocumentRootOf(const server::Request& r) {
  std::shared_lock lock(r.settings.ListLock);
  const std::optional<server::HostLists> host =
      server::SelectHostLists(r.settings, r.conn.request.VHostIndex);
  return host && host->root != nullptr ? *host->root : r.settings.DocumentRoot;
}

}  // namespace

void SettleRemoteHost(server::Request& r, bool keepSlotEntry) {
  server::ClientConnection& c = r.conn;
  const shell::Settings& s = r.settings;
  server::httpWindow& w = r.window;
  // NoRemoteHost wins when both settings are on. With RemoteHost alone the name already there
  // stands, and the slot's entry is left alone whatever keepSlotEntry says.
  if (!s.NoRemoteHost && s.RemoteHost) return;
  if (s.NoRemoteHost) {
    c.link.RemoteHostName = c.link.RemoteAddr;
  } else {
    c.link.RemoteIP = c.link.PeerAddr.sin_addr.s_addr;
    std::string name;
    {
      // The lock is let go before the reverse lookup below, which can block for long and would
      // hold up other slots that need the cache.
      std::lock_guard<std::mutex> lock(w.HostCacheLock);
      for (int i = 0; i < static_cast<int>(w.ClientHostCache.size()); ++i) {
        const std::shared_ptr<server::HostCache>& entry = w.ClientHostCache[i];
        if (i != r.slot && entry && c.link.RemoteAddr == entry->AddrText) name = entry->HostName;
      }
    }
    if (name.empty()) {
      const std::uint32_t address = c.link.PeerAddr.sin_addr.s_addr;
      c.link.HostEnt = gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET);
      name = c.link.HostEnt != nullptr && c.link.HostEnt->h_name != nullptr
                 ? std::string(c.link.HostEnt->h_name)
                 : c.link.RemoteAddr;
    }
    c.link.RemoteHostName = name.substr(0, server::kHostNameMax);
  }
  if (keepSlotEntry) return;
  auto entry = std::make_shared<server::HostCache>(c.link.RemoteAddr.c_str(),
                                                   c.link.RemoteHostName.c_str());
  std::lock_guard<std::mutex> lock(w.HostCacheLock);
  if (r.slot < static_cast<int>(w.ClientHostCache.size()))
    w.ClientHostCache[r.slot] = std::move(entry);
}

CgiVariables RequestVariables(const server::Request& r) {
  const server::ClientConnection& c = r.conn;
  const shell::Settings& s = r.settings;
  CgiVariables v;
  v.serverName = r.window.HostName;
  if (s.ShowConfig) v.serverConfig = s.ProfileName;
  v.protocolVersion = c.request.Version;
  v.serverPort = static_cast<unsigned long>(s.ServerPort);
  v.documentRoot = DocumentRootOf(r);
  // A pointer, not a copy: the variables must not outlive the request's headers.
  v.headers = &c.request.Headers;
  if (!c.request.ContentType.empty()) v.contentType = c.request.ContentType;
  v.remoteHost = c.link.RemoteHostName;
  v.remoteAddr = c.link.RemoteAddr;
  // The port is kept in network order: 50000 (bytes C3 50) would read as 20675 on a little-endian
  // machine without ntohs.
  v.remotePort = ntohs(c.link.PeerAddr.sin_port);
  v.logPrefix = c.link.LogPrefix;
  v.authorization = c.request.Authorization;
  return v;
}

}  // namespace dynamic
