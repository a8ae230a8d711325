#pragma once

// The run at a glance, as every front end shows it, and the estimate of what is left of it: how
// far it is and how many seconds it will still take.

#include <cstdint>
#include <string>
#include <vector>

#include "download/run_report.h"

namespace gedan {

// The run at a glance; every front end shows these same figures.
struct RunProgress {
  struct Song {
    int job = -1;  // index into the run's jobs
    int row = -1;
    std::int64_t done = 0;
    std::int64_t total = -1;
    std::int64_t bytesPerSecond = 0;
    int failures = 0;         // failed connections so far, each retried up to retryLimit
    std::string lastFailure;  // the last one, in the engine's words (UTF-8)
  };
  int songs = 0;
  int retryLimit = 0;  // in the run
  RunSummary ended;
  std::vector<Song> running;
  std::int64_t bytesPerSecond = 0;  // of the whole run, averaged over the last seconds
  int secondsLeft = -1;             // -1 while it cannot be told
  double fraction = 0;              // 0..1 of the run behind it
  double seconds = 0;               // since the start

  int finished() const {
    return ended.saved + ended.present + ended.failed + ended.handedOver + ended.stopped;
  }
};

// Sets `fraction` and `secondsLeft` from the songs ended and running and the run's speed.
void EstimateWhatIsLeft(RunProgress& progress);

}  // namespace gedan
