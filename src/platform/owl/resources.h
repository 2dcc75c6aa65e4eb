// The system's resources as data: dialog templates (controls with ids, kinds, texts, styles and
// positions in dialog units), menus and icons, registered by number once at start (src/resources
// describes every page and dialog for all backends) and found by the windows that use them.
// Registration and lookup are thread-safe; a registration replaces one of the same number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/owl/menu.h"
#include "platform/owl/win_ui_types.h"
#include "platform/owl/window_kind.h"

namespace owl {

struct ControlTemplate {
  WindowKind kind;
  int id;                // -1 for a label that nothing addresses
  std::string text;      // ANSI
  int x, y, cx, cy;      // dialog units; a combo box's cy is its dropped-down height
  DWORD style = 0;       // WS_DISABLED, WS_GROUP, ES_PASSWORD, CBS_DROPDOWNLIST, BS_DEFPUSHBUTTON...
};

struct DialogTemplate {
  int id;
  std::string caption;   // ANSI; a page's caption is its tab's text
  int cx, cy;            // dialog units
  std::string font;      // face name of the resource ("MS Sans Serif"); the backend maps it
  int pointSize = 8;
  DWORD style = 0;
  std::vector<ControlTemplate> controls;  // in tab order; radio groups start at WS_GROUP
};

struct IconResource {
  int id;
  int width = 16;
  int height = 16;
  std::vector<std::uint32_t> argb;  // width * height pixels, or empty when the backend draws it
};

void AddDialogResource(DialogTemplate dialog);
std::shared_ptr<const DialogTemplate> FindDialogResource(int id);

void AddMenuResource(int id, std::vector<TMenuItem> items);
std::shared_ptr<const std::vector<TMenuItem>> FindMenuResource(int id);

void AddIconResource(IconResource icon);
std::shared_ptr<const IconResource> FindIconResource(int id);

}  // namespace owl
