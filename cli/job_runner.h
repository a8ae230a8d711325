#pragma once

// Runs songs of an in-memory song table as one DownloadRun with up to N workers, and tells the
// user what happens on standard error: when that is a terminal, one live line per running song
// redrawn in place (at most ten times a second); else one plain line per song state change, for
// logs. A summary line ends every run.
//
//   JobRunner runner(table, {.workers = 4}, std::cerr);
//   JobRun run = runner.Run(PlanSongs(table, rows, dir), {.directory = dir, ...});
//   return run.ExitCode();
//
// With JobOptions::json, scripts get one object a line as each song starts and ends:
//   {"index":0,"name":"...","hash":"...","state":"saved","done":700000,"total":700000,
//    "speed":350000,"error":null,"path":"/music/a.mp3"}
// state is "started", "saved", "present", "failed" or "handed_over"; done and total are bytes
// (total null while unknown), speed the song's average in bytes per second, error the reason of
// a failure, path where the song is (null before it is known).
//
// SIGINT and SIGTERM stop the running songs (their ".part" files stay, so a rerun resumes), take
// no further song and end the run with the summary; a second one ends the process at once.

#include <functional>
#include <iosfwd>
#include <vector>

#include "catalogue/memory_song_table.h"
#include "download/download_checked_songs.h"
#include "download/download_run.h"
#include "download/download_task.h"

namespace gedan::cli {

// The read block of the terminal's downloads: larger than the window's, for less work per byte.
inline constexpr int kTerminalBlockBytes = 256 * 1024;

struct JobOptions {
  int workers = 1;
  SessionOptions session{};
  bool quiet = false;  // failures and the summary only
  // Bytes per second for the whole run, 0 for none: each of the workers gets an even share, which
  // its song's connections share in turn.
  std::int64_t limitRate = 0;
  // Whether standard error gets live lines; by default when it is a terminal.
  int interactive = -1;
  // When set, one JSON object a line per song state change goes here (see JsonEvents).
  std::ostream* json = nullptr;
};

struct JobRun {
  RunSummary summary;
  std::vector<SongReport> reports;  // how each job ended, in the order of the jobs
  int signal = 0;                   // the signal that stopped the run, 0 when it ran to its end
  double seconds = 0;

  // 0 when every song was saved or present (or handed over), 1 when any failed, 128 + the signal
  // when one stopped the run.
  int ExitCode() const;
};

class JobRunner {
 public:
  JobRunner(MemorySongTable& table, JobOptions options, std::ostream& err);
  // The run's workers, session options and quiet flag come from the JobOptions; `run` gives the
  // rest (folder, mode, tags).
  JobRun Run(std::vector<SongJob> jobs, RunOptions run);

 private:
  MemorySongTable& table_;
  JobOptions options_;
  std::ostream& err_;
};

}  // namespace gedan::cli
