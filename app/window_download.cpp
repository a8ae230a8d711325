#include "app/window_download.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <numeric>
#include <thread>

#include "app/main_window.h"
#include "app/qt_song_table.h"
#include "app/qt_text.h"
#include "app/reason_text.h"
#include "catalogue/playlist_name.h"
#include "download/directory.h"
#include "download/download_checked_songs.h"
#include "download/run_preflight.h"
#include "download/song_archive.h"
#include "download/song_file_name.h"
#include "download/task_failure_words.h"
#include "frontend/message_box.h"
#include "text/encoding.h"

namespace gedan {
namespace {

// The name of the playlist in the window's table, the same after a restart.
Text PlaylistNameOf(const MainWindow& window) {
  const Text& name = window.playlistName();
  return name.empty() ? PlaylistName({}, window.ShareLink()) : name;
}

std::vector<int> AllRows(SongTable& table) {
  std::vector<int> rows(static_cast<std::size_t>(std::max(0, table.GetItemCount())));
  std::iota(rows.begin(), rows.end(), 0);
  return rows;
}

std::vector<int> CheckedRows(SongTable& table) {
  std::vector<int> rows;
  const int count = table.GetItemCount();
  for (int row = 0; row < count; ++row)
    if (table.GetCheckState(row) == 1) rows.push_back(row);
  return rows;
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

bool WindowSettings::WriteCover() const {
  return window_.settings().LibraryOption("cover");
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

WindowDownloads::WindowDownloads(MainWindow& window, const SessionOptions& session)
    : QObject(&window), window_(window), session_(session) {
  ticker_.setInterval(250);
  connect(&ticker_, &QTimer::timeout, this, [this] { ShowProgress(); });
}

WindowDownloads::~WindowDownloads() {
  // The checks are short but for a folder that has gone away; their answer is no longer wanted.
  if (preflight_.joinable()) preflight_.join();
  // The window is going: no more drawing, only the end of the run's threads.
  if (!run_) return;
  run_->Stop();
  run_->Wait();
  run_.reset();
}

void WindowDownloads::Start() {
  if (run_ || preflight_.joinable()) return;
  const WindowSettings settings(window_);
  // The window stays held from here to the run's end, or to the refusal.
  window_.HoldWork();
  // A run that could not do a thing is not begun: every song would fail the same way. Both
  // checks touch the disk (a folder on a network share that has gone away answers in minutes),
  // so they are made on a thread of their own.
  preflight_ =
      std::thread([this, directory = settings.Directory(), external = settings.ExternalMode()] {
        Preflight found;
        if (external) {
          found.helperMissing = FindExternalHelper().empty();
        } else {
          found.folderUsable = PrepareFolder(directory, &found.why);
        }
        QMetaObject::invokeMethod(
            this, [this, found] { Begin(found); }, Qt::QueuedConnection);
      });
}

void WindowDownloads::Begin(const Preflight& found) {
  if (preflight_.joinable()) preflight_.join();
  const WindowSettings settings(window_);
  auto& table = static_cast<QtSongTable&>(window_.songTable());
  const std::vector<int> checked = CheckedRows(table);
  if (found.helperMissing) {
    RefuseForMissingHelper(checked);
    window_.ReleaseWork();
    return;
  }
  if (!found.folderUsable) {
    window_.SetDirectoryUsable(false);
    window_.ReleaseWork();
    ShowMessage(FromQString(
        QCoreApplication::translate("gedan::WindowDownloads",
                                    "无法在这个文件夹中保存歌曲，没有下载任何歌曲。\n%1")
            .arg(ReasonText(found.why))));
    return;
  }
  if (!settings.ExternalMode()) window_.SetDirectoryUsable(true);
  // Every song of the list is planned, checked or not, so that each keeps the file name it had
  // on an earlier run (a second "Dup" is "Dup (2).mp3" whether the first is checked or not), and
  // the playlist file can list the songs saved before; the checked ones run.
  RunPlanner planner(settings.Directory(), settings.PlaylistFolder());
  const PlaylistPlan& plan =
      planner.AddPlaylist(table, AllRows(table), window_.ShareLink(), PlaylistNameOf(window_));
  playlistFile_.reset();
  if (settings.WriteM3u() && !settings.ExternalMode()) playlistFile_ = plan;
  planned_ = planner.jobs();
  ran_.clear();
  std::vector<SongJob> jobs;
  std::vector<bool> taken(planned_.size(), false);
  for (const int row : checked) {
    const std::size_t job = plan.jobs[static_cast<std::size_t>(row)];
    // A song the list holds twice runs once, reported in the checked row.
    if (taken[job]) continue;
    taken[job] = true;
    jobs.push_back(planned_[job]);
    jobs.back().row = row;
    ran_.push_back(job);
  }
  // What the rows said of an earlier run no longer holds.
  for (const SongJob& job : jobs) {
    table.SetItemText(job.row, kColumnProgress, Text());
    table.SetItemText(job.row, kColumnStatus, Text());
    table.SetProgress(job.row, 0);
    window_.songModel().SetSpeed(job.row, -1);
    window_.songModel().SetSize(job.row, -1);
    window_.songModel().SetReason(job.row, QString());
  }
  RunOptions options = RunOptionsOf(settings, session_, window_.Workers());
  options.session.connections = window_.settings().Connections();
  run_ = std::make_unique<DownloadRun>(&table, std::move(jobs), options, this);
  run_->Start();
  ticker_.start();
}

void WindowDownloads::RefuseForMissingHelper(const std::vector<int>& rows) {
  const QString reason = ReasonText(ExternalHelperMissing());
  for (const int row : rows) {
    window_.songTable().SetItemText(row, kColumnStatus, Text(kStatusFailed));
    window_.songModel().SetReason(row, reason);
  }
  if (!rows.empty()) window_.ShowRunSummary(0, static_cast<int>(rows.size()));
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
  // A song that is there, saved now or before, shows its size; looked up here, off the GUI thread.
  const bool complete =
      report.outcome == SongOutcome::kSaved || report.outcome == SongOutcome::kPresent;
  qint64 size = -1;
  if (complete) {
    const QFileInfo file(ToQString(report.path));
    size = file.isFile() ? file.size() : report.engine.total;
  }
  // What the external program does with a song is not known here: no bar pretends to know.
  const bool handedOver = report.outcome == SongOutcome::kHandedOver;
  const QString reason =
      report.outcome == SongOutcome::kFailed ? ReasonText(SongFailureWords(report)) : QString();
  QMetaObject::invokeMethod(
      this,
      [this, row, complete, handedOver, size, reason] {
        SongTableModel& model = window_.songModel();
        model.SetSpeed(row, -1);
        if (complete) {
          model.SetProgress(row, 1.0);
          model.SetSize(row, size);
        }
        if (handedOver) model.SetProgress(row, -1);
        model.SetReason(row, reason);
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
  // A song no longer transferred has no pace: its row reads as it ended.
  QList<int> paced;
  for (const RunProgress::Song& song : progress.running) paced << song.row;
  for (int row : std::as_const(pacedRows_))
    if (!paced.contains(row)) window_.songModel().SetSpeed(row, -1);
  pacedRows_ = paced;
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
      window_.songModel().SetSize(song.row, song.total);
    }
    window_.songModel().SetSpeed(song.row, song.bytesPerSecond);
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
    const std::vector<SongReport> reports = CompletedReports(planned_, ran_, run_->reports());
    const std::string listed = PlaylistText(*playlistFile_, reports);
    // A file that lists nothing would only hide the one an earlier run wrote.
    if (PlaylistListsSongs(listed)) {
      std::string why;
      MakeDirectories(playlistFile_->folder);
      if (!WritePlaylistFile(AnsiToUtf8(playlistFile_->file), listed, &why))
        ShowMessage(Utf8ToAnsi(why));
    }
    playlistFile_.reset();
  }
  run_.reset();
  ticker_.stop();
  for (int row : std::as_const(pacedRows_)) window_.songModel().SetSpeed(row, -1);
  pacedRows_.clear();
  window_.ClearRunStatus();
  window_.SetRunPercent(-1);
  if (songs > 0)
    window_.ShowRunSummary(run.saved + run.present + run.handedOver, run.failed, run.stopped);
  // What the records of the songs met.
  ShowArchiveMessage(session_.archive);
  window_.RememberList();
  window_.ReleaseWork();
}

WindowDownloads* ConnectDownloads(MainWindow& window, const SessionOptions& session) {
  auto* downloads = new WindowDownloads(window, session);
  window.SetRunControls({
      .running = [downloads] { return downloads->running(); },
      .stop = [downloads] { downloads->Stop(); },
      .runs = [downloads](int row) { return downloads->Runs(row); },
      .skip = [downloads](int row) { downloads->Skip(row); },
  });
  window.SetDownloadHandler([downloads] { downloads->Start(); });
  if (SongArchive* archive = session.archive) {
    window.SetForgetHook([&window, archive](int row) {
      archive->Forget(window.songTable().GetItemText(row, kColumnHash));
      ShowArchiveMessage(archive);
    });
  }
  window.SetSongPathHook([&window](int row) {
    // Planned as a run plans it, so that of two songs of one name each finds its own file.
    SongTable& table = window.songTable();
    RunPlanner planner(window.Directory(), WindowSettings(window).PlaylistFolder());
    const PlaylistPlan& plan =
        planner.AddPlaylist(table, AllRows(table), window.ShareLink(), PlaylistNameOf(window));
    if (row < 0 || static_cast<std::size_t>(row) >= plan.jobs.size()) return Text();
    return planner.jobs()[plan.jobs[static_cast<std::size_t>(row)]].path;
  });
  return downloads;
}

}  // namespace gedan
