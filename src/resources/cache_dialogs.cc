// The Cache page: the cache and cache-only switches, the cache root, the size limit and the
// delay of the maintenance pass, the expiry rules, the file-size limits, the cache file scheme
// and the cache log.
#include "resources/cache_dialogs.h"

#include "platform/owl/win_messages.h"
#include "platform/owl/win_styles.h"
#include "resources/dialog_variants.h"

namespace resources {
namespace {

using K = owl::WindowKind;

// A path is often longer than its box, so the edit boxes scroll sideways while the user types.
constexpr DWORD kEditStyle = ES_AUTOHSCROLL | WS_TABSTOP;
// Each box is switched on its own, so each is a tab stop and none starts a group.
constexpr DWORD kBoxStyle = BS_AUTOCHECKBOX | WS_TABSTOP;

// The list of changes is empty, so the three variants differ in their texts and font alone. Labels
// have id -1 and can't be addressed one by one; a label that code must change needs an id of its
// own.
DialogForm CachePage() {
  // The clean-up delay reads as one sentence across three controls: a label, edit box 104 and a
  // second label. Both languages must split their words around the box, which spans 108 to 138
  // between labels at 6 and 142. Rows at x 16 belong to the check box above them at x 6. CBS_SORT
  // orders the entries of combo 102 by text, so an entry's position need not be the order in which
  // it was added. The height of 60 includes the dropped list.
  return {"Cache",
          "キャッシュ",
          252,
          218,
          {
              {K::CheckBox, 101, "Cache On", "キャッシュする", 6, 4, 70, 10, kBoxStyle},
              {K::CheckBox, 120, "Cache Only", "キャッシュのみ", 84, 4, 80, 10, kBoxStyle},
              {K::Static, -1, "Cache Root: ", "ルート: ", 6, 21, 76, 9},
              {K::Edit, 103, "", nullptr, 84, 19, 162, 12, kEditStyle},
              {K::Static, -1, "Cache Size : ", "サイズ : ", 6, 37, 76, 9},
              {K::Edit, 105, "", nullptr, 84, 35, 40, 12, kEditStyle},
              {K::Static, -1, "MBytes ( 0 for No Limit )", "MB (0 は無制限)", 128, 37, 118, 9},
              {K::Static, -1, "Garbage Collection  in", "整理: 接続の", 6, 53, 100, 9},
              {K::Edit, 104, "", nullptr, 108, 51, 30, 12, kEditStyle},
              {K::Static, -1, "sec after connection", "秒後", 142, 53, 104, 9},
              {K::CheckBox, 111, "Cache Expiry Check", "有効期限を確かめる", 6, 68, 120, 10, kBoxStyle},
              {K::Static, -1, "CacheLastModifiedFactor :", nullptr, 16, 83, 100, 9},
              {K::Edit, 108, "", nullptr, 124, 81, 44, 12, kEditStyle},
              {K::Static, -1, "CacheDefaultExpiry :", nullptr, 16, 99, 100, 9},
              {K::Edit, 110, "", nullptr, 124, 97, 90, 12, kEditStyle},
              {K::CheckBox, 121, "Cache expires for 'Pragma: no-cache'", "'Pragma: no-cache' で期限切れにする", 6, 114,
               220, 10, kBoxStyle},
              {K::CheckBox, 112, "Cache Size Limit", "サイズを制限する", 6, 129, 100, 10, kBoxStyle},
              {K::Static, -1, "Minimum :", "最小 :", 16, 145, 44, 9},
              {K::Edit, 113, "", nullptr, 62, 143, 54, 12, kEditStyle},
              {K::Static, -1, "Maximum :", "最大 :", 124, 145, 44, 9},
              {K::Edit, 114, "", nullptr, 170, 143, 54, 12, kEditStyle},
              {K::Static, -1, "CacheFile Scheme", "ファイルの置き方", 6, 163, 76, 9},
              {K::ComboBox, 102, "", nullptr, 84, 161, 162, 60,
               CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP},
              {K::CheckBox, 117, "Cache Log", "キャッシュログ", 6, 180, 80, 10, kBoxStyle},
              {K::Static, -1, "Log Filename : ", "ログファイル : ", 6, 197, 76, 9},
              {K::Edit, 119, "", nullptr, 84, 195, 162, 12, kEditStyle},
          },
          {}};
}

}  // namespace

// Registers variants 0, 1 and 2 of the one form as 1210, 1211 and 1212.
std::vector<int> AddCacheDialogResources() { return AddPageResources(1210, CachePage()); }

}  // namespace resources
