// ANSI and UTF-8 at the Qt boundary.
#include "platform/owl/qt/qt_text.h"

#include "platform/owl/ansi_codec.h"

namespace owl::qt {

std::string_view WholeUtf8(std::string_view utf8) {
  // Step back over at most three continuation bytes to the start of the last character.
  size_t start = utf8.size();
  int continuation = 0;
  while (start > 0 && continuation < 4 && (static_cast<unsigned char>(utf8[start - 1]) & 0xC0) == 0x80) {
    --start;
    ++continuation;
  }
  if (start == 0) return utf8;
  const unsigned char lead = static_cast<unsigned char>(utf8[start - 1]);
  int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0) return utf8;  // not a lead byte: an invalid text, which Qt shows with U+FFFD
  if (continuation + 1 < length) return utf8.substr(0, start - 1);
  return utf8;
}

QString ToQt(std::string_view ansi) {
  std::string utf8 = AnsiToUtf8(ansi);
  std::string_view whole = WholeUtf8(utf8);
  return QString::fromUtf8(whole.data(), static_cast<int>(whole.size()));
}

std::string FromQt(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  return Utf8ToAnsi(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString WithoutMnemonics(const QString& text) {
  QString plain;
  plain.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&')) {
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) plain += QLatin1Char('&'), ++i;
      continue;
    }
    plain += text[i];
  }
  return plain;
}

QString ToQtLines(std::string_view ansi) {
  QString text = ToQt(ansi);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return text;
}

std::string FromQtLines(const QString& text) {
  QString crlf = text;
  crlf.replace(QLatin1String("\n"), QLatin1String("\r\n"));
  return FromQt(crlf);
}

}  // namespace owl::qt
