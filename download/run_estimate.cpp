// How much of a run is behind it and how long the rest will take.

#include "download/run_estimate.h"

#include <algorithm>

namespace gedan {

void EstimateWhatIsLeft(RunProgress& progress) {
  // What is left, in bytes: the rest of the running songs, and the songs not begun at the size of
  // an average song saved so far (or of the running ones while none has ended).
  const int finished = progress.finished();
  std::int64_t knownBytes = progress.ended.bytes;
  int knownSongs = progress.ended.saved;
  double runningFraction = 0;
  std::int64_t runningLeft = 0;
  for (const auto& song : progress.running) {
    if (song.total > 0) {
      knownBytes += song.total;
      ++knownSongs;
      runningLeft += std::max<std::int64_t>(0, song.total - song.done);
      runningFraction +=
          std::clamp(static_cast<double>(song.done) / static_cast<double>(song.total), 0.0, 1.0);
    }
  }
  const int waiting =
      std::max(0, progress.songs - finished - static_cast<int>(progress.running.size()));
  if (progress.songs > 0)
    progress.fraction =
        std::min(1.0, (finished + runningFraction) / static_cast<double>(progress.songs));
  if (knownSongs > 0 && progress.bytesPerSecond > 0) {
    const double average = static_cast<double>(knownBytes) / knownSongs;
    const double left = static_cast<double>(runningLeft) + average * waiting;
    progress.secondsLeft = static_cast<int>(left / static_cast<double>(progress.bytesPerSecond));
  }
}

}  // namespace gedan
