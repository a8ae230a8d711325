// The time left and the share done of a run, from the songs ended, those running and the pace.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "download/run_estimate.h"

namespace gedan {
namespace {

constexpr std::int64_t kMiB = 1 << 20;

RunProgress::Song Running(std::int64_t done, std::int64_t total) {
  RunProgress::Song song;
  song.done = done;
  song.total = total;
  return song;
}

TEST(RunEstimate, TellsTheRestFromTheSongsItKnowsAndThePace) {
  const struct {
    const char* name;
    int songs;
    int saved;
    std::int64_t savedBytes;
    int failed;
    std::vector<RunProgress::Song> running;
    std::int64_t pace;
    int secondsLeft;
    double fraction;
  } cases[] = {
      // Nothing moves yet: no time can be told, however much is known.
      {"NoPace", 3, 0, 0, 0, {Running(kMiB, 4 * kMiB)}, 0, -1, 0.25 / 3},
      // While none has ended, the running song stands for the songs not begun: its rest and one
      // more of its size.
      {"OneRunningOneWaiting", 2, 0, 0, 0, {Running(2 * kMiB, 4 * kMiB)}, kMiB, 6, 0.25},
      // Saved songs give the average of those not begun; a failed one counts as behind the run.
      {"AverageOfTheSaved", 5, 2, 6 * kMiB, 1, {}, kMiB, 6, 0.6},
      // A running song whose size is unknown adds nothing it cannot know, and counts as not
      // begun for the share.
      {"UnknownSize", 2, 1, 2 * kMiB, 0, {Running(kMiB, -1)}, kMiB, 0, 0.5},
      // A song that reports more than its size is done, not more than done.
      {"PastItsSize", 1, 0, 0, 0, {Running(5 * kMiB, 4 * kMiB)}, kMiB, 0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunProgress progress;
    progress.songs = c.songs;
    progress.ended.saved = c.saved;
    progress.ended.bytes = c.savedBytes;
    progress.ended.failed = c.failed;
    progress.running = c.running;
    progress.bytesPerSecond = c.pace;
    EstimateWhatIsLeft(progress);
    EXPECT_EQ(progress.secondsLeft, c.secondsLeft);
    EXPECT_NEAR(progress.fraction, c.fraction, 1e-9);
  }
}

}  // namespace
}  // namespace gedan
