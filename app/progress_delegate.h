#pragma once

// Paints the progress column: a bar filled to the row's fraction with the cell's text on it
// ("33% + 2.50KB"), in the palette's colours. Cells without a fraction paint as plain text.
//
//   view->setItemDelegateForColumn(kColumnProgress, new ProgressDelegate(view));
//   model.SetProgress(row, 0.33);   // the one cell repaints

#include <QStyledItemDelegate>

namespace gedan {

class ProgressDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The bar's outline inside a cell's rectangle; its inside is filled from the left.
  static QRect BarRect(const QRect& cell);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

}  // namespace gedan
