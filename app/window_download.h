#pragma once

// The window's download button, wired to the core: the checked songs of the window's table go as
// one DownloadRun into the directory of 编辑框2, or to the external program when 选择框1 is
// checked. The run works on threads of its own; the window only draws what it reports, so it
// stays free for the user (a header click, a close) however slow the service is.
//
//   SongArchive archive;                                // outlives the window
//   WindowDownloads* downloads = ConnectDownloads(window, {.archive = &archive});
//   ...
//   downloads->StopAndWait();   // before the archive goes
//
// 停止 and closing the window stop the run (the ".part" files stay for the next run) within a
// second; 跳过 in the row menu gives up the running song of that row. A failed song's row says why
// (its status tooltip and the row menu), a song whose connections fail says so while it is retried.

#include <QList>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "download/download_run.h"
#include "download/download_task.h"
#include "download/playlist_files.h"
#include "frontend/user_settings.h"

namespace gedan {

class MainWindow;

// The window's controls as the download reads them; GUI thread only.
class WindowSettings : public DownloadSettings {
 public:
  explicit WindowSettings(const MainWindow& window) : window_(window) {}
  Text Directory() const override;
  bool ExternalMode() const override;
  bool WriteTags() const override;    // the remembered option "tags"
  bool WriteLyrics() const override;  // the remembered option "lrc"
  bool WriteCover() const override;   // the remembered option "cover"
  bool WriteId3v23() const override;  // the remembered option "id3v23"
  int LowestSpeed() const override;   // the remembered "download/lowestSpeed"
  bool PlaylistFolder() const;        // the remembered option "folder"
  bool WriteM3u() const;              // the remembered option "m3u"

 private:
  const MainWindow& window_;
};

// The window's side of a run: starts it, shows its progress four times a second, and takes its
// events on the GUI thread.
class WindowDownloads : public QObject, public RunSink {
 public:
  // `session`: the options of every session of a run; its archive is not owned.
  WindowDownloads(MainWindow& window, const SessionOptions& session);
  ~WindowDownloads() override;

  // The download button's work: plans every row, checks the folder (and the helper of external
  // mode) and starts the run of the checked rows; returns at once.
  void Start();
  // Ends the running run early; returns at once, the run's end follows.
  void Stop();
  // Stops the run and waits for its threads.
  void StopAndWait();
  bool running() const { return run_ != nullptr; }
  // The song of `row` while it runs: whether it does, and giving it up (the run goes on).
  bool Runs(int row) const;
  void Skip(int row);

  // RunSink, on the run's threads: each posts to the GUI thread.
  void SongEnded(const SongJob& job, const SongReport& report) override;
  void FolderRefused(const std::string& why) override;
  void RunEnded(const RunSummary& summary, bool stopped) override;

 private:
  void ShowProgress();
  void Finish();
  // What a run needs before it begins, looked at on a thread of its own.
  struct Preflight {
    bool helperMissing = false;  // external mode without its helper program
    bool folderUsable = true;
    std::string why;  // of an unusable folder (English, UTF-8)
  };
  // Back on the window's thread: the run begins, or is refused with one message.
  void Begin(const Preflight& found);
  // External mode without its helper: the checked rows fail, saying so, and nothing runs.
  void RefuseForMissingHelper(const std::vector<int>& rows);

  MainWindow& window_;
  SessionOptions session_;
  std::unique_ptr<DownloadRun> run_;
  std::thread preflight_;                     // the checks before a run, while they are under way
  std::optional<PlaylistPlan> playlistFile_;  // written when the run has ended
  std::vector<SongJob> planned_;              // every song of the list, the run's among them
  std::vector<std::size_t> ran_;              // the planned job of each of the run's jobs
  QTimer ticker_;
  QList<int> pacedRows_;  // the rows whose pace the last tick showed
};

WindowDownloads* ConnectDownloads(MainWindow& window, const SessionOptions& session);

}  // namespace gedan
