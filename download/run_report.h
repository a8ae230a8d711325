#pragma once

// How a song of a run ended, and the counts of a whole run: what every front end, the playlist
// files and the run itself read back once a song is over. Kept apart from the run so that what
// only reads reports need not know how a run schedules its songs.

#include <cstdint>

#include "engine/download_engine.h"
#include "text/value.h"

namespace gedan {

class SongArchive;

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

// The report of an engine task that has ended.
SongReport ReportOfTask(int row, const TaskResult& result);

// Shows what the archive has to tell the user (a damaged file moved aside), if anything.
void ShowArchiveMessage(SongArchive* archive);

}  // namespace gedan
