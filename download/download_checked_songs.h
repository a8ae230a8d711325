#pragma once

// The download button's work: every checked row of the song table, first to last, one song at a
// time, either through the download engine into the directory the user named or handed to the
// external helper program.
//
//   WindowSettings settings(window);                   // directory and mode, read per song
//   RunSummary run = DownloadCheckedSongs(table, settings, session);  // its options and archive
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

#include <functional>

#include "catalogue/song_table.h"
#include "download/download_task.h"
#include "download/helper_handover.h"
#include "download/run_report.h"
#include "engine/download_engine.h"
#include "frontend/user_settings.h"
#include "text/value.h"

namespace gedan {

// Called once per song taken, on a thread of the run.
using SongReportHandler = std::function<void(const SongReport&)>;

// Runs the checked songs to their end as a DownloadRun of one worker, with the session's options,
// and returns when the last has ended; on a window's thread, its events are let through
// meanwhile. A window that must stay free starts the DownloadRun itself (download_run.h).
RunSummary DownloadCheckedSongs(SongTable& table, const DownloadSettings& settings,
                                DownloadSession& session, const SongReportHandler& onSong = {});

}  // namespace gedan
