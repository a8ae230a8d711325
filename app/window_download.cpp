#include "app/window_download.h"

#include <QCoreApplication>
#include <algorithm>

#include "app/main_window.h"
#include "app/qt_song_table.h"
#include "app/qt_text.h"
#include "app/reason_text.h"
#include "catalogue/playlist_name.h"
#include "download/directory.h"
#include "download/download_checked_songs.h"
#include "download/song_archive.h"
#include "download/song_file_name.h"
#include "download/task_failure_words.h"
#include "frontend/message_box.h"
#include "text/encoding.h"

namespace gedan {
namespace {

// The name of the playlist the window fetched last.
Text PlaylistNameOf(const MainWindow& window) {
  const SongListResult& fetched = window.lastFetch();
  return fetched.playlistName.empty() ? PlaylistName({}, window.ShareLink()) : fetched.playlistName;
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

int WindowSettings::LowestSpeed() const {
  return window_.settings().LowestSpeed();
}

bool WindowSettings::PlaylistFolder() const {
  return window_.settings().LibraryOption("folder");
}

bool WindowSettings::WriteM3u() const {
  return window_.settings().LibraryOption("m3u");
}

WindowDownloads::WindowDownloads(MainWindow& window, DownloadSession& session)
    : QObject(&window), window_(window), session_(session) {
  ticker_.setInterval(250);
  connect(&ticker_, &QTimer::timeout, this, [this] { ShowProgress(); });
}

WindowDownloads::~WindowDownloads() {
  // The window is going: no more drawing, only the end of the run's threads.
  if (!run_) return;
  run_->Stop();
  run_->Wait();
  run_.reset();
}

void WindowDownloads::Start() {
  if (run_) return;
  const WindowSettings settings(window_);
  auto& table = static_cast<QtSongTable&>(window_.songTable());
  std::vector<SongJob> jobs = PlanCheckedSongs(table, settings);
  playlistFile_.reset();
  if (settings.PlaylistFolder() || settings.WriteM3u()) {
    // The songs of the fetched playlist, in its folder when asked, and its playlist file after.
    RunPlanner planner(settings.Directory(), settings.PlaylistFolder());
    std::vector<int> rows;
    for (const SongJob& job : jobs) rows.push_back(job.row);
    const PlaylistPlan& plan =
        planner.AddPlaylist(table, rows, window_.ShareLink(), PlaylistNameOf(window_));
    if (settings.WriteM3u() && !settings.ExternalMode()) playlistFile_ = plan;
    jobs = planner.jobs();
  }
  // What the rows said of an earlier run no longer holds.
  for (const SongJob& job : jobs) {
    table.SetItemText(job.row, kColumnProgress, Text());
    table.SetItemText(job.row, kColumnStatus, Text());
    table.SetProgress(job.row, 0);
    window_.songModel().SetReason(job.row, QString());
  }
  const RunOptions options = RunOptionsOf(settings, session_.options(), window_.Workers());
  window_.HoldWork();
  run_ = std::make_unique<DownloadRun>(&table, std::move(jobs), options, this);
  run_->Start();
  ticker_.start();
}

void WindowDownloads::Stop() {
  if (run_) run_->Stop();
}

void WindowDownloads::StopAndWait() {
  if (!run_) return;
  run_->Stop();
  run_->Wait();
  Finish();
}

void WindowDownloads::Skip(int row) {
  if (!run_) return;
  for (const RunProgress::Song& song : run_->Progress().running)
    if (song.row == row) run_->Skip(song.job);
}

bool WindowDownloads::Runs(int row) const {
  if (!run_) return false;
  for (const RunProgress::Song& song : run_->Progress().running)
    if (song.row == row) return true;
  return false;
}

void WindowDownloads::SongEnded(const SongJob& job, const SongReport& report) {
  const int row = job.row;
  if (report.outcome == SongOutcome::kStopped) {
    // Not a failure: the song was cut short and keeps its check mark for the next run. Written
    // through the table, behind the engine's own status word for the row, so that it wins.
    window_.songTable().SetItemText(row, kColumnStatus, Text(kStatusStopped));
  }
  const bool saved = report.outcome == SongOutcome::kSaved;
  const QString reason =
      report.outcome == SongOutcome::kFailed ? ReasonText(SongFailureWords(report)) : QString();
  QMetaObject::invokeMethod(
      this,
      [this, row, saved, reason] {
        if (saved) window_.songModel().SetProgress(row, 1.0);
        window_.songModel().SetReason(row, reason);
      },
      Qt::QueuedConnection);
}

void WindowDownloads::FolderRefused(const std::string& why) {
  // One message for the whole run, before any song is tried; the message box gives `why` in the
  // window's language.
  const QString text = QString::fromStdString(why);
  QMetaObject::invokeMethod(
      this,
      [text] {
        ShowMessage(FromQString(
            QCoreApplication::translate("gedan::WindowDownloads",
                                        "无法创建保存歌曲的文件夹，没有下载任何歌曲。\n%1")
                .arg(text)));
      },
      Qt::QueuedConnection);
}

void WindowDownloads::RunEnded(const RunSummary&, bool) {
  QMetaObject::invokeMethod(
      this, [this] { Finish(); }, Qt::QueuedConnection);
}

void WindowDownloads::ShowProgress() {
  if (!run_) return;
  const RunProgress progress = run_->Progress();
  std::int64_t speed = -1;
  for (const RunProgress::Song& song : progress.running) {
    // A song whose connections fail says so while it is tried again.
    if (song.failures > 0) {
      window_.songModel().SetReason(
          song.row, QCoreApplication::translate("gedan::WindowDownloads", "%1；重试 %2/%3")
                        .arg(ReasonText(ConnectionFailureWords(song.lastFailure)))
                        .arg(song.failures)
                        .arg(progress.retryLimit));
    }
    if (song.total > 0) {
      window_.songModel().SetProgress(
          song.row,
          std::clamp(static_cast<double>(song.done) / static_cast<double>(song.total), 0.0, 1.0));
    }
    speed = std::max<std::int64_t>(speed, 0) + song.bytesPerSecond;
  }
  const RunSummary& ended = progress.ended;
  window_.ShowRunStatus(ended.saved + ended.present + ended.handedOver, progress.songs,
                        ended.failed, speed, progress.secondsLeft);
  window_.SetRunPercent(static_cast<int>(progress.fraction * 100));
}

void WindowDownloads::Finish() {
  if (!run_) return;
  // The run has ended (or is about to: its last act is to say so), so this wait is short.
  run_->Wait();
  const RunSummary run = run_->summary();
  const int songs = static_cast<int>(run_->jobs().size());
  if (playlistFile_) {
    std::string why;
    MakeDirectories(playlistFile_->folder);
    if (!WritePlaylistFile(AnsiToUtf8(playlistFile_->file),
                           PlaylistText(*playlistFile_, run_->reports()), &why))
      ShowMessage(Utf8ToAnsi(why));
    playlistFile_.reset();
  }
  run_.reset();
  ticker_.stop();
  window_.ClearRunStatus();
  window_.SetRunPercent(-1);
  if (songs > 0)
    window_.ShowRunSummary(run.saved + run.present + run.handedOver, run.failed, run.stopped);
  // What the records of the songs met.
  ShowArchiveMessage(session_.options().archive);
  window_.RememberList();
  window_.ReleaseWork();
}

WindowDownloads* ConnectDownloads(MainWindow& window, DownloadSession& session) {
  auto* downloads = new WindowDownloads(window, session);
  window.SetRunControls({
      .running = [downloads] { return downloads->running(); },
      .stop = [downloads] { downloads->Stop(); },
      .runs = [downloads](int row) { return downloads->Runs(row); },
      .skip = [downloads](int row) { downloads->Skip(row); },
  });
  window.SetDownloadHandler([downloads] { downloads->Start(); });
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
    Text folder = window.Directory();
    if (WindowSettings(window).PlaylistFolder())
      folder = RunPlanner(folder, true)
                   .AddPlaylist(window.songTable(), {}, window.ShareLink(), PlaylistNameOf(window))
                   .folder;
    return SongFilePath(folder, SanitizeFileName(name), kLongestNameSuffix);
  });
  return downloads;
}

}  // namespace gedan
