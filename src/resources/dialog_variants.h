// A dialog template written once for its variants. A page has three resources: x00 (English
// texts with the Japanese dialog font), x01 (English texts, the Western "MS Sans Serif") and x02
// (Japanese texts, the Japanese font); an entry dialog has x01 and x02. Each control gives its
// English text and, where it has one, its Japanese text (UTF-8; the English one stands in where
// there is none); a variant may change a control's text or add to its style (a resource that
// disables a control, a button labelled otherwise).
#pragma once

#include <vector>

#include "platform/owl/resources.h"

namespace resources {

inline constexpr char kWesternDialogFont[] = "MS Sans Serif";
inline constexpr char kJapaneseDialogFont[] = "MS UI Gothic";

struct ControlForm {
  owl::WindowKind kind;
  int id;  // -1 for a label that nothing addresses
  const char* english;
  const char* japanese;  // UTF-8; null: the English text
  int x, y, cx, cy;      // dialog units, the same in every variant
  DWORD style = 0;
};

// One variant's change of one control.
struct VariantChange {
  int variant;           // 0, 1 or 2 (the last digit of the resource)
  int id;
  const char* text;      // UTF-8; null keeps the text
  DWORD addStyle = 0;    // WS_DISABLED...
};

struct DialogForm {
  const char* englishCaption;
  const char* japaneseCaption;  // UTF-8; null: the English caption
  int cx, cy;
  std::vector<ControlForm> controls;
  std::vector<VariantChange> changes;
};

// The template of one variant: `resource` ends in 0, 1 or 2 for the variant.
owl::DialogTemplate VariantTemplate(int resource, const DialogForm& form);

// Registers x00, x01 and x02 of a page (first is x00); returns their numbers.
std::vector<int> AddPageResources(int first, const DialogForm& form);
// Registers x01 and x02 of an entry dialog (englishResource is x01); returns their numbers.
std::vector<int> AddEntryDialogResources(int englishResource, const DialogForm& form);

}  // namespace resources
