// Each page of this folder, made from the variant the sheet chose.
#include "options/server/page_makers.h"

#include "options/server/alias_page.h"
#include "options/server/appearance_page.h"
#include "options/server/cache_page.h"
#include "options/server/general_page.h"
#include "options/server/log_page.h"
#include "options/server/mime_page.h"
#include "options/server/negotiation_page.h"
#include "options/server/service_page.h"
#include "options/server/vhost_page.h"
#include "shell/option_sheets.h"

namespace options_server {

// Fills the table from which the settings sheets make their pages: for each page kind it installs
// one maker, a lambda that captures nothing and returns a new page built on the calling sheet with
// the resource number the sheet passes. No page exists when this returns; each is constructed when
// a sheet runs its maker. It therefore has to run before the first sheet asks for a page of these
// kinds.
void InstallPageMakers() {
  shell::SetPageMaker(shell::OptionPageKind::kAliases,
                      [](TPropertySheet& sheet, int resource) { return new httpOptAlias(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kAppearance,
                      [](TPropertySheet& sheet, int resource) { return new httpOptAppear(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kService,
                      [](TPropertySheet& sheet, int resource) { return new httpOptSvc(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kGeneral,
                      [](TPropertySheet& sheet, int resource) { return new httpOptions(&sheet, resource); });
  // Constructing this page has an effect beyond the sheet: it records itself in App().VHostPage,
  // where VHostPageOf finds it, and copies the settings' hosts before its window exists.
  shell::SetPageMaker(shell::OptionPageKind::kVirtualHost,
                      [](TPropertySheet& sheet, int resource) { return new httpOptVHost(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kFileTypes,
                      [](TPropertySheet& sheet, int resource) { return new httpOptMime(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kNegotiation,
                      [](TPropertySheet& sheet, int resource) { return new httpNegotiation(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kLog,
                      [](TPropertySheet& sheet, int resource) { return new httpOptlog(&sheet, resource); });
  shell::SetPageMaker(shell::OptionPageKind::kCache,
                      [](TPropertySheet& sheet, int resource) { return new httpOptCache(&sheet, resource); });
}

}  // namespace options_server
