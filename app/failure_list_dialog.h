#pragma once

// The songs the last run could not save, each with its name and why, with what can be done about
// them: try them again, or copy the list (to keep it, or to ask someone about it).
//
//   auto* list = new FailureListDialog(FailureListDialog::FailuresOf(model), this);
//   connect(list, &FailureListDialog::RetryRequested, this, [this] { RetryFailed(); });
//   list->show();

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace gedan {

class SongTableModel;

class FailureListDialog : public QDialog {
  Q_OBJECT

 public:
  struct Failure {
    int row = -1;
    QString name;
    QString reason;  // empty when the run gave none
  };
  // The rows whose status is "出错任务", in table order.
  static QList<Failure> FailuresOf(const SongTableModel& model);

  explicit FailureListDialog(const QList<Failure>& failures, QWidget* parent = nullptr);

  // Shows another list in the same dialog (the table changed while it was open).
  void SetFailures(const QList<Failure>& failures);
  const QList<Failure>& failures() const { return failures_; }
  // The list as copied: one song a line, its name and its reason separated by a tab.
  QString ListText() const;

 signals:
  void RetryRequested();

 private:
  QList<Failure> failures_;
  QLabel* heading_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QPushButton* retry_ = nullptr;
  QPushButton* copy_ = nullptr;
};

}  // namespace gedan
