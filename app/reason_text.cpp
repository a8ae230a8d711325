#include "app/reason_text.h"

#include <QCoreApplication>

#include "app/qt_text.h"
#include "frontend/reason_words.h"

namespace gedan {

QString ReasonText(std::string_view english) {
  // The name of the window's language: the English translation names its own.
  const QString chinese = QStringLiteral("简体中文");
  const bool inChinese = QCoreApplication::translate("gedan::ReasonText", "简体中文") == chinese;
  const std::string shown = inChinese ? ReasonInChinese(english) : std::string(english);
  // A reason may quote the server (its reason phrase, a page's title): one plain line all the same.
  return WithoutControls(QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())));
}

}  // namespace gedan
