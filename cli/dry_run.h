#pragma once

// download --dry-run: where each chosen song would go, and nothing written. A line per song on
// standard output,
//
//   [0] 周杰伦 - 晴天 -> /music/周杰伦 - 晴天.mp3
//   [1] Song Two: present (/music/Song Two.mp3)
//
// or with --json one object a line: index, name, hash, state ("planned" or "present") and path.
// A song counts as present when a file is there under its name (the archive is not opened: a
// dry run leaves it as it is).

#include <iosfwd>
#include <vector>

#include "catalogue/song_table.h"
#include "download/download_run.h"

namespace gedan::cli {

// Prints the plan on `out`; kExitOk, or kExitFailed when `out` could not take it.
int PrintDryRun(const SongTable& table, const std::vector<SongJob>& jobs, bool json,
                std::ostream& out);

}  // namespace gedan::cli
