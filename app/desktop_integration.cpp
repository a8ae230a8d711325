#include "app/desktop_integration.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTranslator>

namespace gedan {

bool LoadTranslation(QTranslator& translator, const QLocale& locale) {
  // Tries gedan_<language>.qm for each of the locale's UI languages; the Chinese texts are the
  // source and have no file, so a Chinese or unknown locale loads nothing.
  return translator.load(locale, QStringLiteral("gedan"), QStringLiteral("_"),
                         QStringLiteral(":/i18n"));
}

namespace {

// The drawing of the installed scalable icon (app/data), on its 64 x 64 grid.
QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 64.0, size / 64.0);

  QLinearGradient background(0, 4, 0, 60);
  background.setColorAt(0, QColor(0xff, 0x8a, 0x3d));
  background.setColorAt(1, QColor(0xe0, 0x3e, 0x52));
  painter.setPen(Qt::NoPen);
  painter.setBrush(background);
  painter.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);

  // A note: two heads joined by a beam.
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRectF(13, 35, 11, 9));
  painter.drawEllipse(QRectF(31, 31, 11, 9));
  QPainterPath beam;
  beam.moveTo(21, 39);
  beam.lineTo(21, 15);
  beam.lineTo(42, 11);
  beam.lineTo(42, 35);
  beam.lineTo(39, 35);
  beam.lineTo(39, 17);
  beam.lineTo(24, 20);
  beam.lineTo(24, 39);
  beam.closeSubpath();
  painter.drawPath(beam);

  // A downward arrow at the lower right.
  QPainterPath arrow;
  arrow.moveTo(47, 38);
  arrow.lineTo(53, 38);
  arrow.lineTo(53, 46);
  arrow.lineTo(57, 46);
  arrow.lineTo(50, 54);
  arrow.lineTo(43, 46);
  arrow.lineTo(47, 46);
  arrow.closeSubpath();
  painter.drawPath(arrow);
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(DrawIcon(size));
  return icon;
}

bool LoadQtTranslation(QTranslator& translator, const QLocale& locale) {
  // Qt's own texts (a text box's menu, a dialog's buttons) as Debian installs them
  // (qt6-translations-l10n).
  return translator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

void SetUpDesktopProgram(QApplication& application) {
  static QTranslator translator;
  if (LoadTranslation(translator, QLocale::system())) application.installTranslator(&translator);
  static QTranslator qtTexts;
  if (LoadQtTranslation(qtTexts, QLocale::system())) application.installTranslator(&qtTexts);
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
  QApplication::setWindowIcon(ProgramIcon());
}

}  // namespace gedan
