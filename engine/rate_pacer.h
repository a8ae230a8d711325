#pragma once

// Holds a task to its speed limit (TaskParam::speedLimit) across all its connections. curl's own
// limit per connection averages over several seconds and lets a short transfer, or the first
// seconds of a long one, through at full speed; this one counts every block as it arrives and
// waits, on the task's thread, while the task is ahead of its pace.
//
//   RatePacer pacer;
//   // per block received:
//   pacer.Took(setup.speedLimit, bytes);   // returns once the task is back at its pace

#include <chrono>
#include <cstddef>

namespace gedan::engine {

class RatePacer {
 public:
  // The longest one call waits: the task's other work (a stop, the stall clock) is not held
  // up longer. A larger debt is paid off over the calls that follow.
  static constexpr std::chrono::milliseconds kLongestWait{250};

  // Counts `bytes` just received and waits as long as they put the task ahead of
  // `bytesPerSecond` (none for 0). A task that went slower than its limit for a while may catch
  // up by at most a second's worth.
  void Took(int bytesPerSecond, std::size_t bytes);

  // How long Took would wait now with `bytes` more, without waiting or counting them.
  std::chrono::microseconds Due(int bytesPerSecond, std::size_t bytes,
                                std::chrono::steady_clock::time_point now);

 private:
  void Refill(int bytesPerSecond, std::chrono::steady_clock::time_point now);

  bool started_ = false;
  std::chrono::steady_clock::time_point last_{};
  double allowance_ = 0;  // bytes that may still come at once; below 0: the debt
};

}  // namespace gedan::engine
