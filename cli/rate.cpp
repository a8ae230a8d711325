/*
 * Parses the --limit-rate text, and derives from a rate the share per transfer, the lowest pace
 * below which a connection counts as stalled, and the size of one read.
 */
#include "cli/rate.h"

#include <algorithm>
#include <cmath>

namespace gedan::cli {

std::optional<std::int64_t> ParseRate(std::string_view text) {
  double number = 0;
  bool digits = false;
  std::size_t at = 0;
  // Digits before and after an optional point add up into a double; one digit on either side is
  // enough, so ".5" and "5." pass but "." does not.
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    number = number * 10 + (text[at] - '0');
    digits = true;
  }
  if (at < text.size() && text[at] == '.') {
    double scale = 0.1;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) {
      number += (text[at] - '0') * scale;
      digits = true;
    }
  }
  if (!digits) return std::nullopt;
  if (at < text.size()) {
    switch (text[at]) {
      case 'k':
      case 'K':
        number *= 1024;
        break;
      case 'm':
      case 'M':
        number *= 1024.0 * 1024;
        break;
      case 'g':
      case 'G':
        number *= 1024.0 * 1024 * 1024;
        break;
      default:
        return std::nullopt;
    }
    ++at;
  }
  // Any byte after the unit refuses the whole text, as does a value past kHighestRate; the rest is
  // rounded down: "1.1K" gives 1126.
  if (at != text.size() || number > static_cast<double>(kHighestRate)) return std::nullopt;
  return static_cast<std::int64_t>(std::floor(number));
}

int RateShare(std::int64_t rate, int parts) {
  // A `parts` of zero or less counts as one; the clamp lets a tiny rate split many ways still pass
  // bytes: 5 among 10 gives 1.
  const std::int64_t share = rate / std::max(1, parts);
  return static_cast<int>(std::clamp<std::int64_t>(share, 1, kHighestRate));
}

int LowestSpeedUnder(int lowestSpeed, int connectionRate) {
  if (lowestSpeed <= 0) return lowestSpeed;
  // Half the connection's rate at most: a lowest pace of 8000 under a rate of 6000 becomes 3000.
  return std::min(lowestSpeed, std::max(1, connectionRate / 2));
}

int ReceiveBlockUnder(int block, int connectionRate) {
  // A tenth of a second's worth, but not so little that every read costs more than it brings.
  constexpr int kSmallestBlock = 1024;
  // 50000 bytes a second with a block of 16384 gives 5000; the result never drops below 1024, even
  // when the block is smaller.
  return std::clamp(connectionRate / 10, kSmallestBlock, std::max(kSmallestBlock, block));
}

}  // namespace gedan::cli
