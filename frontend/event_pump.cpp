#include "frontend/event_pump.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace gedan {
namespace {

std::atomic<EventPump*> g_pump{nullptr};
std::atomic<std::thread::id> g_pumpThread{};

// The pump, when the calling thread is the one that installed it: work that runs on a thread of
// its own (a download run, a fetch) has no window events to let through.
EventPump* PumpOfThisThread() {
  if (g_pumpThread.load() != std::this_thread::get_id()) return nullptr;
  return g_pump.load();
}

}  // namespace

void InstallEventPump(EventPump* pump) {
  // The thread first: a thread that sees the new pump then sees whose it is.
  g_pumpThread.store(pump == nullptr ? std::thread::id{} : std::this_thread::get_id());
  g_pump.store(pump);
}

bool EventPumpInstalled() {
  return PumpOfThisThread() != nullptr;
}

void DelayWithEvents(int milliseconds) {
  if (milliseconds <= 0) return;
  if (EventPump* pump = PumpOfThisThread()) {
    pump->DelayWithEvents(milliseconds);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

}  // namespace gedan
