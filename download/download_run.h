#pragma once

// One download run, for both front ends: the songs to fetch are planned up front (row, name,
// play-info address, the target path claimed for it) and taken by N workers. Everything slow
// happens on the run's own threads: the folder is made, play-info answers and covers are fetched,
// songs are written; the caller's thread never waits on the network or the disk, unless it asks
// to. A worker keeps its songs in a pipeline: it asks for the next song's play information while
// a song is fetched, and fetches the next song while the last one is flushed to the disk, tagged
// and named on an engine object of its own.
//
//   std::vector<SongJob> jobs = PlanCheckedSongs(table, settings);   // reads the table only
//   DownloadRun run(&table, std::move(jobs), {.workers = 4, .settings = ...}, &sink);
//   run.Start();
//   ...  run.Progress()                  // counts, bytes, speed, time left: poll it
//   run.Stop();                          // from any thread; returns at once
//   run.Wait();                          // all ended; run.summary()
//
// The sink hears each song start and end, and the end of the run, on the run's threads; a song
// ends once it has its name (or has failed), and one worker's songs end in the order they began.
// The sink must not block (a window posts the events to its own thread, a terminal prints them).
// Rows of the table get the status words and progress texts of DownloadSession as before; a song
// that fails before its transfer (no play URL) says "出错任务" too, so the rows and the counts
// agree.
//
// A stop ends every transfer of the run, play-info and cover requests and the pauses between
// retries included, within a fraction of a second; the ".part" files stay for the next run.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/song_table.h"
#include "download/download_checked_songs.h"
#include "download/download_task.h"
#include "download/play_info.h"
#include "download/song_archive.h"
#include "download/target_claims.h"
#include "http/cancel_token.h"
#include "text/value.h"

namespace gedan {

// One song of a run, fixed when the run is planned.
struct SongJob {
  int row = -1;      // of the song table
  Text name;         // as the table shows it (column 1)
  Text hash;         // column 2; empty for a plain URL
  Text playInfoUrl;  // column 4: asked for the play URL, unless playUrl is given
  Text playUrl;      // the audio itself (a plain URL list); empty: from the play-info answer
  Text path;         // the target claimed for the song (internal text)
  Text directory;    // the song's folder when it is not the run's (a playlist's); made as needed
  // Folders where the song counts as present too (of other playlists of the run that list it).
  std::vector<Text> alsoPresentIn;
};

// What the run does with its songs, fixed for its length.
struct RunOptions {
  int workers = 1;
  SessionOptions session{};  // for each worker's engine session
  Text directory;            // made (with its parents) before the first song; empty: none
  bool externalMode = false;
  bool writeTags = true;
  bool writeLyrics = false;
  bool writeCover = true;  // the cover image in the tags (one more request per song)
  bool id3v23 = false;     // tags for older players (ID3v2.3, UTF-16 texts)
};

class RunSink {
 public:
  virtual ~RunSink() = default;
  virtual void SongStarted(const SongJob& job) { (void)job; }
  virtual void SongEnded(const SongJob& job, const SongReport& report) {
    (void)job;
    (void)report;
  }
  // The run's folder cannot be made (`why` in words, UTF-8): every song ends failed, untried.
  virtual void FolderRefused(const std::string& why) { (void)why; }
  // Once, after the last song; `stopped` when a stop ended the run early.
  virtual void RunEnded(const RunSummary& summary, bool stopped) {
    (void)summary;
    (void)stopped;
  }
};

// The run at a glance; every front end shows these same figures.
struct RunProgress {
  struct Song {
    int job = -1;  // index into the run's jobs
    int row = -1;
    std::int64_t done = 0;
    std::int64_t total = -1;
    std::int64_t bytesPerSecond = 0;
    int failures = 0;         // failed connections so far, each retried up to retryLimit
    std::string lastFailure;  // the last one, in the engine's words (UTF-8)
  };
  int songs = 0;
  int retryLimit = 0;  // in the run
  RunSummary ended;
  std::vector<Song> running;
  std::int64_t bytesPerSecond = 0;  // of the whole run, averaged over the last seconds
  int secondsLeft = -1;             // -1 while it cannot be told
  double fraction = 0;              // 0..1 of the run behind it
  double seconds = 0;               // since the start

