// Texts across the toolkit boundary. The window layer's texts are ANSI bytes (CP932 on a
// Japanese system); they reach Qt as UTF-8 made by the layer's ANSI codec, and come back the same
// way. A text cut to a byte count before it got here (the tray tip's 127) may end in the first
// bytes of a character when no codec knows its lead bytes: that piece is dropped, never shown as
// a broken character.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <QString>
#include <string>
#include <string_view>

namespace owl::qt {

QString ToQt(std::string_view ansi);
std::string FromQt(const QString& text);
// The UTF-8 text without an incomplete last character.
std::string_view WholeUtf8(std::string_view utf8);
// A static's text as a label shows it: "&" marks a mnemonic and is not drawn, "&&" is one '&'.
QString WithoutMnemonics(const QString& text);
// Line ends: the layer's multi-line texts hold CR LF, Qt's LF.
QString ToQtLines(std::string_view ansi);
std::string FromQtLines(const QString& text);

}  // namespace owl::qt
