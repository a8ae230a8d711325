#include "app/window_download.h"

#include <QEvent>
#include <QObject>

#include "app/main_window.h"
#include "app/qt_song_table.h"
#include "download/download_checked_songs.h"

namespace gedan {
namespace {

// Stops the running song when the window closes. The table is detached first: the stopped task's
// last reports then return at once instead of waiting for the GUI thread, which is busy stopping.
class StopOnClose : public QObject {
 public:
  StopOnClose(MainWindow& window, DownloadSession& session)
      : QObject(&window), window_(window), session_(session) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Close) {
      static_cast<QtSongTable&>(window_.songTable()).Detach();
      session_.SetTable(nullptr);
      session_.Stop();
    }
    return false;
  }

 private:
  MainWindow& window_;
  DownloadSession& session_;
};

}  // namespace

Text WindowSettings::Directory() const {
  return window_.Directory();
}

bool WindowSettings::ExternalMode() const {
  return window_.ExternalMode();
}

bool WindowSettings::WriteTags() const {
  return window_.settings().LibraryOption("tags");
}

bool WindowSettings::WriteLyrics() const {
  return window_.settings().LibraryOption("lrc");
}

void ConnectDownloads(MainWindow& window, DownloadSession& session) {
  session.SetTable(&window.songTable());
  window.installEventFilter(new StopOnClose(window, session));
  window.SetDownloadHandler([&window, &session] {
    const WindowSettings settings(window);
    DownloadCheckedSongs(window.songTable(), settings, session);
  });
}

}  // namespace gedan
