#pragma once

// Letting the window's pending events through during long work on the window thread.
//
// The core defines the pump; the desktop program installs its Qt implementation once at start-up.
// The terminal front end has no events and installs none: ProcessEvents then does nothing and
// DelayWithEvents just sleeps.
//
//   class QtEventPump : public EventPump { ... };
//   QtEventPump pump;
//   InstallEventPump(&pump);
//   ProcessEvents();  // dispatches what is waiting, never waits
//
// Installing is safe while other threads call in: they see either the old or the new pump. The
// pump itself is only ever called on the thread that owns it.

namespace gedan {

class EventPump {
 public:
  virtual ~EventPump() = default;
  // Dispatches every event already waiting on the calling (window) thread and returns; never waits.
  virtual void ProcessEvents() = 0;
  // Keeps dispatching events for `milliseconds`; returns at once for 0 or less.
  virtual void DelayWithEvents(int milliseconds) = 0;
};

// Installs the front end's pump; nullptr removes it. Not owned.
void InstallEventPump(EventPump* pump);

// Whether the calling thread is the one that installed a pump, that is, a window thread with
// events to handle. On every other thread the pump is left alone: ProcessEvents does nothing and
// DelayWithEvents just sleeps.
bool EventPumpInstalled();

void ProcessEvents();
void DelayWithEvents(int milliseconds);

}  // namespace gedan
