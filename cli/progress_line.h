#pragma once

// Progress of a download on the terminal: on a terminal one line redrawn in place, otherwise a few
// plain lines (at each quarter of the file, or every ten seconds when its size is unknown), so a
// log does not fill up with redraws.
//
//   ProgressLine line(std::cerr, isatty(STDERR_FILENO));
//   while (!WaitTask(download, 200)) line.Show(GetProgress(download));
//   line.Finish(GetProgress(download), averageBytesPerSecond);
//
// On a terminal the line is cut to the window's width, read at each redraw.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "engine/download_engine.h"

namespace gedan::cli {

class ProgressLine {
 public:
  ProgressLine(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

  void Show(const ProgressSnapshot& progress);
  // The last state, with the average speed of the whole download rather than the last second's
  // (which is none once it has ended), then End().
  void Finish(ProgressSnapshot progress, std::int64_t averageBytesPerSecond);
  // Leaves the redrawn line behind, so that what follows starts on a line of its own.
  void End();

 private:
  static constexpr int kBarWidth = 20;
  std::string Describe(const ProgressSnapshot& progress) const;

  std::ostream& out_;
  bool terminal_;
  std::size_t drawnWidth_ = 0;
  int lastQuarter_ = -1;
  std::chrono::steady_clock::time_point lastPlain_{};
};

}  // namespace gedan::cli
