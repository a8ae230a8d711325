/*
 * Builds a dialog listing the songs whose status cell equals the failed status, each with its name
 * and the reason the table holds. FailuresOf turns the table model into plain Failure values in
 * row order. The constructor builds the heading, a two-column tree and the buttons, then hands the
 * values to SetFailures, which also refills a dialog that is already open. ListText reads the
 * tree's items rather than failures_, so copied text carries the placeholder shown for a missing
 * reason. Retry closes the dialog before emitting RetryRequested.
 */
#include "app/failure_list_dialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/qt_text.h"
#include "app/song_table_model.h"
#include "download/download_task.h"

namespace gedan {

QList<FailureListDialog::Failure> FailureListDialog::FailuresOf(const SongTableModel& model) {
  // Made once and compared by value with each row's status cell; a status that differs in any way
  // is not counted.
  static const Text failed(kStatusFailed);
  QList<Failure> failures;
  for (int row = 0; row < model.Count(); ++row) {
    if (model.GetText(row, kColumnStatus) != failed) continue;
    // The row index travels with each failure, and the name passes through WithoutControls before
    // it is shown or copied.
    failures << Failure{row, WithoutControls(ToQString(model.GetText(row, kColumnName))),
                        model.Reason(row)};
  }
  return failures;
}

FailureListDialog::FailureListDialog(const QList<Failure>& failures, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("failureList"));
  setWindowTitle(tr("出错的歌曲"));
  auto* layout = new QVBoxLayout(this);
  heading_ = new QLabel(this);
  heading_->setObjectName(QStringLiteral("failureHeading"));
  layout->addWidget(heading_);

  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("failures"));
  list_->setRootIsDecorated(false);
  list_->setColumnCount(2);
  list_->setHeaderLabels({tr("歌名"), tr("原因")});
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setWordWrap(true);
  list_->header()->setStretchLastSection(true);
  list_->setMinimumSize(560, 260);
  layout->addWidget(list_, 1);

  auto* buttons = new QDialogButtonBox(this);
  retry_ = buttons->addButton(tr("重试出错歌曲"), QDialogButtonBox::ActionRole);
  retry_->setObjectName(QStringLiteral("retryFailures"));
  copy_ = buttons->addButton(tr("复制列表"), QDialogButtonBox::ActionRole);
  copy_->setObjectName(QStringLiteral("copyFailures"));
  QPushButton* closeButton = buttons->addButton(QDialogButtonBox::Close);
  closeButton->setObjectName(QStringLiteral("closeFailures"));
  layout->addWidget(buttons);
  connect(retry_, &QPushButton::clicked, this, [this] {
    // The retry changes the rows this list was made from: it closes rather than go stale.
    close();
    emit RetryRequested();
  });
  connect(copy_, &QPushButton::clicked, this,
          [this] { QGuiApplication::clipboard()->setText(ListText()); });
  connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
  SetFailures(failures);
}

void FailureListDialog::SetFailures(const QList<Failure>& failures) {
  failures_ = failures;
  // %n picks the plural form from the count; with no failures the heading says so, and the retry
  // and copy buttons below are disabled.
  heading_->setText(failures_.isEmpty() ? tr("没有出错的歌曲。")
                                        : tr("%n 首歌曲没有下载成功：", nullptr,
                                             static_cast<int>(failures_.size())));
  list_->clear();
  for (const Failure& failure : failures_) {
    // The tree is the item's parent and owns it, so the clear() on the next call deletes these
    // items.
    auto* item = new QTreeWidgetItem(
        list_, {failure.name, failure.reason.isEmpty() ? tr("（没有记下原因）") : failure.reason});
    // A long reason is read whole in its tooltip.
    item->setToolTip(1, item->text(1));
  }
  list_->resizeColumnToContents(0);
  // The name column is cut to 260 pixels at most: a name needing 400 gets 260, one needing 120
  // keeps 120, and the reason column stretches into the rest.
  list_->setColumnWidth(0, std::min(list_->columnWidth(0), 260));
  retry_->setEnabled(!failures_.isEmpty());
  copy_->setEnabled(!failures_.isEmpty());
}

QString FailureListDialog::ListText() const {
  QStringList lines;
  for (int k = 0; k < list_->topLevelItemCount(); ++k) {
    const QTreeWidgetItem* item = list_->topLevelItem(k);
    lines << item->text(0) + QLatin1Char('\t') + item->text(1);
  }
  // A newline follows every line, the last one too, but an empty list copies as an empty string;
  // two songs give "A\tx\nB\ty\n".
  return lines.join(QLatin1Char('\n')) + (lines.isEmpty() ? QString() : QStringLiteral("\n"));
}

}  // namespace gedan
