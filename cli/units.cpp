/*
 * Formats byte counts in binary units, speeds and durations, and builds from them the one-line
 * progress of a download, with an optional bar.
 */
#include "cli/units.h"

#include <algorithm>
#include <cstdio>

#include "cli/messages.h"

namespace gedan::cli {

std::string FormatBytes(std::int64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Divides by 1024 up to TiB, the last unit: 1536 becomes 1.5 KiB. Anything under 1024, negative
  // values too, stays in whole bytes.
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

std::string FormatSpeed(std::int64_t bytesPerSecond) {
  std::string speed = FormatBytes(bytesPerSecond);
  speed += "/s";
  return speed;
}

std::string FormatDuration(std::int64_t seconds) {
  // A negative time shows as 0:00; from one hour on, the hours come first: 3723 gives 1:02:03.
  if (seconds < 0) seconds = 0;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

std::string DescribeProgress(std::int64_t done, std::int64_t total, std::int64_t bytesPerSecond,
                             int barWidth) {
  std::string line;
  if (barWidth > 0) {
    const double fraction =
        total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
    // Rounded down and clamped, so done past the total never overfills the bar: 1 of 4 at width 20
    // fills 5.
    const int filled = std::clamp(static_cast<int>(fraction * barWidth), 0, barWidth);
    std::string bar(static_cast<std::size_t>(barWidth), '-');
    std::fill_n(bar.begin(), filled, '#');
    // Appended piece by piece: GCC 12 in Release warns falsely (-Wrestrict) about "[" + a string.
    line.push_back('[');
    line += bar;
    line += "] ";
  }
  line += FormatBytes(done);
  // A negative total means an unknown size and shows only done; a total of 0 still shows "/0 B".
  if (total >= 0) {
    line += '/';
    line += FormatBytes(total);
  }
  line += "  ";
  line += FormatSpeed(bytesPerSecond);
  // The time left needs a known total, a speed and done not past the total. 4500000 bytes left at
  // 350000 a second gives 12 seconds by integer division, shown as 0:12.
  if (total > 0 && bytesPerSecond > 0 && done <= total) {
    line += "  ";
    line += Fill(_("{1} left"), {FormatDuration((total - done) / bytesPerSecond)});
  }
  return line;
}

}  // namespace gedan::cli
