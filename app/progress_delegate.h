#pragma once

// Paints the progress column: a bar filled to the row's fraction with a text a person reads at a
// glance on it, in the palette's colours: "73 % · 1.2 MB/s" while the song is transferred, its
// size once it is complete. The cell's own text (the core's "33% + 2.50KB", kept in the model) is
// painted only where the row has no fraction.
//
//   view->setItemDelegateForColumn(kColumnProgress, new ProgressDelegate(view));
//   model.SetProgress(row, 0.33);   // the one cell repaints
//   model.SetSpeed(row, 1258291);

#include <QStyledItemDelegate>

namespace gedan {

class ProgressDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The bar's outline inside a cell's rectangle; its inside is filled from the left.
  static QRect BarRect(const QRect& cell);
  // The bar's text from the model's figures; a negative speed or size is not known.
  static QString BarText(double fraction, qint64 bytesPerSecond, qint64 size);
  // 1024-based, one decimal above bytes: "930 B", "1.2 MB".
  static QString SizeText(qint64 bytes);
  // What a cell of the column reads: the bar's text where the row has a fraction, else the
  // cell's own.
  static QString CellText(const QModelIndex& index);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

}  // namespace gedan
