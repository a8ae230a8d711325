#include "app/progress_delegate.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/song_table_model.h"

namespace gedan {

QRect ProgressDelegate::BarRect(const QRect& cell) {
  return cell.adjusted(2, 1, -3, -2);
}

QString ProgressDelegate::SizeText(qint64 bytes) {
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1024) return QStringLiteral("%1 B").arg(std::max<qint64>(0, bytes));
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  // 1023.96 KB would round to "1024.0 KB": it reads as the next unit.
  while (value >= 1023.95 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}

QString ProgressDelegate::BarText(double fraction, qint64 bytesPerSecond, qint64 size) {
  const double clamped = std::clamp(fraction, 0.0, 1.0);
  // A complete song says how big it is; what it took to get there no longer matters.
  if (clamped >= 1.0 && size >= 0) return SizeText(size);
  // Rounded down: "100 %" is for a song that is complete, not one a few bytes short.
  // (The small term keeps 0.29 from reading as 28.999... and so as 28.)
  const int percent =
      clamped >= 1.0 ? 100 : std::min(static_cast<int>(std::floor(clamped * 100.0 + 1e-9)), 99);
  QString text = QStringLiteral("%1 %").arg(percent);
  if (bytesPerSecond >= 0 && clamped < 1.0)
    text += QStringLiteral(" · %1/s").arg(SizeText(bytesPerSecond));
  return text;
}

QString ProgressDelegate::CellText(const QModelIndex& index) {
  const QVariant progress = index.data(SongTableModel::kProgressRole);
  if (!progress.isValid()) return index.data(Qt::DisplayRole).toString();
  const QVariant speed = index.data(SongTableModel::kSpeedRole);
  const QVariant size = index.data(SongTableModel::kSizeRole);
  return BarText(progress.toDouble(), speed.isValid() ? speed.toLongLong() : -1,
                 size.isValid() ? size.toLongLong() : -1);
}

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  const QVariant progress = index.data(SongTableModel::kProgressRole);
  if (!progress.isValid()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // Selection and hover backgrounds as for any cell, without the text: the bar carries it.
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  const QString text = CellText(index);
  cell.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

  const QRect bar = BarRect(option.rect);
  if (bar.width() < 3 || bar.height() < 3) return;
  const QPalette& colours = option.palette;
  const QRect inside = bar.adjusted(1, 1, -1, -1);
  const int filled =
      static_cast<int>(std::lround(std::clamp(progress.toDouble(), 0.0, 1.0) * inside.width()));
  const QRect done(inside.left(), inside.top(), filled, inside.height());
  const QRect rest(inside.left() + filled, inside.top(), inside.width() - filled, inside.height());

  painter->save();
  painter->setPen(colours.color(QPalette::Mid));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(bar.adjusted(0, 0, -1, -1));
  painter->fillRect(rest, colours.color(QPalette::Base));
  painter->fillRect(done, colours.color(QPalette::Highlight));
  // The text reads in the highlight's text colour over the filled part, the normal one elsewhere.
  painter->setFont(cell.font);
  painter->setClipRect(done);
  painter->setPen(colours.color(QPalette::HighlightedText));
  painter->drawText(inside, Qt::AlignCenter, text);
  painter->setClipRect(rest);
  painter->setPen(colours.color(QPalette::Text));
  painter->drawText(inside, Qt::AlignCenter, text);
  painter->restore();
}

}  // namespace gedan
