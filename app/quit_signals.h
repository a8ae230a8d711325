#pragma once

// The desktop session (logging out), a terminal (Ctrl+C, closing it) or a service manager tells
// the program to end with SIGTERM, SIGINT or SIGHUP. Killed by such a signal, a run would leave
// its ".part" files without the window remembering the songs they belong to; so these signals
// end the program as a close of its window does. The handler only writes a byte into a pipe: the
// work happens on the GUI thread, when the event loop reads it.
//
//   QuitSignals quit([&window] { window.CloseWithoutAsking(); });
//   application.exec();
//
// While a QuitSignals exists it owns the three signals, until the first of them arrives: a second
// one, should the close hang, ends the program at once. When it goes, they end the program again.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace gedan {

class QuitSignals : public QObject {
 public:
  explicit QuitSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  std::function<void()> onSignal_;
  int pipe_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace gedan
