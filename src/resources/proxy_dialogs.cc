// The Proxy page: the proxy's switch and address, its listening ports and forwarding switches,
// the HTTP version, the CONNECT ports, the anonymous FTP login, the parent proxies and the direct
// hosts, the headers the proxy adds and its log. The proxy access control page: the rule's
// switch and path (shown, not edited) and its allowed and denied address patterns.
#include "resources/proxy_dialogs.h"

#include "platform/owl/win_styles.h"
#include "resources/dialog_variants.h"

namespace resources {
namespace {

using K = owl::WindowKind;

// Describes the Proxy page and the proxy access control page as fixed control lists and registers
// them. Both are pages, so both go through AddPageResources and take three numbers each; there is
// no entry dialog here. A control has one rectangle for its English and Japanese texts, so a
// changed text must fit the same width in either language. Numbers such as 101 and 102 occur on
// both pages with different meanings, so a control is known only by its page and number together.
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD kBox = BS_AUTOCHECKBOX | WS_TABSTOP;

// Two blocks are read as tables. In the upper one, the switches 108, 125 and 109 have their
// listening ports in 129, 126 and 118, with the CONNECT ports beside them in 127. In the lower
// one, each parent proxy has an address and a port: 105 and 106 for HTTP, 131 and 133 for
// Security, 121 and 123 for FTP. The combo box 102 is sorted, so an item's index need not follow
// the order of adding. The last field ends at 216 of 218, so a new row needs space made above it.
DialogForm ProxyPage() {
  return {"Proxy",
          "ﾌﾟﾛｷｼ",
          252,
          218,
          {
              {K::CheckBox, 128, "Proxy Server", "ﾌﾟﾛｷｼｻｰﾊﾞ", 6, 5, 66, 10, kBox},
              {K::Static, -1, "Proxy IP Address:", "ﾌﾟﾛｷｼIPｱﾄﾞﾚｽ:", 76, 6, 68, 9},
              {K::Edit, 130, "", nullptr, 146, 4, 100, 12, kEdit},
              {K::Static, -1, "Pass:", "通過:", 6, 22, 24, 9},
              {K::CheckBox, 108, "http", nullptr, 32, 21, 44, 10, kBox},
              {K::Static, -1, "Port:", "ﾎﾟｰﾄ:", 78, 22, 22, 9},
              {K::Edit, 129, "", nullptr, 102, 20, 32, 12, kEdit},
              {K::Static, -1, "HTTP Version:", "HTTPﾊﾞｰｼﾞｮﾝ:", 140, 22, 58, 9},
              {K::ComboBox, 102, "", nullptr, 200, 20, 46, 40, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP},
              {K::CheckBox, 125, "Security", "ｾｷｭﾘﾃｨ", 32, 37, 60, 10, kBox},
              {K::Edit, 126, "", nullptr, 102, 36, 32, 12, kEdit},
              {K::Static, -1, "-->Connect Port:", "-->接続ﾎﾟｰﾄ:", 140, 38, 64, 9},
              {K::Edit, 127, "", nullptr, 206, 36, 40, 12, kEdit},
              {K::CheckBox, 109, "ftp", nullptr, 32, 53, 60, 10, kBox},
              {K::Edit, 118, "", nullptr, 102, 52, 32, 12, kEdit},
              {K::Static, -1, "FTPusername:password", "FTPﾕｰｻﾞ名:ﾊﾟｽﾜｰﾄﾞ", 32, 70, 86, 9},
              {K::Edit, 114, "", nullptr, 120, 68, 60, 12, kEdit},
              {K::Static, -1, ":", nullptr, 183, 70, 4, 9},
              {K::Edit, 115, "", nullptr, 188, 68, 58, 12, kEdit | ES_PASSWORD},
              {K::CheckBox, 104, "Use External Proxy", "外部ﾌﾟﾛｷｼを使う", 6, 86, 90, 10, kBox},
              {K::Static, -1, "Address: ", "ｱﾄﾞﾚｽ:", 50, 98, 60, 9},
              {K::Static, -1, "Port: ", "ﾎﾟｰﾄ:", 204, 98, 40, 9},
              {K::Static, -1, "HTTP:", nullptr, 12, 110, 36, 9},
              {K::Edit, 105, "", nullptr, 50, 108, 150, 12, kEdit},
              {K::Edit, 106, "", nullptr, 204, 108, 42, 12, kEdit},
              {K::Static, -1, "Security:", "ｾｷｭﾘﾃｨ:", 12, 124, 36, 9},
              {K::Edit, 131, "", nullptr, 50, 122, 150, 12, kEdit},
              {K::Edit, 133, "", nullptr, 204, 122, 42, 12, kEdit},
              {K::Static, -1, "FTP:", nullptr, 12, 138, 36, 9},
              {K::Edit, 121, "", nullptr, 50, 136, 150, 12, kEdit},
              {K::Edit, 123, "", nullptr, 204, 136, 42, 12, kEdit},
              {K::Static, -1, "No Proxy : ", "直接接続:", 6, 152, 42, 9},
              {K::Edit, 107, "", nullptr, 50, 150, 196, 12, kEdit},
              {K::Static, -1, "Headers created/modified by Proxy", "ﾌﾟﾛｷｼが作成/変更するﾍｯﾀﾞ", 6, 166, 150, 9},
              {K::CheckBox, 103, "User-Agent", nullptr, 12, 177, 58, 10, kBox},
              {K::CheckBox, 110, "Via", nullptr, 74, 177, 30, 10, kBox},
              {K::CheckBox, 111, "X-Forwarded-For", nullptr, 108, 177, 80, 10, kBox},
              {K::Static, -1, "Via:", nullptr, 12, 192, 20, 9},
              {K::Edit, 101, "", nullptr, 34, 190, 24, 12, ES_AUTOHSCROLL | WS_DISABLED},
              {K::Edit, 112, "", nullptr, 62, 190, 184, 12, kEdit},
              {K::CheckBox, 116, "Log", "ﾛｸﾞ", 6, 205, 32, 10, kBox},
              {K::Edit, 117, "", nullptr, 40, 204, 206, 12, kEdit},
          },
          {}};
}

// The switch 101 and the path 102 are disabled and have no WS_TABSTOP; input goes to 104, the
// allowed patterns, and 111, the denied ones. The note at the bottom states the rule for an empty
// 104, so it has to change along with that rule.
DialogForm ProxyAccessPage() {
  return {"AccessControl",
          "ｱｸｾｽ制御",
          252,
          218,
          {
              {K::CheckBox, 101, "AccessControl", "ｱｸｾｽ制御", 6, 6, 90, 10, BS_AUTOCHECKBOX | WS_DISABLED},
              {K::Static, -1, "Path", "ﾊﾟｽ", 6, 24, 40, 9},
              {K::Edit, 102, "", nullptr, 50, 22, 196, 12, ES_AUTOHSCROLL | WS_DISABLED},
              {K::Static, -1, "IP Addresses Allow", "許可するIPｱﾄﾞﾚｽ", 6, 42, 120, 9},
              {K::Edit, 104, "", nullptr, 6, 52, 240, 12, kEdit},
              {K::Static, -1, "Deny", "拒否", 6, 70, 120, 9},
              {K::Edit, 111, "", nullptr, 6, 80, 240, 12, kEdit},
              {K::Static, -1, "An empty allow list lets every client use the proxy.",
               "許可の欄が空のときは、どのｸﾗｲｱﾝﾄもﾌﾟﾛｷｼを使えます。", 6, 100, 240, 20},
          },
          {}};
}

}  // namespace

// The numbers come back in the order of registration, the 1200 block before the 1170 block, so the
// list is not sorted.
std::vector<int> AddProxyDialogResources() {
  std::vector<int> ids = AddPageResources(1200, ProxyPage());
  for (int id : AddPageResources(1170, ProxyAccessPage())) ids.push_back(id);
  return ids;
}

}  // namespace resources
