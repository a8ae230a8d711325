/*
 * Turns a stream of change signals into at most one call of remember_ per kDelayMs. Watch connects
 * model and line-edit signals to Changed; Changed starts the single-shot timer only while it is
 * idle; the timeout calls remember_. After Stop, no timeout calls remember_, even one already
 * under way.
 */
#include "app/remember_soon.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <utility>

namespace gedan {

RememberSoon::RememberSoon(std::function<void()> remember, QObject* parent)
    : QObject(parent), remember_(std::move(remember)) {
  timer_.setSingleShot(true);
  timer_.setInterval(kDelayMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (!stopped_) remember_();
  });
}

void RememberSoon::Watch(const QAbstractItemModel& model, int ignoredColumn) {
  connect(&model, &QAbstractItemModel::dataChanged, this,
          [this, ignoredColumn](const QModelIndex& first, const QModelIndex& last) {
            // Only a range that both starts and ends in ignoredColumn is ignored; a dataChanged
            // spanning several columns, say 0 through ignoredColumn, still counts.
            if (first.column() == ignoredColumn && last.column() == ignoredColumn) return;
            Changed();
          });
  for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(&model, signal, this, [this] { Changed(); });
  connect(&model, &QAbstractItemModel::modelReset, this, [this] { Changed(); });
  connect(&model, &QAbstractItemModel::layoutChanged, this, [this] { Changed(); });
}

void RememberSoon::Watch(const QLineEdit* edit) {
  connect(edit, &QLineEdit::textChanged, this, [this] { Changed(); });
}

void RememberSoon::Changed() {
  // Not restarted by later changes: a run that changes a row every moment is still remembered.
  if (!stopped_ && !timer_.isActive()) timer_.start();
}

void RememberSoon::Stop() {
  stopped_ = true;
  timer_.stop();
}

}  // namespace gedan
