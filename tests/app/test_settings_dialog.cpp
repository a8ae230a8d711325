// The settings dialog: how the window reaches it, what OK and Cancel do with what was typed, and
// the values it refuses before they are taken.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include "app/desktop_integration.h"
#include "app/main_window.h"
#include "app/qt_window_side.h"
#include "app/remembered_list.h"
#include "app/remembered_settings.h"
#include "app/settings_dialog.h"
#include "http/network_settings.h"
#include "window_test_home.h"

namespace gedan {
namespace {

// Looks a control up by object name and stops the whole run with qFatal when it is absent, so
// callers can use the result without a null check and a renamed control fails here instead of
// crashing later.
template <typename Control>
Control* Field(const QWidget* dialog, const char* name) {
  auto* control = dialog->findChild<Control*>(QString::fromLatin1(name));
  if (control == nullptr) qFatal("no control %s", name);
  return control;
}

// Goes through the window's own entry point, then finds the dialog as a child of the window; the
// tests depend on it being parented there.
SettingsDialog* OpenDialog(MainWindow& window) {
  window.OpenSettings();
  return window.findChild<SettingsDialog*>();
}

// Types a value into every field of `dialog`, none of them the one it showed.
void ChangeEverything(SettingsDialog* dialog, const QString& folder, const QString& caFile) {
  // Each value differs from the defaults that the Cancel branch of
  // okAppliesAndRemembersCancelChangesNothing expects (4 workers against 1, 8 connections against
  // 3, lowest speed 0 against 1024, the opposite state for each check box), so a Cancel that kept
  // any field would show up.
  Field<QLineEdit>(dialog, "directory")->setText(folder);
  Field<QSpinBox>(dialog, "workers")->setValue(4);
  Field<QSpinBox>(dialog, "connections")->setValue(8);
  Field<QSpinBox>(dialog, "lowestSpeed")->setValue(0);
  Field<QCheckBox>(dialog, "tags")->setChecked(false);
  // Index 1 is the entry that the later checks read back as the id3v23 library option.
  Field<QComboBox>(dialog, "id3Version")->setCurrentIndex(1);
  Field<QCheckBox>(dialog, "cover")->setChecked(false);
  Field<QCheckBox>(dialog, "lyrics")->setChecked(true);
  Field<QCheckBox>(dialog, "m3u")->setChecked(true);
  Field<QCheckBox>(dialog, "playlistFolder")->setChecked(true);
  Field<QLineEdit>(dialog, "proxy")->setText("http://127.0.0.1:3128");
  Field<QLineEdit>(dialog, "caFile")->setText(caFile);
}

}  // namespace
}  // namespace gedan

using namespace gedan;

// Qt Test runs these private slots in declaration order, with init before each test and
// initTestCase and cleanupTestCase around the whole run, so englishTexts, which installs a
// translator, comes last.
class SettingsDialogTest : public QObject {
  Q_OBJECT

 private:
  gedan::testing::WindowTestHome home_;
  // Path of a file made once in initTestCase. It holds only a header line, and the cases here
  // accept it as a CA file.
  QString caFile_;

 private slots:
  void initTestCase() {
    QVERIFY(home_.SetUp());
    caFile_ = home_.path() + "/ca.pem";
    QFile ca(caFile_);
    QVERIFY(ca.open(QIODevice::WriteOnly));
    ca.write("-----BEGIN CERTIFICATE-----\n");
  }
  void init() {
    home_.Forget();
    // Network settings are set on their own, outside the window, so without this reset a dialog
    // applied in one test would still be in effect in the next.
    SetNetworkSettings({});
  }
  void cleanupTestCase() {
    SetNetworkSettings({});
    home_.TearDown();
  }

  // The 设置… button beside the fetch button, and an entry of the row menu.
  void theButtonAndTheRowMenuOpenIt() {
    MainWindow window;
    // The geometry checks below mean something only once the window is shown and laid out.
    window.ShowCentred();
    auto* button = window.findChild<QToolButton*>("settingsButton");
    QVERIFY(button != nullptr && button->isVisible());
    QCOMPARE(button->text(), QString::fromUtf8("设置…"));
    const QRect fetch = window.findChild<QWidget*>(QString::fromUtf8("按钮_获取"))->geometry();
    QVERIFY(!button->geometry().intersects(fetch));
    // A width below the size hint would cut the button's text.
    QVERIFY(button->width() >= button->sizeHint().width());
    QVERIFY(window.rect().contains(button->geometry()));

    QTest::mouseClick(button, Qt::LeftButton);
    SettingsDialog* dialog = window.findChild<SettingsDialog*>();
    QVERIFY(dialog != nullptr && dialog->isVisible());
    // The dialog goes away only after more event processing, so the check below polls instead of
    // testing once.
    dialog->reject();
    QTRY_VERIFY(window.findChild<SettingsDialog*>() == nullptr);

    // The row menu's entry is triggered by object name without the menu being shown; it must open
    // a second dialog now that the first is gone.
    window.rowMenu()->findChild<QAction*>("openSettings")->trigger();
    QVERIFY(window.findChild<SettingsDialog*>() != nullptr);
  }

