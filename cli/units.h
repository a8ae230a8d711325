#pragma once

// How the terminal front end writes sizes, speeds and times: one style for every command.
//
//   FormatBytes(1536)          -> "1.5 KiB"
//   FormatSpeed(350000)        -> "341.8 KiB/s"
//   FormatDuration(75)         -> "1:15"
//   DescribeProgress(...)      -> "[#####---------------] 1.5 MiB/6.0 MiB  341.8 KiB/s  0:13 left"

#include <cstdint>
#include <string>

namespace gedan::cli {

// "300 B", "1.5 KiB", "2.0 MiB", "1.2 GiB"
std::string FormatBytes(std::int64_t bytes);
std::string FormatSpeed(std::int64_t bytesPerSecond);
// "0:07", "12:34", "1:02:03"
std::string FormatDuration(std::int64_t seconds);

// The progress of one download as every command shows it: a bar of `barWidth` (none for 0) when
// the total is known, done/total, the speed and the time left (when it can be told).
std::string DescribeProgress(std::int64_t done, std::int64_t total, std::int64_t bytesPerSecond,
                             int barWidth);

}  // namespace gedan::cli
