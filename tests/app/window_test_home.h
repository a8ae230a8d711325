#pragma once

// What every test of the window sets up: the user's folders inside a temporary one, so that what
// the window remembers stays with the test; the event pump the core's waits let through; and a
// message box that records instead of showing.
//
//   WindowTestHome home_;
//   void initTestCase() { QVERIFY(home_.SetUp()); }
//   void init() { home_.Forget(); }           // each test starts with nothing remembered
//   void cleanupTestCase() { home_.TearDown(); }

#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include "app/qt_window_side.h"
#include "app/remembered_list.h"
#include "frontend/event_pump.h"
#include "frontend/message_box.h"

namespace gedan::testing {

class WindowTestHome {
 public:
  bool SetUp() {
    if (!home_.isValid()) return false;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.path() + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home_.path() + "/data"));
    InstallEventPump(&pump_);
    InstallMessageBoxSink(&messages_);
    return true;
  }
  void Forget() {
    QSettings("gedan", "gedan").clear();
    QFile::remove(RememberedListPath());
  }
  void TearDown() {
    InstallEventPump(nullptr);
    InstallMessageBoxSink(nullptr);
  }
  QString path() const { return home_.path(); }

 private:
  QtEventPump pump_;
  QtMessageBox messages_;
  QTemporaryDir home_;
};

}  // namespace gedan::testing