  // It opens on what is in effect: the window's folder and songs at once, the remembered rest,
  // including what the row menu's toggles set.
  void itShowsWhatIsInEffect() {
    {
      // This object is in its own scope so that it is gone before the window reads the remembered
      // values.
      RememberedSettings settings;
      settings.SetConnections(5);
      settings.SetLowestSpeed(4096);
      settings.SetProxy("none");
      settings.SetCaFile(caFile_);
    }
    MainWindow window;
    window.findChild<QAction*>("option_lrc")->setChecked(true);
    window.findChild<QAction*>("option_id3v23")->setChecked(true);
    // The folder and the workers come from the window's live fields, not from what is remembered,
    // so the dialog must show these typed values.
    window.findChild<QLineEdit*>(QString::fromUtf8("编辑框2"))->setText("/music/x/");
    window.findChild<QSpinBox*>(QString::fromUtf8("同时下载"))->setValue(3);
    SettingsDialog* dialog = OpenDialog(window);
    QCOMPARE(Field<QLineEdit>(dialog, "directory")->text(), QString("/music/x/"));
    QCOMPARE(Field<QSpinBox>(dialog, "workers")->value(), 3);
    QCOMPARE(Field<QSpinBox>(dialog, "connections")->value(), 5);
    QCOMPARE(Field<QSpinBox>(dialog, "lowestSpeed")->value(), 4096);
    // Tags and cover are on, and m3u is off, without being set here. These are the same values the
    // Cancel branch of the next test finds stored.
    QVERIFY(Field<QCheckBox>(dialog, "tags")->isChecked());
    QCOMPARE(Field<QComboBox>(dialog, "id3Version")->currentIndex(), 1);
    QVERIFY(Field<QCheckBox>(dialog, "cover")->isChecked());
    QVERIFY(Field<QCheckBox>(dialog, "lyrics")->isChecked());
    QVERIFY(!Field<QCheckBox>(dialog, "m3u")->isChecked());
    QCOMPARE(Field<QLineEdit>(dialog, "proxy")->text(), QString("none"));
    QCOMPARE(Field<QLineEdit>(dialog, "caFile")->text(), caFile_);
    // The tag version and the cover mean nothing without tags.
    Field<QCheckBox>(dialog, "tags")->setChecked(false);
    QVERIFY(!Field<QComboBox>(dialog, "id3Version")->isEnabled());
    QVERIFY(!Field<QCheckBox>(dialog, "cover")->isEnabled());
  }

  void okAppliesAndRemembersCancelChangesNothing() {
    for (const char* button : {"ok", "cancel"}) {
      // Each pass starts from an empty store, so the Cancel pass reads the starting values: 3
      // connections, 1024 as the lowest speed, 1 worker.
      QSettings("gedan", "gedan").clear();
      SetNetworkSettings({});
      const bool ok = QByteArray(button) == "ok";
      const QString folder = home_.path() + "/songs/";
      {
        MainWindow window;
        const QString before = window.findChild<QLineEdit*>(QString::fromUtf8("编辑框2"))->text();
        SettingsDialog* dialog = OpenDialog(window);
        ChangeEverything(dialog, folder, caFile_);
        // The button is picked by object name, "ok" or "cancel", so both passes share one body.
        QTest::mouseClick(Field<QPushButton>(dialog, button), Qt::LeftButton);
        QTRY_VERIFY(window.findChild<SettingsDialog*>() == nullptr);
        QCOMPARE(window.findChild<QLineEdit*>(QString::fromUtf8("编辑框2"))->text(),
                 ok ? folder : before);
        QCOMPARE(window.Workers(), ok ? 4 : 1);
        // The network part is in effect at once.
        const NetworkSettings network = CurrentNetworkSettings();
        // An explicit proxy URL gives kExplicit. Without an apply, the mode stays at kEnvironment,
        // which is what the reset to default network settings leaves.
        QCOMPARE(network.proxyMode, ok ? ProxyMode::kExplicit : ProxyMode::kEnvironment);
        QCOMPARE(QString::fromStdString(network.caFile), ok ? caFile_ : QString());
      }
      // Remembered without the window's close having to write it.
      const RememberedSettings stored;
      QCOMPARE(stored.Connections(), ok ? 8 : 3);
      QCOMPARE(stored.LowestSpeed(), ok ? 0 : 1024);
      QCOMPARE(stored.LibraryOption("tags"), !ok);
      QCOMPARE(stored.LibraryOption("id3v23"), ok);
      QCOMPARE(stored.LibraryOption("cover"), !ok);
      QCOMPARE(stored.LibraryOption("lrc"), ok);
      QCOMPARE(stored.LibraryOption("m3u"), ok);
      QCOMPARE(stored.LibraryOption("folder"), ok);
      QCOMPARE(stored.Proxy(), ok ? QString("http://127.0.0.1:3128") : QString());
      QCOMPARE(stored.Workers(), ok ? 4 : 1);
    }
  }

