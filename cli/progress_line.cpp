#include "cli/progress_line.h"

#include <ostream>

#include "cli/units.h"

namespace gedan::cli {

std::string ProgressLine::Describe(const ProgressSnapshot& progress) const {
  return DescribeProgress(progress.done, progress.total, progress.bytesPerSecond,
                          terminal_ ? kBarWidth : 0);
}

void ProgressLine::Show(const ProgressSnapshot& progress) {
  std::string line = Describe(progress);
  if (terminal_) {
    std::string padded = line;
    if (padded.size() < drawnWidth_) padded.append(drawnWidth_ - padded.size(), ' ');
    drawnWidth_ = line.size();
    out_ << '\r' << padded << std::flush;
    return;
  }
  auto now = std::chrono::steady_clock::now();
  bool due = false;
  if (progress.total > 0) {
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

void ProgressLine::End() {
  if (terminal_ && drawnWidth_ > 0) out_ << '\n' << std::flush;
  drawnWidth_ = 0;
}

}  // namespace gedan::cli
