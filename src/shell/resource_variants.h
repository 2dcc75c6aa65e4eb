// Which dialog resource a page or an entry dialog is built from. A page has three: x00 (English
// texts with the Japanese dialog font) on a Japanese system with the English user interface, x02
// (Japanese texts) on a Japanese system with the Japanese one, x01 (English texts, the Western
// font) on every other system whatever the language says. An entry dialog has two: x01 with the
// English user interface, x02 otherwise. Headings, popups, messages and captions follow `English`
// alone, as the entry dialogs do.
#pragma once

namespace shell {

// `first` is the page's x00 resource (General 1000: 1000, 1001 or 1002).
constexpr int PageResource(int first, bool japaneseSystem, bool english) {
  if (!japaneseSystem) return first + 1;
  return english ? first : first + 2;
}

// `english` is the dialog's x01 resource (3501: 3501 or 3502).
constexpr int EntryDialogResource(int englishResource, bool english) {
  return english ? englishResource : englishResource + 1;
}

}  // namespace shell
