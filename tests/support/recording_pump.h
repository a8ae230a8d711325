#pragma once

// An event pump for tests that notes each ProcessEvents() in a log, so a test can see where a
// routine lets window events through relative to the other calls it logs. It is installed for as
// long as it lives.
//
//   std::vector<std::string> log;
//   RecordingPump pump(&log);
//   WebAccess({.url = url});
//   // log holds "ProcessEvents" entries

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/event_pump.h"

namespace gedan::testing {

inline constexpr const char* kEventsEntry = "ProcessEvents";

class RecordingPump : public EventPump {
 public:
  explicit RecordingPump(std::vector<std::string>* log) : log_(log) { InstallEventPump(this); }
  ~RecordingPump() override { InstallEventPump(nullptr); }
  RecordingPump(const RecordingPump&) = delete;
  RecordingPump& operator=(const RecordingPump&) = delete;

  void ProcessEvents() override { log_->push_back(kEventsEntry); }
  void DelayWithEvents(int) override {}

 private:
  std::vector<std::string>* log_;
};

// The log without the pump's entries: how often events are let through is no part of a routine's
// contract, only that they are.
inline std::vector<std::string> WithoutEvents(std::vector<std::string> log) {
  log.erase(std::remove(log.begin(), log.end(), kEventsEntry), log.end());
  return log;
}

}  // namespace gedan::testing
