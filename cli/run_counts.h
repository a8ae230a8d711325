#pragma once

// How a run's songs ended, in the words every summary line of the terminal uses, and the same
// shape as the window's: "3 首完成（1 首已存在），1 首出错，1 首已停止". Every song of the run is
// in one of the counts, songs a stop kept from starting included.

#include <string>

#include "download/download_checked_songs.h"

namespace gedan::cli {

std::string RunCounts(const RunSummary& summary);

}  // namespace gedan::cli
