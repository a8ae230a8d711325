#pragma once

// What the archive and the files' own tags tell of a song that may be on the disk already: a
// copy to keep instead of fetching the song again, a file under its name that is another song,
// and the names and length a present song is reported with.

#include <optional>
#include <string>

#include "download/run_plan.h"
#include "download/run_report.h"
#include "download/song_archive.h"
#include "text/value.h"

namespace gedan {

// Fills in what a present song's file tells of it, since no play information was asked for: its
// length, and the names its tag holds (those the run that saved it had from the service; the
// row's name may put them the other way round), else the names the row's name gives.
void DescribePresentSong(const SongJob& job, SongReport& report);

// The archive's record of the song in its folder (the job's own, else `runDirectory`), or in one
// where it counts as present too; none without an archive or a hash.
std::optional<ArchivedSong> ArchivedCopy(SongArchive* archive, const SongJob& job,
                                         TextView runDirectory);

// Whether a regular file at `utf8Path` is known to hold a song other than `hash`: the archive
// recorded another song there, or the file's own tag names another. A file about which nothing
// is known is no other song: it stays "present", as it always was.
bool HoldsAnotherSong(const std::string& utf8Path, const Text& hash, SongArchive* archive);

}  // namespace gedan
