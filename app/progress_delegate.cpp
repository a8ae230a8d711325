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
  const QString text = cell.text;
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
