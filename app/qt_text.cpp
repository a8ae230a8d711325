/*
 * Converts between the core's internal text and QString by way of UTF-16, and replaces control
 * characters one UTF-16 unit at a time.
 */
#include "app/qt_text.h"

#include "text/encoding.h"

namespace gedan {

QString ToQString(TextView text) {
  const std::u16string wide = AnsiToUtf16String(text);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

Text FromQString(const QString& text) {
  // QString::size counts UTF-16 units, which is what the view's length needs.
  return Utf16StringToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                               static_cast<std::size_t>(text.size())));
}

QString WithoutControls(QString text) {
  for (QChar& c : text) {
    const char16_t unit = c.unicode();
    if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) c = QLatin1Char(' ');
  }
  return text;
}

}  // namespace gedan
