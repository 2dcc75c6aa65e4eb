// The virtual key table: letters, digits, function keys, the navigation block, the number pad
// and the punctuation keys of a US layout.
#include "platform/owl/qt/virtual_keys.h"

#include "platform/owl/win_styles.h"

namespace owl::qt {
namespace {

// Translates virtual-key codes into X keysyms and display names, and turns a packed hot-key word
// into readable text. Both lookups settle letters, digits, number pad digits and function keys by
// arithmetic, then scan one shared table, so a row added there serves both. The hot-key text is
// built on the name lookup; nothing here changes state.
struct KeyEntry {
  UINT vk;
  unsigned keysym;
  const char* name;
};

constexpr KeyEntry kKeys[] = {
    {0x08, 0xff08, "Backspace"}, {0x09, 0xff09, "Tab"},       {0x0D, 0xff0d, "Enter"},
    {0x13, 0xff13, "Pause"},     {0x1B, 0xff1b, "Esc"},       {0x20, 0x0020, "Space"},
    {0x21, 0xff55, "Page Up"},   {0x22, 0xff56, "Page Down"}, {0x23, 0xff57, "End"},
    {0x24, 0xff50, "Home"},      {0x25, 0xff51, "Left"},      {0x26, 0xff52, "Up"},
    {0x27, 0xff53, "Right"},     {0x28, 0xff54, "Down"},      {0x2C, 0xff61, "Print Screen"},
    {0x2D, 0xff63, "Insert"},    {0x2E, 0xffff, "Delete"},    {0x6A, 0xffaa, "Num *"},
    {0x6B, 0xffab, "Num +"},     {0x6D, 0xffad, "Num -"},     {0x6E, 0xffae, "Num Del"},
    {0x6F, 0xffaf, "Num /"},     {0xBA, 0x003b, ";"},         {0xBB, 0x003d, "="},
    {0xBC, 0x002c, ","},         {0xBD, 0x002d, "-"},         {0xBE, 0x002e, "."},
    {0xBF, 0x002f, "/"},         {0xC0, 0x0060, "`"},         {0xDB, 0x005b, "["},
    {0xDC, 0x005c, "\\"},        {0xDD, 0x005d, "]"},         {0xDE, 0x0027, "'"},
};

}  // namespace

unsigned KeysymOfVirtualKey(UINT vk) {
  // X gives letters separate keysyms per case, so 'H' (0x48) becomes 'h' (0x68).
  if (vk >= 'A' && vk <= 'Z') return 'a' + (vk - 'A');
  if (vk >= '0' && vk <= '9') return vk;
  if (vk >= 0x60 && vk <= 0x69) return 0xffb0 + (vk - 0x60);  // the number pad's digits
  // Both ranges run in step: F5 is 0x74, giving 0xffbe + 4 = 0xffc2.
  if (vk >= 0x70 && vk <= 0x87) return 0xffbe + (vk - 0x70);  // F1 to F24
  for (const KeyEntry& key : kKeys) {
    if (key.vk == vk) return key.keysym;
  }
  return 0;
}

std::string VirtualKeyName(UINT vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
  if (vk >= 0x60 && vk <= 0x69) return "Num " + std::to_string(vk - 0x60);
  if (vk >= 0x70 && vk <= 0x87) return "F" + std::to_string(vk - 0x70 + 1);
  for (const KeyEntry& key : kKeys) {
    if (key.vk == vk) return key.name;
  }
  return std::string();
}

// The low byte is the key and the high byte its modifiers: 0x0648 reads "Ctrl + Alt + H".
std::string HotKeyText(WORD hotKey) {
  if (hotKey == 0) return "None";
  const BYTE modifiers = HIBYTE(hotKey);
  std::string text;
  if (modifiers & HOTKEYF_CONTROL) text += "Ctrl + ";
  if (modifiers & HOTKEYF_SHIFT) text += "Shift + ";
  if (modifiers & HOTKEYF_ALT) text += "Alt + ";
  std::string key = VirtualKeyName(LOBYTE(hotKey));
  // An unnamed key becomes "?" so that the text never ends in a bare "+ ".
  return text + (key.empty() ? "?" : key);
}

}  // namespace owl::qt
