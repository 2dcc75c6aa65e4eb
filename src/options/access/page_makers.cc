// Each page of this folder, made from the variant the sheet chose.
#include "options/access/page_makers.h"

#include "options/access/acl_page.h"
#include "options/access/gateway_page.h"
#include "options/access/ip_acl_page.h"
#include "options/access/proxy_acl_page.h"
#include "options/access/proxy_page.h"
#include "options/access/socks_page.h"
#include "shell/option_sheets.h"

namespace options_access {

// Registers one factory for each of six option page kinds, so code that asks for a page by kind
// needs none of the page headers. Each lambda captures nothing and passes the sheet and the
// resource number unchanged to the page's constructor, which leaves the choice of resource to the
// caller. Pages are made with new and returned as plain pointers, and nothing here keeps or
// deletes them.
void InstallPageMakers() {
  shell::SetPageMaker(shell::OptionPageKind::kUserAuthorization,
                      [](TPropertySheet& sheet, int resource) { return new httpOptAcl(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kAccessControl,
                      [](TPropertySheet& sheet, int resource) { return new httpOptIPAcl(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kProxy,
                      [](TPropertySheet& sheet, int resource) { return new httpOptProxy(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kGateway,
                      [](TPropertySheet& sheet, int resource) { return new httpOptGateway(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kSocks,
                      [](TPropertySheet& sheet, int resource) { return new httpOptSocks(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kProxyAccessControl,
                      [](TPropertySheet& sheet, int resource) { return new httpOptPAcl(&sheet, resource); });
}

}  // namespace options_access
