#include "cli/progress_line.h"

#include <cstdio>
#include <ostream>

namespace gedan::cli {

std::string FormatBytes(std::int64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  }
  return text;
}

std::string ProgressLine::Describe(const ProgressSnapshot& progress) const {
  std::string line = FormatBytes(progress.done);
  if (progress.total >= 0) {
    line += " / " + FormatBytes(progress.total);
    if (progress.total > 0) {
      line += "  " + std::to_string(progress.done * 100 / progress.total) + "%";
    }
  }
  line += "  " + FormatBytes(progress.bytesPerSecond) + "/s";
  return line;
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
