#pragma once

// Letting the window's events through while the window thread waits.
//
// The core defines the pump; the desktop program installs its Qt implementation once at start-up.
// The terminal front end has no events and installs none: DelayWithEvents then just sleeps.
//
//   class QtEventPump : public EventPump { ... };
//   QtEventPump pump;
//   InstallEventPump(&pump);
//   DelayWithEvents(100);  // handles the window's events for 100 ms
//
// Installing is safe while other threads call in: they see either the old or the new pump. The
// pump itself is only ever called on the thread that owns it.

namespace gedan {

class EventPump {
 public:
  virtual ~EventPump() = default;
  // Keeps dispatching events for `milliseconds`; returns at once for 0 or less.
  virtual void DelayWithEvents(int milliseconds) = 0;
};

// Installs the front end's pump; nullptr removes it. Not owned.
void InstallEventPump(EventPump* pump);

// Whether the calling thread is the one that installed a pump, that is, a window thread with
// events to handle. On every other thread the pump is left alone: DelayWithEvents just sleeps.
bool EventPumpInstalled();

void DelayWithEvents(int milliseconds);

}  // namespace gedan
