// What kind of window a model object is. Dialog templates name their controls' kinds with it, and
// backends choose the toolkit widget by it.
#pragma once

namespace owl {

enum class WindowKind {
  Window,          // a plain window that paints itself (a frame's client)
  FrameWindow,
  DecoratedFrame,  // a frame with message bars
  MessageBar,
  Dialog,
  PropertySheet,
  PropertyPage,
  // Controls, as dialog templates hold them:
  Static,
  GroupBox,
  Icon,       // a static showing an icon resource (its text is the icon id in decimal)
  Edit,
  CheckBox,
  RadioButton,
  Button,     // a push button; BS_DEFPUSHBUTTON marks the default one
  ComboBox,
  ListBox,
  ListView,   // report view
  HotKey,
};

constexpr bool IsControlKind(WindowKind kind) { return kind >= WindowKind::Static; }

const char* KindName(WindowKind kind);

}  // namespace owl
