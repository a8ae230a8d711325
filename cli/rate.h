#pragma once

// Rates as curl and aria2c take them: bytes per second, with K, M or G for 1024, 1024² or 1024³.
//
//   ParseRate("500K") -> 512000     ParseRate("1.5M") -> 1572864     ParseRate("2000") -> 2000

#include <cstdint>
#include <optional>
#include <string_view>

#include "cli/messages.h"

namespace gedan::cli {

// The help lines of --limit-rate, for download and get.
// clang-format off
inline constexpr const char* kLimitRateHelp = N_(
    "      --limit-rate RATE  bytes per second for the whole run: 500K, 2M (K, M, G:\n"
    "                         1024, 1024^2, 1024^3; default: none); each song that\n"
    "                         may run at once (-j) gets an even share, split among\n"
    "                         its connections (-x)\n");
// clang-format on

// The highest rate a download takes, a little under 2 GiB a second.
inline constexpr std::int64_t kHighestRate = 0x7FFFFFFF;

// The rate, or none when the text is no rate from 0 to kHighestRate.
std::optional<std::int64_t> ParseRate(std::string_view text);

// An even share of `rate` for each of `parts` transfers that may run at once, at least 1.
int RateShare(std::int64_t rate, int parts);

// The lowest pace (TaskParam::lowestSpeed) for a connection held to `connectionRate`: one kept
// that slow on purpose must not be dropped as stalled. 0 stays 0 (no lowest pace).
int LowestSpeedUnder(int lowestSpeed, int connectionRate);

// The bytes a connection held to `connectionRate` takes in one read: curl paces a connection
// between its reads, so a read of a few seconds' worth would arrive at once, limit or not.
int ReceiveBlockUnder(int block, int connectionRate);

}  // namespace gedan::cli
