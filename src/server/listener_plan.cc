// The listener rules of the start and the service offset of an accept thread.
#include "server/listener_plan.h"

#include "platform/winsock/winsock.h"

namespace server {

SocketSource PlanProxySocket(const shell::Settings& s, bool haveHttpSocket) {
  if (!s.ProxyServer || !s.PassHttp) return SocketSource::kNone;
  if (!s.HTTPServer || s.ServerPortProxy != s.ServerPort) return SocketSource::kOwn;
  return haveHttpSocket ? SocketSource::kHttp : SocketSource::kOwn;
}

SocketSource PlanFtpProxySocket(const shell::Settings& s, bool haveProxySocket) {
  if (!s.ProxyServer || !s.PassFtp) return SocketSource::kNone;
  if (s.ProxyFtp != s.ServerPortProxy) return SocketSource::kOwn;
  return haveProxySocket ? SocketSource::kProxy : SocketSource::kOwn;
}

SocketSource PlanTunnelSocket(const shell::Settings& s, bool haveProxySocket, bool haveFtpSocket) {
  if (!s.ProxyServer || !s.PassSecurity) return SocketSource::kNone;
  if (s.ProxySsl != s.ServerPortProxy && s.ProxySsl != s.ProxyFtp) return SocketSource::kOwn;
  if (s.ProxySsl == s.ServerPortProxy && haveProxySocket) return SocketSource::kProxy;
  if (s.ProxySsl == s.ProxyFtp && haveFtpSocket) return SocketSource::kFtpProxy;
  return haveProxySocket ? SocketSource::kProxy : SocketSource::kOwn;
}

SocketSource ShareWildcardPort(const shell::Settings& s, SocketSource planned, int port,
                               bool haveHttpSocket) {
  if (planned != SocketSource::kOwn || s.ProxyIP == "*.*.*.*") return planned;
  // An empty text reads as every address, a bad one as none: the own socket's start reports both.
  const std::uint32_t address = inet_addr(s.ProxyIP.c_str());
  if (address == INADDR_ANY || address == INADDR_NONE) return planned;
  if (!s.HTTPServer || s.UseVirtualHost || !haveHttpSocket || port != s.ServerPort) return planned;
  return SocketSource::kHttpByAddress;
}

int ServiceOffset(const shell::Settings& s, const ListeningSockets& k, std::int32_t socket) {
  const bool proxying = s.ProxyServer && (s.PassHttp || s.PassFtp || s.PassSecurity);
  if (!proxying) return kOffsetPlain;
  if (k.tunnel != -1 && socket == k.tunnel && k.tunnel != k.proxy && k.tunnel != k.ftp &&
      k.tunnel != k.http) {
    return kOffsetTunnel;
  }
  if (k.ftp != -1 && socket == k.ftp && k.ftp != k.proxy && k.ftp != k.http) return kOffsetFtpProxy;
  if (k.proxy != -1 && socket == k.proxy && k.proxy != k.http) return kOffsetProxy;
  // Two absent sockets are not a shared one.
  if (k.proxy != -1 && k.proxy == k.http) return kOffsetSharedProxy;
  return kOffsetPlain;
}

AddressListener AddressListenerOf(const shell::Settings& s, const ListeningSockets& k,
                                  std::int32_t socket) {
  // A proxy sharing the HTTP socket takes the FTP proxy and the tunnel of that port with it.
  if (socket == -1 || socket != k.http || k.proxy == k.http) return {};
  const std::uint32_t address = inet_addr(s.ProxyIP.c_str());
  if (k.ftp == k.http) return {address, kOffsetFtpProxy};
  if (k.tunnel == k.http) return {address, kOffsetTunnel};
  return {};
}

}  // namespace server
