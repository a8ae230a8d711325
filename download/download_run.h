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
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/song_table.h"
#include "download/download_task.h"
#include "download/play_info.h"
#include "download/present_songs.h"
#include "download/run_estimate.h"
#include "download/run_plan.h"
#include "download/run_report.h"
#include "download/target_claims.h"
#include "http/cancel_token.h"
#include "text/value.h"

namespace gedan {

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
