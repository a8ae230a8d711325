#pragma once

// The songs that failed, told once more after a run's summary line: by then the lines that told
// of them have scrolled away behind the others.
//
//   gedan-cli: failed:
//     [1] broken: the server answered 404 (not found)
//     [4] Song Four: cannot connect to 127.0.0.1 (connection refused)

#include <iosfwd>
#include <vector>

#include "catalogue/song_table.h"
#include "download/download_checked_songs.h"

namespace gedan::cli {

// Writes the recap to `err` when any of the reports is a failure; nothing otherwise.
void PrintFailureRecap(const SongTable& table, const std::vector<SongReport>& reports,
                       std::ostream& err);

}  // namespace gedan::cli