  // A value that cannot work is said under its field as it is typed, and OK waits for it.
  void unusableValuesAreSaidInTheDialog() {
    // Each row sets both fields and names which of the two problem labels should be showing.
    struct Case {
      const char* proxy;
      QString caFile;
      bool proxyRefused;
      bool caFileRefused;
    };
    // Rows cover the http and socks5 schemes, "none", credentials, an unknown scheme, an empty
    // host, a path after the port, and a CA path that is missing or is a folder. The last row
    // refuses both fields at once.
    const QList<Case> cases = {
        {"", {}, false, false},
        {"none", {}, false, false},
        {"http://user:pw@127.0.0.1:3128", {}, false, false},
        {"socks5://127.0.0.1:1080", caFile_, false, false},
        {"gopher://127.0.0.1:70", {}, true, false},
        {"http://", {}, true, false},
        {"http://127.0.0.1:3128/path", {}, true, false},
        {"", home_.path() + "/missing.pem", false, true},
        {"", home_.path(), false, true},  // a folder, not a file
        {"http://", home_.path() + "/missing.pem", true, true},
    };
    MainWindow window;
    SettingsDialog* dialog = OpenDialog(window);
    auto* proxyProblem = Field<QLabel>(dialog, "proxyProblem");
    auto* caFileProblem = Field<QLabel>(dialog, "caFileProblem");
    auto* ok = Field<QPushButton>(dialog, "ok");
    for (const Case& c : cases) {
      const QString what = QString("%1 | %2").arg(c.proxy, c.caFile);
      Field<QLineEdit>(dialog, "proxy")->setText(c.proxy);
      Field<QLineEdit>(dialog, "caFile")->setText(c.caFile);
      // isHidden reads the label's own flag, so this check holds whether or not the dialog itself
      // is on screen.
      QVERIFY2(proxyProblem->isHidden() == !c.proxyRefused, qPrintable(what));
      QVERIFY2(caFileProblem->isHidden() == !c.caFileRefused, qPrintable(what));
      // Only the proxy text is checked for content here; the CA message's wording is checked in
      // englishTexts.
      if (c.proxyRefused) QVERIFY2(!proxyProblem->text().isEmpty(), qPrintable(what));
      // OK is enabled only when neither field is refused.
      QCOMPARE(ok->isEnabled(), !c.proxyRefused && !c.caFileRefused);
    }
    // Nothing refused was taken meanwhile.
    Field<QLineEdit>(dialog, "proxy")->setText("http://");
    // accept is called directly, not through the disabled OK button, so this checks that the
    // dialog itself holds back.
    dialog->accept();  // what Enter does: it waits too
    QVERIFY(window.findChild<SettingsDialog*>() != nullptr);
    QVERIFY(RememberedSettings().Proxy().isEmpty());
  }

  void englishTexts() {
    QTranslator english;
    QVERIFY(LoadTranslation(english, QLocale("en_US")));
    // The translator is installed before the window is built so its texts are made in English. It
    // is removed after the block so the Chinese texts come back.
    QApplication::installTranslator(&english);
    {
      MainWindow window;
      window.ShowCentred();
      auto* button = window.findChild<QToolButton*>("settingsButton");
      QCOMPARE(button->text(), QString("Settings…"));
      // The English text is longer: the link box gives way, nothing is cut or overlaps.
      QVERIFY(button->width() >= button->sizeHint().width());
      const QRect fetch = window.findChild<QWidget*>(QString::fromUtf8("按钮_获取"))->geometry();
      const QRect link = window.findChild<QWidget*>(QString::fromUtf8("编辑框1"))->geometry();
      // The longer English label must still leave the fetch button clear of both the settings
      // button and the link box.
      QVERIFY(!button->geometry().intersects(fetch) && !fetch.intersects(link));
      QVERIFY(window.rect().contains(button->geometry()));
      SettingsDialog* dialog = OpenDialog(window);
      QCOMPARE(dialog->windowTitle(), QString("Settings"));
      QCOMPARE(Field<QCheckBox>(dialog, "lyrics")->text(), QString("Save lyrics (.lrc)"));
      Field<QLineEdit>(dialog, "caFile")->setText(home_.path() + "/missing.pem");
      // The problem label follows the installed language as it is typed, not only when the dialog
      // opens.
      QCOMPARE(Field<QLabel>(dialog, "caFileProblem")->text(), QString("There is no such file"));
    }
    QApplication::removeTranslator(&english);
  }
};

// QTEST_MAIN supplies main with a QApplication. The .moc include provides the meta-object code
// that Q_OBJECT needs for a class defined in a .cpp file.
QTEST_MAIN(SettingsDialogTest)
#include "test_settings_dialog.moc"
