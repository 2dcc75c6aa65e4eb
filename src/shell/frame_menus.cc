// The frame's menu bars as resources and the tray menu, in English and in Japanese (written in
// UTF-8 here and converted to the ANSI code page once).
#include "shell/frame_menus.h"

#include <string>
#include <vector>

#include "platform/owl/resources.h"
#include "platform/owl/win_messages.h"
#include "platform/win32/text_cp932.h"
#include "shell/http_app.h"
#include "shell/local_text.h"

namespace shell {
namespace {

// Builds the frame's two menu bars and the tray menu. The small helpers make the nodes of a
// TMenuItem tree, and MenuBar assembles that tree from one BarTexts table, so both languages share
// a single layout and the same command ids. AddFrameMenuResources registers the results, while
// TrayMenu appends its items directly and picks each text by language on every call.
TMenuItem Item(UINT id, std::string text, UINT flags = MF_STRING) {
  return TMenuItem{flags, id, std::move(text), {}};
}
TMenuItem Separator() { return TMenuItem{MF_SEPARATOR, 0, "", {}}; }
TMenuItem Popup(std::string text, std::vector<TMenuItem> items) {
  return TMenuItem{MF_POPUP, 0, std::move(text), std::move(items)};
}

// The texts of one menu bar, in UTF-8.
struct BarTexts {
  // The file, options and help texts title the popups; the others label the items inside them.
  const char* file;
  const char* openLog;
  const char* save;
  const char* saveAs;
  const char* exit;
  const char* options;
  const char* general;
  const char* proxyCache;
  const char* help;
  const char* about;
};

// Separators stand before Open Log, before Save and before Exit.
std::vector<TMenuItem> MenuBar(const BarTexts& t) {
  auto a = [](const char* utf8) { return cp932::AnsiFromUtf8(utf8); };
  // Save and Save As are built grayed, so they cannot be chosen until their state is changed.
  return {Popup(a(t.file), {Separator(), Item(kCmOpenLog, a(t.openLog)), Separator(),
                            Item(kCmSave, a(t.save), MF_GRAYED), Item(kCmSaveAs, a(t.saveAs), MF_GRAYED),
                            Separator(), Item(CM_EXIT, a(t.exit))}),
          Popup(a(t.options), {Item(kCmOptionsGeneral, a(t.general)),
                               Item(kCmOptionsProxyCache, a(t.proxyCache))}),
          Popup(a(t.help), {Item(kCmAbout, a(t.about))})};
}

// The initialisers must follow the order of BarTexts' members, and one left out would hand a null
// pointer to the conversion. The text after the tab is only shown in the right-hand column; it
// binds no key.
constexpr BarTexts kEnglishBar{.file = "&File",
                               .openLog = "&Open Log...",
                               .save = "&Save",
                               .saveAs = "Save &As...",
                               .exit = "E&xit\tAlt+F4",
                               .options = "&Options",
                               .general = "&General...",
                               .proxyCache = "&Proxy/Cache...",
                               .help = "&Help",
                               .about = "&About..."};
// The access key stands in parentheses because the Japanese words hold no Latin letter to
// underline.
constexpr BarTexts kJapaneseBar{.file = "ﾌｧｲﾙ(&F)",
                                .openLog = "ﾛｸﾞを開く(&O)...",
                                .save = "保存(&S)...",
                                .saveAs = "名前を付けて保存(&A)...",
                                .exit = "終了(&X)\tAlt+F4",
                                .options = "ｵﾌﾟｼｮﾝ(&O)",
                                .general = "一般(&G)...",
                                .proxyCache = "ﾌﾟﾛｸｼ/ｷｬｯｼｭ(&P)...",
                                .help = "ﾍﾙﾌﾟ(&H)",
                                .about = "ﾊﾞｰｼﾞｮﾝ情報(&A).."};

const LocalText kTrayAbout("&About...", "ﾊﾞｰｼﾞｮﾝ情報(&A)...");
const LocalText kTrayGeneral("Options &General...", "ｵﾌﾟｼｮﾝ 一般(&G)...");
const LocalText kTrayProxyCache("Options &Proxy/Cache...", "ｵﾌﾟｼｮﾝ ﾌﾟﾛｸｼ/ｷｬｯｼｭ(&P)...");
const LocalText kTrayCacheOnly("&CacheOnly", "ｷｬｯｼｭのみ(&C)");
const LocalText kTrayOpenLog("&Open Log...", "ﾛｸﾞを開く(&O)...");
const LocalText kTrayExit("E&xit", "終了(&X)");

}  // namespace

void AddFrameMenuResources() {
  // A menu already registered under the id is kept, so calling this again adds no second copy.
  if (!owl::FindMenuResource(kEnglishMenu)) owl::AddMenuResource(kEnglishMenu, MenuBar(kEnglishBar));
  if (!owl::FindMenuResource(kJapaneseMenu)) owl::AddMenuResource(kJapaneseMenu, MenuBar(kJapaneseBar));
}

TPopupMenu TrayMenu(bool english, bool cache, bool cacheOnly, bool serviceMode) {
  const bool japanese = !english;
  TPopupMenu menu;
  menu.AppendMenu(MF_STRING, kCmAbout, kTrayAbout.In(japanese));
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, kCmOptionsGeneral, kTrayGeneral.In(japanese));
  menu.AppendMenu(MF_STRING, kCmOptionsProxyCache, kTrayProxyCache.In(japanese));
  // The separator and the item are added together, so without a cache no two separators meet, and
  // cacheOnly then has no effect.
  if (cache) {
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING | (cacheOnly ? MF_CHECKED : MF_UNCHECKED), kCmCacheOnly,
                    kTrayCacheOnly.In(japanese));
  }
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, kCmOpenLog, kTrayOpenLog.In(japanese));
  menu.AppendMenu(MF_SEPARATOR);
  // In service mode Exit stays visible but grayed, so this menu offers no way to end the service.
  menu.AppendMenu(MF_STRING | (serviceMode ? MF_GRAYED : MF_ENABLED), CM_EXIT, kTrayExit.In(japanese));
  return menu;
}

}  // namespace shell
