#pragma once

// Keeps what the window would need after a kill: a change to the song list or the folder field
// asks for the window's state to be remembered, and it is, once per short while however many
// changes come (a run changes its rows many times a second). The writing itself is the caller's
// (RememberList, which hands the file to a thread of its own).
//
//   auto* soon = new RememberSoon([this] { RememberList(); }, this);
//   soon->Watch(model_, kColumnProgress);   // every cell but the running progress
//   soon->Watch(directoryEdit_);

#include <QObject>
#include <QTimer>
#include <functional>

class QAbstractItemModel;
class QLineEdit;

namespace gedan {

class RememberSoon : public QObject {
 public:
  static constexpr int kDelayMs = 500;

  RememberSoon(std::function<void()> remember, QObject* parent);

  // Changes of `model` count, but for those of cells in `ignoredColumn` only.
  void Watch(const QAbstractItemModel& model, int ignoredColumn);
  void Watch(const QLineEdit* edit);
  // Something worth keeping changed: it is remembered within kDelayMs.
  void Changed();
  // Nothing more: what is remembered now (a close) is the last word.
  void Stop();

 private:
  std::function<void()> remember_;
  QTimer timer_;
  bool stopped_ = false;
};

}  // namespace gedan
