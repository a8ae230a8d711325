#pragma once

// The one message the user is ever shown directly. The desktop program shows it in a modal box;
// the terminal front end prints it on standard error; with nothing installed it goes nowhere.
//
//   QtMessageBox box;
//   InstallMessageBoxSink(&box);
//   ShowMessage(text);  // returns when the user has closed it
//
// Installing is safe while other threads call in.

#include "text/value.h"

namespace gedan {

class MessageBoxSink {
 public:
  virtual ~MessageBoxSink() = default;
  // Shows `text` with the caption "信息：" and one OK button; returns when it is closed.
  virtual void ShowMessage(const Text& text) = 0;
};

// Installs the front end's sink; nullptr removes it. Not owned.
void InstallMessageBoxSink(MessageBoxSink* sink);

void ShowMessage(const Text& text);

}  // namespace gedan
