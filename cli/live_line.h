#pragma once

// The live line of a running song, made to fit the terminal: the name, then a bar, done/total,
// speed and time left. What does not fit goes, the bar first, then the name's end; the line never
// reaches the terminal's last column, so that it never wraps.
//
//   LiveLine("[3] 周杰伦 - 晴天", {.done = 1 << 20, .total = 6 << 20, .bytesPerSecond = 350000},
//   80)
//   -> "[3] 周杰伦 - 晴天          [##--------] 1.0 MiB/6.0 MiB  341.8 KiB/s  0:14 left"
//
// A song that is being tried again and gets nothing meanwhile says why instead of its figures:
//   -> "[3] 周杰伦 - 晴天  retry 2/5: cannot connect to 127.0.0.1 (connection refused) […]"

#include <cstdint>
#include <string>
#include <string_view>

namespace gedan::cli {

struct LiveProgress {
  std::int64_t done = 0;
  std::int64_t total = -1;
  std::int64_t bytesPerSecond = 0;
  // "retry 2/5: why" (in the terminal's language) while the song's connections fail, empty
  // otherwise.
  std::string trouble = {};
};

// `label` is the song's name, `columns` the terminal's width. The line is printable whatever the
// label and the trouble hold: their control characters become spaces (TerminalName).
std::string LiveLine(std::string_view label, const LiveProgress& progress, int columns);

}  // namespace gedan::cli
