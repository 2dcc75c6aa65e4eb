// The option sheets' pages: which pages each sheet holds, in which order and from which dialog
// resources, and the makers of the pages. The pages live above the server (src/options/...); the
// program installs a maker for every page that exists, and a sheet holds only the pages that
// have one, so a sheet stays correct while some pages are still missing.
#pragma once

#include <functional>
#include <vector>

#include "platform/owl/property_sheet.h"

namespace shell {

enum class OptionPageKind {
  kGeneral, kAliases, kAppearance, kFileTypes, kNegotiation, kUserAuthorization, kAccessControl,
  kLog, kVirtualHost, kService,
  kProxy, kGateway, kCache, kSocks, kProxyAccessControl,
};

struct SheetPage {
  OptionPageKind kind;
  int resource;  // the variant chosen
};

// The general sheet: General, Aliases, Appearance/Index, File Types, Content Negotiation,
// UserAuthorization, AccessControl, Log, then Virtual Host with virtual hosts on, then Service on
// the NT family; each from its variant for the system and the language.
std::vector<SheetPage> GeneralSheetPages(bool japaneseSystem, bool english, bool useVirtualHost, bool isNT);
// The proxy and cache sheet: Proxy, Gateway, Cache, SOCKS, proxy AccessControl.
std::vector<SheetPage> ProxySheetPages(bool japaneseSystem, bool english);
// The file-types sheet's one page, from resource 1120 whatever the language.
inline constexpr SheetPage kFileTypesSheetPage{OptionPageKind::kFileTypes, 1120};

// Makes a page of `sheet` from `resource` (the page adds itself to the sheet).
using PageMaker = std::function<TPropertyPage*(TPropertySheet& sheet, int resource)>;
// Installs (or, with an empty maker, removes) the maker of a kind of page.
void SetPageMaker(OptionPageKind kind, PageMaker maker);
// Adds the pages that have a maker, in order; `made` gets each made page by kind (null for the
// ones missing).
void AddSheetPages(TPropertySheet& sheet, const std::vector<SheetPage>& pages,
                   const std::function<void(OptionPageKind, TPropertyPage*)>& made);

}  // namespace shell
