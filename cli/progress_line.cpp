/*
 * Turns a download's progress snapshots into output on one stream. On a terminal, Show redraws a
 * single line after a carriage return, padding over what the last draw left. Elsewhere it writes a
 * full line only when the snapshot reaches a new quarter of the total, or after ten seconds when
 * the total is unknown. drawnWidth_ ties the redraws to End, which adds a line break only when
 * something was drawn.
 */
#include "cli/progress_line.h"

#include <algorithm>
#include <ostream>

#include <unistd.h>

#include "cli/terminal_text.h"
#include "cli/terminal_width.h"
#include "cli/units.h"

namespace gedan::cli {

std::string ProgressLine::Describe(const ProgressSnapshot& progress) const {
  return DescribeProgress(progress.done, progress.total, progress.bytesPerSecond,
                          terminal_ ? kBarWidth : 0);
}

void ProgressLine::Show(const ProgressSnapshot& progress) {
  std::string line = Describe(progress);
  if (terminal_) {
    // Never the last column: a line that wraps is no longer redrawn in place.
    const int columns = ColumnsOfTerminal(STDERR_FILENO);
    // Columns of 0 or 1 (no answer from the terminal) fall back to 79, so a 100-column window
    // gives lines of at most 99 columns.
    const std::size_t width = static_cast<std::size_t>(columns > 1 ? columns - 1 : 79);
    line = CutToColumns(line, static_cast<int>(width));
    // Measured in columns, not bytes: "剩余" takes four columns and six bytes.
    std::string padded = line;
    const std::size_t shown = static_cast<std::size_t>(DisplayColumns(line));
    // Pads only over what the last draw used, capped at the width: a 60-column line followed by a
    // 40-column one gets 20 spaces.
    const std::size_t clear = std::min(drawnWidth_, width);
    if (shown < clear) padded.append(clear - shown, ' ');
    drawnWidth_ = shown;
    out_ << '\r' << padded << std::flush;
    return;
  }
  auto now = std::chrono::steady_clock::now();
  bool due = false;
  if (progress.total > 0) {
    // 3 MiB done of 10 MiB gives quarter 1; a line is written only when this number differs from
    // the last one printed.
    int quarter = static_cast<int>(progress.done * 4 / progress.total);
    due = quarter != lastQuarter_;
    if (due) lastQuarter_ = quarter;
  } else {
    due = now - lastPlain_ >= std::chrono::seconds(10);
  }
  if (!due) return;
  lastPlain_ = now;
  out_ << line << '\n' << std::flush;
}

void ProgressLine::Finish(ProgressSnapshot progress, std::int64_t averageBytesPerSecond) {
  progress.bytesPerSecond = averageBytesPerSecond;
  Show(progress);
  End();
}

void ProgressLine::End() {
  if (terminal_ && drawnWidth_ > 0) out_ << '\n' << std::flush;
  drawnWidth_ = 0;
}

}  // namespace gedan::cli
