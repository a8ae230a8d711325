#include "app/qt_window_side.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "app/qt_text.h"
#include "app/reason_text.h"
#include "text/encoding.h"

namespace gedan {

void QtEventPump::DelayWithEvents(int milliseconds) {
  if (milliseconds <= 0) return;
  QDeadlineTimer deadline(milliseconds, Qt::PreciseTimer);
  // The timer wakes the waiting dispatcher at the deadline if no other event does. It is armed
  // again on each round, since a timer may fire a little before the deadline has passed.
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  while (!deadline.hasExpired()) {
    wake.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtMessageBox::ShowMessage(const Text& text) {
  // A download's worker has something to say: the box opens on the GUI thread, and the worker
  // goes on without waiting for the user.
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this, text] { ShowMessage(text); }, Qt::QueuedConnection);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::translate("gedan::QtMessageBox", "信息："),
                  ReasonText(AnsiToUtf8(text)), QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace gedan
