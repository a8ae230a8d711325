#include "app/program.h"

#include <QApplication>
#include <QString>

#include "app/desktop_integration.h"
#include "app/main_window.h"
#include "app/notice_check.h"
#include "app/qt_window_side.h"
#include "app/quit_signals.h"
#include "app/window_download.h"
#include "download/download_task.h"
#include "download/song_archive.h"
#include "frontend/event_pump.h"
#include "frontend/message_box.h"

namespace gedan {

void ProgramExit() {
  // What runs from here on must no longer reach into Qt.
  InstallEventPump(nullptr);
  InstallMessageBoxSink(nullptr);
}

int ProgramMain(int argc, char** argv) {
  QApplication application(argc, argv);
  SetUpDesktopProgram(application);
  QtEventPump pump;
  QtMessageBox messages;
  InstallEventPump(&pump);
  InstallMessageBoxSink(&messages);
  {
    // The user's download archive, for every run of the window and for its "forget"; declared
    // first, so that it outlives the window, whose hooks hold it.
    SongArchive archive;
    MainWindow window;
    SessionOptions session;
    session.archive = &archive;
    WindowDownloads* downloads = ConnectDownloads(window, session);
    window.Load(NoticeCheck);
    // `gedan LINK` (what the desktop entry passes for a link dropped on its icon) fetches LINK.
    if (argc >= 2 && argv[1][0] != '-') window.FetchLinkSoon(QString::fromLocal8Bit(argv[1]));
    // Closing the window ends the loop, also while rows are still being filled in: the fill then
    // finds the song table detached and stops before the loop returns.
    {
      // Told to end, the program closes as the user would close it, without a question; a
      // dialog that is open goes first, so that nothing holds the loop.
      QuitSignals quit([&window] {
        for (QWidget* widget : QApplication::topLevelWidgets())
          if (widget != &window && widget->isVisible()) widget->close();
        window.CloseWithoutAsking();
      });
      application.exec();
    }
    // The run's threads end before the archive they record into is closed, and before the
    // window, which owns the table the run reports into, is destroyed.
    downloads->StopAndWait();
    ProgramExit();
  }
  return 0;
}

}  // namespace gedan
