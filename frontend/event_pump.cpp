#include "frontend/event_pump.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace gedan {
namespace {

std::atomic<EventPump*> g_pump{nullptr};

}  // namespace

void InstallEventPump(EventPump* pump) {
  g_pump.store(pump);
}

bool EventPumpInstalled() {
  return g_pump.load() != nullptr;
}

void ProcessEvents() {
  if (EventPump* pump = g_pump.load()) pump->ProcessEvents();
}

void DelayWithEvents(int milliseconds) {
  if (milliseconds <= 0) return;
  if (EventPump* pump = g_pump.load()) {
    pump->DelayWithEvents(milliseconds);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

}  // namespace gedan