  int finished() const {
    return ended.saved + ended.present + ended.failed + ended.handedOver + ended.stopped;
  }
};

// The options of a run as the user set them in a front end, read once, when the run starts.
RunOptions RunOptionsOf(const DownloadSettings& settings, const SessionOptions& session,
                        int workers);

// The checked rows of the table, first to last, with the settings' folder and the names the run
// will write. Reads the table only: no file is looked at.
std::vector<SongJob> PlanCheckedSongs(SongTable& table, const DownloadSettings& settings);

// The same for chosen rows (the terminal's selection), in the order given.
std::vector<SongJob> PlanSongs(SongTable& table, const std::vector<int>& rows, TextView directory);

// Fills in what a present song's file tells of it, since no play information was asked for: its
// length, and the names its tag holds (those the run that saved it had from the service; the
// row's name may put them the other way round), else the names the row's name gives.
void DescribePresentSong(const SongJob& job, SongReport& report);

class DownloadRun {
 public:
  // `table` (may be null) gets the rows' status words; `sink` (may be null) the events. Neither
  // is owned; both must outlive the run.
  DownloadRun(SongTable* table, std::vector<SongJob> jobs, RunOptions options,
              RunSink* sink = nullptr);
  // Stops what still runs and waits for the end.
  ~DownloadRun();
  DownloadRun(const DownloadRun&) = delete;
  DownloadRun& operator=(const DownloadRun&) = delete;

  void Start();
  // Ends the run early; safe from any thread and from the sink, returns at once.
  void Stop();
  // Gives up the song of jobs()[job] while it runs (it ends failed, "skipped", its ".part" kept)
  // and goes on with the next; nothing happens when it does not run. Returns at once.
  void Skip(int job);
  // Waits for the end of the run; false when `timeoutMs` (>= 0) passed first.
  bool Wait(int timeoutMs = -1);
  bool Finished() const;
  bool Stopped() const { return token_.cancelled(); }

  RunProgress Progress() const;
  // Complete once the run has ended.
  RunSummary summary() const;
  // How each job ended, in the order of jobs(); a job not taken (the run was stopped) reads as
  // failed without a reason. Complete once the run has ended.
  std::vector<SongReport> reports() const;
  const std::vector<SongJob>& jobs() const { return jobs_; }

 private:
  struct Lane;
  struct Worker;
  void Coordinate();
  void Work(Worker& worker);
  // Starts the song on the lane, with its play information when it was asked for ahead: true
  // when its transfer runs, false when it ended before (the report says how).
  bool BeginSong(Lane& lane, const SongJob& job, const PlayInfo* asked, SongReport& report);
  bool StartEngineTask(Lane& lane, const SongJob& job, const PlayInfo* asked, SongReport& report);
  // The archive's record of the song in its folder (or one where it counts as present too).
  std::optional<ArchivedSong> ArchivedCopy(const SongJob& job) const;
  // Takes the next song and asks for its play information while the worker's song runs.
  void LookAhead(Worker& worker);
  // The end of a lane's task, on its engine thread.
  void LaneEnded(Worker& worker, Lane& lane, const TaskResult& result);
  // A song of the worker has ended (freeing `lane`, when it ran on one); reports every song of
  // the worker that has ended and has no song before it still running.
  void SongDone(Worker& worker, std::size_t job, SongReport report, Lane* lane = nullptr);
  void Ended(std::size_t index, const SongReport& report);
  SongTable* table_;
  std::vector<SongJob> jobs_;
  RunOptions options_;
  RunSink* sink_;
  TargetClaims claims_;
  CancelToken token_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::thread coordinator_;
  std::atomic<std::size_t> next_{0};
  int workerCount_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable finishedChanged_;
  bool started_ = false;
  bool finished_ = false;
  RunSummary summary_;
  std::vector<SongReport> reports_;
  std::vector<bool> ended_;  // per job: whether its report is in
  std::chrono::steady_clock::time_point startedAt_{};
};

}  // namespace gedan
