// httpOptPAcl: the proxy's AccessControl page. It edits the address patterns that may and may
// not use the proxy (one rule, for the path "/"); the rule's switch (always on) and its path are
// shown but cannot be changed. Patterns are taken as typed. An empty allowed list is stored
// empty, which lets every client use the proxy; the page says so beside the lists. Apply stops
// the server, stores, writes the registry and starts it again.
#pragma once

#include <string>

#include "options/option_page.h"

namespace options_access {

enum ProxyAclIds {
  kProxyAclPage = 1170,
  kAclBox = 101, kAclPathEdit = 102, kAclAllowEdit = 104, kAclDenyEdit = 111,
};

class httpOptPAcl : public options::OptionPage {
 public:
  httpOptPAcl(TPropertySheet* sheet, int resource) : OptionPage(sheet, resource) {}

  void SetupWindow() override;
  void WriteRegistry() override;

  void EvChanged() { SetChanged(); }

  DECLARE_RESPONSE_TABLE(httpOptPAcl);

 protected:
  std::string Question() override;
  void StoreSettings() override;

 private:
  struct Shown {
    BYTE on = 0;
    std::string path, allow, deny;
  };
  Shown ReadControls() const;
};

}  // namespace options_access
