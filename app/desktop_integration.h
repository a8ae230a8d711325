#pragma once

// What ties the desktop program into the user's desktop: the language of its texts (English for
// an English locale, the Chinese source texts for any other), its icon, and the name of its
// desktop entry, so that docks and window lists show the installed entry's name and icon.
//
//   QApplication application(argc, argv);
//   SetUpDesktopProgram(application);   // before the first window is created

#include <QIcon>
#include <QLocale>

class QApplication;
class QTranslator;

namespace gedan {

// The desktop entry's and the AppStream component's name.
inline constexpr const char* kDesktopId = "io.github.gedan.Gedan";

// Loads the translation that fits `locale` into `translator`; false (nothing loaded) when the
// texts stay the Chinese source.
bool LoadTranslation(QTranslator& translator, const QLocale& locale);
// Loads Qt's own texts in the locale's language (Chinese under a Chinese locale); false when the
// system has none for it.
bool LoadQtTranslation(QTranslator& translator, const QLocale& locale);

// The program's icon, drawn to match the installed scalable icon.
QIcon ProgramIcon();

void SetUpDesktopProgram(QApplication& application);

}  // namespace gedan
