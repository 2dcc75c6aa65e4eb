// Each page of this folder, made from the variant the sheet chose.
#include "options/server/page_makers.h"

#include "options/server/alias_page.h"
#include "options/server/appearance_page.h"
#include "options/server/general_page.h"
#include "options/server/service_page.h"
#include "options/server/vhost_page.h"
#include "shell/option_sheets.h"

namespace options_server {

void InstallPageMakers() {
  shell::SetPageMaker(shell::OptionPageKind::kAliases,
                      [](TPropertySheet& sheet, int resource) { return new httpOptAlias(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kAppearance,
                      [](TPropertySheet& sheet, int resource) { return new httpOptAppear(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kService,
                      [](TPropertySheet& sheet, int resource) { return new httpOptSvc(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kGeneral,
                      [](TPropertySheet& sheet, int resource) { return new httpOptions(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kVirtualHost,
                      [](TPropertySheet& sheet, int resource) { return new httpOptVHost(&sheet, resource); });
}

}  // namespace options_server
