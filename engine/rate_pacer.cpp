/*
 * A token bucket for one task. Refill adds the elapsed seconds times the rate to allowance_,
 * capped at one second's worth. Due turns any shortfall for the coming bytes into a wait. Took
 * charges the bytes and sleeps. A debt left over by a capped sleep stays in allowance_ and
 * lengthens the waits of the calls that follow.
 */
#include "engine/rate_pacer.h"

#include <algorithm>
#include <thread>

namespace gedan::engine {

void RatePacer::Refill(int bytesPerSecond, std::chrono::steady_clock::time_point now) {
  if (!started_) {
    // The first bytes are paid for like any other: a short file takes its time too.
    started_ = true;
    last_ = now;
    return;
  }
  const double seconds = std::chrono::duration<double>(now - last_).count();
  allowance_ = std::min<double>(bytesPerSecond, allowance_ + seconds * bytesPerSecond);
  last_ = now;
}

std::chrono::microseconds RatePacer::Due(int bytesPerSecond, std::size_t bytes,
                                         std::chrono::steady_clock::time_point now) {
  if (bytesPerSecond <= 0) return {};
  Refill(bytesPerSecond, now);
  const double after = allowance_ - static_cast<double>(bytes);
  if (after >= 0) return {};
  // For example, at 1000 bytes per second with 200 allowed, 700 bytes leave after = -500, so the
  // wait is 500000 microseconds.
  return std::chrono::microseconds(static_cast<long long>(-after * 1e6 / bytesPerSecond));
}

void RatePacer::Took(int bytesPerSecond, std::size_t bytes) {
  if (bytesPerSecond <= 0) return;
  const std::chrono::microseconds wait =
      Due(bytesPerSecond, bytes, std::chrono::steady_clock::now());
  allowance_ -= static_cast<double>(bytes);
  if (wait.count() > 0)
    std::this_thread::sleep_for(std::min<std::chrono::microseconds>(wait, kLongestWait));
}

}  // namespace gedan::engine
