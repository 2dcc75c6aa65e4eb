// The variants of a dialog template.
#include "resources/dialog_variants.h"

#include "platform/win32/text_cp932.h"

namespace resources {
namespace {

// The variant's text in the ANSI code page.
std::string Text(int variant, const char* english, const char* japanese) {
  // Only variant 2 is converted; the English text passes through unchanged, so it should stay
  // plain ASCII.
  if (variant == 2 && japanese != nullptr) return cp932::AnsiFromUtf8(japanese);
  return english != nullptr ? english : "";
}

}  // namespace

// Builds the dialog in two layers: the shared form first, then the changes meant for this variant.
owl::DialogTemplate VariantTemplate(int resource, const DialogForm& form) {
  // The last digit is the variant: 1101 gives 1, 3302 gives 2.
  const int variant = resource % 10;
  owl::DialogTemplate dialog{resource,
                             Text(variant, form.englishCaption, form.japaneseCaption),
                             form.cx,
                             form.cy,
                             variant == 1 ? kWesternDialogFont : kJapaneseDialogFont,
                             variant == 1 ? 8 : 9,
                             0,
                             {}};
  for (const ControlForm& c : form.controls) {
    owl::ControlTemplate control{c.kind, c.id, Text(variant, c.english, c.japanese), c.x, c.y, c.cx, c.cy, c.style};
    for (const VariantChange& change : form.changes) {
      // Both variant and id must match. A change with id -1 would reach every unnamed label of the
      // variant.
      if (change.variant != variant || change.id != c.id) continue;
      if (change.text != nullptr) control.text = variant == 2 ? cp932::AnsiFromUtf8(change.text) : change.text;
      // Style bits are only added, so a change can disable a control but can't enable one that the
      // form disables.
      control.style |= change.addStyle;
    }
    dialog.controls.push_back(std::move(control));
  }
  return dialog;
}

std::vector<int> AddPageResources(int first, const DialogForm& form) {
  // A first number not ending in 0 would shift the variants: 1101 would build 1, 2 and 3.
  for (int v = 0; v < 3; ++v) owl::AddDialogResource(VariantTemplate(first + v, form));
  return {first, first + 1, first + 2};
}

std::vector<int> AddEntryDialogResources(int englishResource, const DialogForm& form) {
  // There is no variant 0 here, so the number passed in must end in 1.
  for (int id : {englishResource, englishResource + 1}) owl::AddDialogResource(VariantTemplate(id, form));
  return {englishResource, englishResource + 1};
}

}  // namespace resources
