// httpOptProxy: the Proxy page of the proxy and cache sheet. It edits the proxy's switch and
// address, its three listening ports and forwarding switches, the CONNECT ports, the anonymous
// FTP login, the parent proxies and the direct hosts, the headers the proxy adds, the HTTP
// version it speaks and its log. The server takes these at start, so Apply stops it, stores
// every value of the page, writes the registry and starts it again. The question names the
// first area, in a fixed order, that differs from the settings.
#pragma once

#include <string>

#include "options/option_page.h"
#include "platform/win32/win_types.h"

class TComboBox;

namespace options_access {

enum ProxyIds {
  kProxyPage = 1200,
  kVersionShown = 101, kVersionCombo = 102, kUserAgentBox = 103, kExternalBox = 104, kExtProxyEdit = 105,
  kProxyPortEdit = 106, kNoProxyEdit = 107, kPassHttpBox = 108, kPassFtpBox = 109, kViaBox = 110,
  kForwardedBox = 111, kPseudonymEdit = 112, kFtpUserEdit = 114, kFtpPasswordEdit = 115, kProxyLogBox = 116,
  kProxyLogEdit = 117, kProxyFtpEdit = 118, kExtFtpEdit = 121, kFtpPortEdit = 123, kPassSecurityBox = 125,
  kProxySslEdit = 126, kConnectPortsEdit = 127, kProxyServerBox = 128, kServerPortEdit = 129,
  kProxyIpEdit = 130, kExtSslEdit = 131, kSslPortEdit = 133,
};

// What the page shows, read as Apply reads it (or taken from the settings).
struct ProxyValues {
  BYTE ProxyServer = 0, PassHttp = 0, PassSecurity = 0, PassFtp = 0, ExternalProxy = 0;
  BYTE UserAgent = 0, Via = 0, XForwardedFor = 0, ProxyLog = 0;
  int ServerPortProxy = 0, ProxySsl = 0, ProxyFtp = 0, ProxyPort = 0, ProxyPortSsl = 0, ProxyPortFtp = 0;
  DWORD HttpVersionProxy = 0;
  std::string ProxyIP, ExtProxy, ExtSslProxy, ExtFtpProxy, FtpUsername, FtpPassword, Pseudonym,
      LogPathProxy, NoProxy, ConnectPortSsl;
};

ProxyValues ProxyValuesOf(const shell::Settings& settings);
// The question for the first area where `shown` differs from `stored`, or empty.
std::string ProxyQuestion(const ProxyValues& shown, const ProxyValues& stored, bool japanese);

class httpOptProxy : public options::OptionPage {
 public:
  httpOptProxy(TPropertySheet* sheet, int resource);

  void SetupWindow() override;
  void ApplyChanges() override;
  void WriteRegistry() override;

  void EvChanged() { SetChanged(); }

  DECLARE_RESPONSE_TABLE(httpOptProxy);

 private:
  ProxyValues ReadControls() const;
  void StoreValues(const ProxyValues& values);
  void ShowPseudonym();
  std::string ServerHostName() const;

  TComboBox* version_;
};

}  // namespace options_access
