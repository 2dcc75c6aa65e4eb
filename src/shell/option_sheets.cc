// The sheets' page lists and the page makers.
#include "shell/option_sheets.h"

#include <map>
#include <mutex>

#include "shell/resource_variants.h"

namespace shell {
namespace {

// Lists the pages of the option sheets and builds them through makers installed at run time. The
// two list functions pair each kind with the resource PageResource picks; AddSheetPages then looks
// up each kind's maker in one shared table. SetPageMaker fills that table, so a maker has to be
// installed before the sheet is filled.
struct PageMakers {
  std::mutex lock;
  std::map<OptionPageKind, PageMaker> makers;
};

PageMakers& Makers() {
  // Built at the first call, so makers can be installed even while other static objects are still
  // being constructed.
  static PageMakers makers;
  return makers;
}

}  // namespace

std::vector<SheetPage> GeneralSheetPages(bool japaneseSystem, bool english, bool useVirtualHost, bool isNT) {
  using K = OptionPageKind;
  std::vector<std::pair<K, int>> pages = {
      {K::kGeneral, 1000},     {K::kAliases, 1110},           {K::kAppearance, 1100},
      {K::kFileTypes, 1120},   {K::kNegotiation, 1500},       {K::kUserAuthorization, 1150},
      {K::kAccessControl, 1160}, {K::kLog, 1300},
  };
  // The order of these two lines is the page order: with both conditions true the sheet has ten
  // pages, Service last.
  if (useVirtualHost) pages.emplace_back(K::kVirtualHost, 1600);
  if (isNT) pages.emplace_back(K::kService, 1400);
  std::vector<SheetPage> chosen;
  for (const auto& [kind, first] : pages) chosen.push_back({kind, PageResource(first, japaneseSystem, english)});
  return chosen;
}

std::vector<SheetPage> ProxySheetPages(bool japaneseSystem, bool english) {
  using K = OptionPageKind;
  std::vector<SheetPage> chosen;
  for (const auto& [kind, first] : std::vector<std::pair<K, int>>{{K::kProxy, 1200},
                                                                  {K::kGateway, 1220},
                                                                  {K::kCache, 1210},
                                                                  {K::kSocks, 1230},
                                                                  {K::kProxyAccessControl, 1170}}) {
    chosen.push_back({kind, PageResource(first, japaneseSystem, english)});
  }
  return chosen;
}

void SetPageMaker(OptionPageKind kind, PageMaker maker) {
  PageMakers& m = Makers();
  std::lock_guard<std::mutex> guard(m.lock);
  if (maker) {
    m.makers[kind] = std::move(maker);
  } else {
    m.makers.erase(kind);
  }
}

void AddSheetPages(TPropertySheet& sheet, const std::vector<SheetPage>& pages,
                   const std::function<void(OptionPageKind, TPropertyPage*)>& made) {
  for (const SheetPage& page : pages) {
    // The maker is copied under the lock and called after its release. A maker may thus call
    // SetPageMaker itself without a deadlock, and replacing it meanwhile does not destroy the copy
    // in use.
    PageMaker maker;
    {
      PageMakers& m = Makers();
      std::lock_guard<std::mutex> guard(m.lock);
      auto it = m.makers.find(page.kind);
      if (it != m.makers.end()) maker = it->second;
    }
    TPropertyPage* built = maker ? maker(sheet, page.resource) : nullptr;
    // Called with null too when no maker exists, so the receiver must check the pointer.
    if (made) made(page.kind, built);
  }
}

}  // namespace shell
