#include "app/window_download.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>

#include "app/main_window.h"
#include "app/qt_song_table.h"
#include "download/download_checked_songs.h"
#include "download/song_archive.h"
#include "download/song_file_name.h"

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

// What a run has done so far; songs end on engine threads, the window reads on its own.
struct RunCounts {
  std::atomic<int> done{0};
  std::atomic<int> failed{0};
};

int CheckedRows(const SongTable& table) {
  int checked = 0;
  for (int row = 0; row < table.GetItemCount(); ++row) checked += table.GetCheckState(row) == 1;
  return checked;
}

// Redraws the running song's bar, the run's line below the table and the title's percentage,
// four times a second, from the engine's counters.
void ShowRunProgress(MainWindow& window, DownloadSession& session, const RunCounts& counts,
                     int selected, const QElapsedTimer& clock) {
  const ProgressSnapshot song = GetProgress(session.downloader());
  double songFraction = 0;
  if (song.running && song.total > 0) {
    songFraction =
        std::clamp(static_cast<double>(song.done) / static_cast<double>(song.total), 0.0, 1.0);
    window.songModel().SetProgress(session.currentRow(), songFraction);
  }
  const int finished = counts.done + counts.failed;
  const double runFraction =
      selected > 0 ? std::min(1.0, (finished + songFraction) / selected) : 0.0;
  // Time left from the pace so far; unknown until some of the run is behind.
  int secondsLeft = -1;
  if (runFraction > 0.01) {
    const double elapsed = static_cast<double>(clock.elapsed()) / 1000.0;
    secondsLeft = static_cast<int>(elapsed / runFraction - elapsed + 0.5);
  }
  window.ShowRunStatus(counts.done, selected, counts.failed,
                       song.running ? song.bytesPerSecond : -1, secondsLeft);
  window.SetRunPercent(static_cast<int>(runFraction * 100));
}

void RunDownloads(MainWindow& window, DownloadSession& session) {
  const WindowSettings settings(window);
  auto& table = static_cast<QtSongTable&>(window.songTable());
  const int selected = CheckedRows(table);
  RunCounts counts;
  QElapsedTimer clock;
  clock.start();
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout,
                   [&] { ShowRunProgress(window, session, counts, selected, clock); });
  ticker.start(250);

  const RunSummary run =
      DownloadCheckedSongs(table, settings, session, [&](const SongReport& report) {
        if (report.outcome == SongOutcome::kFailed) {
          ++counts.failed;
        } else {
          ++counts.done;
        }
        if (report.outcome == SongOutcome::kSaved) table.SetProgress(report.row, 1.0);
      });

  ticker.stop();
  window.ClearRunStatus();
  window.SetRunPercent(-1);
  if (selected > 0) window.ShowRunSummary(run.saved + run.present + run.handedOver, run.failed);
}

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

bool WindowSettings::WriteId3v23() const {
  return window_.settings().LibraryOption("id3v23");
}

void ConnectDownloads(MainWindow& window, DownloadSession& session) {
  session.SetTable(&window.songTable());
  window.installEventFilter(new StopOnClose(window, session));
  window.SetDownloadHandler([&window, &session] { RunDownloads(window, session); });
  if (session.options().archive != nullptr) {
    window.SetForgetHook([&window, &session](int row) {
      SongArchive* archive = session.options().archive;
      if (archive == nullptr) return;
      archive->Forget(window.songTable().GetItemText(row, kColumnHash));
      ShowArchiveMessage(archive);
    });
  }
  window.SetSongPathHook([&window](int row) {
    const Text name = window.songTable().GetItemText(row, kColumnName);
    return SongFilePath(window.Directory(), SanitizeFileName(name), kLongestNameSuffix);
  });
}

}  // namespace gedan
