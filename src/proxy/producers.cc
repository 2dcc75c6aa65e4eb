// The proxy's entry points installed into the server's producer table.
#include "proxy/producers.h"

#include "proxy/ftp_request.h"
#include "proxy/no_proxy_hosts.h"
#include "proxy/origin_fetch.h"
#include "server/content_producers.h"
#include "server/http_window.h"
#include "server/request.h"

namespace proxy {

void InstallProducers() {
  server::ContentProducers& p = server::Producers();
  p.ProxyHttp = ProxyHttp;
  p.ProxyFtpRequest = ProxyFtpRequest;
  // The NoProxy list of the settings the running server uses.
  p.IsNoProxyHost = [](const server::Request& r, std::string_view host) {
    return IsNoProxyHost(r.settings.NoProxy, host);
  };
}

}  // namespace proxy
