#pragma once

// The desktop program's side of the core's window operations: Qt's event processing behind
// DelayWithEvents, and a message box behind ShowMessage.
//
//   QApplication application(argc, argv);
//   QtEventPump pump;
//   InstallEventPump(&pump);

#include "frontend/event_pump.h"
#include "frontend/message_box.h"

namespace gedan {

class QtEventPump : public EventPump {
 public:
  // Dispatches events as they come until `milliseconds` have passed, sleeping while none arrive.
  void DelayWithEvents(int milliseconds) override;
};

// A modal box without owner or icon, caption "信息：", one OK button.
class QtMessageBox : public MessageBoxSink {
 public:
  void ShowMessage(const Text& text) override;
};

}  // namespace gedan
