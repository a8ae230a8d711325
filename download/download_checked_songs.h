#pragma once

// The download button's work: every checked row of the song table, first to last, one song at a
// time, either through the download engine into the directory the user named or handed to the
// external helper program.
//
//   WindowSettings settings(window);                   // directory and mode, read per song
//   RunSummary run = DownloadCheckedSongs(table, settings, ProgramDownloads());
//   // run.saved, run.failed, run.stopped, ...
//
// Built-in mode writes each song to  directory + "/" + SanitizeFileName(name) + ".mp3"  and
// reports into the row (see DownloadSession). With the session's archive, a song archived in the
// directory whose file is still there is not fetched again: its row is unchecked and says
// "本地存在", even when the song's name has changed since; each song saved is recorded. The
// settings say whether songs get tags (title, artist, album, track, cover, lyrics and hash from
// the play-info answer) and a lyrics file. External-program mode starts "xz.exe" for each song
// with two arguments, the percent-encoded target path and the play URL, and does not wait for it;
// the table does not change. The call returns when the last song has ended.

#include <cstdint>
#include <functional>

#include "catalogue/song_table.h"
#include "download/download_task.h"
#include "engine/download_engine.h"
#include "frontend/user_settings.h"
#include "text/value.h"

namespace gedan {

// The external helper program, looked up on PATH and then beside the running executable.
inline constexpr const char* kExternalProgram = "xz.exe";

enum class SongOutcome {
  kSaved,       // downloaded and under its final name
  kPresent,     // the file was there already and was left alone
  kFailed,      // see `why` and `engine`
  kHandedOver,  // given to the external program
  kStopped,  // the run was stopped before the song ended; a ".part" file is kept for the next run
};

struct SongReport {
  int row = -1;
  SongOutcome outcome = SongOutcome::kFailed;
  TaskResult engine;  // of a built-in download that ran
  Text path;          // the target file
  Text why;           // for a failure that never reached the engine (internal text, English)
  // What a playlist file says of a song that was saved or is present: its names from the
  // play-info answer (else from the song's row) and its length, -1 when not known.
  Text artist;
  Text title;
  std::int64_t durationMs = -1;
};

struct RunSummary {
  int saved = 0;
  int present = 0;
  int failed = 0;
  int handedOver = 0;
  int stopped = 0;  // not failed: the song was cut short by a stop and is taken again next time
  std::int64_t bytes = 0;  // of the songs saved

  void Add(const SongReport& report);
};

// Called once per song taken, on a thread of the run.
using SongReportHandler = std::function<void(const SongReport&)>;

// Runs the checked songs to their end as a DownloadRun of one worker, with the session's options,
// and returns when the last has ended; on a window's thread, its events are let through
// meanwhile. A window that must stay free starts the DownloadRun itself (download_run.h).
RunSummary DownloadCheckedSongs(SongTable& table, const DownloadSettings& settings,
                                DownloadSession& session, const SongReportHandler& onSong = {});

// The report of an engine task that has ended.
SongReport ReportOfTask(int row, const TaskResult& result);

// Shows what the archive has to tell the user (a damaged file moved aside), if anything.
void ShowArchiveMessage(SongArchive* archive);

}  // namespace gedan
