#include "app/song_list_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPalette>
#include <algorithm>

#include "app/progress_delegate.h"

namespace gedan {

SongListView::SongListView(SongTableModel* model, QWidget* parent) : QTableView(parent) {
  setModel(model);
  // A table view places rows by a fixed height without laying out every row again when one is
  // added, so a fill of thousands of rows stays linear.
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);

  QHeaderView* header = horizontalHeader();
  header->setSectionsClickable(true);
  header->setSectionsMovable(false);
  header->setSortIndicatorShown(false);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setHighlightSections(false);
  for (int column = 0; column < kSongColumnCount; ++column) {
    header->resizeSection(column, SongTableModel::ColumnWidth(column));
  }
  // Status words longer in the window's language than the column was drawn for take the room
  // from the hash column, so the row keeps its width and no word is cut.
  const int status = SongTableModel::WidestStatus(fontMetrics()) + 14;
  const int extra = std::max(0, status - SongTableModel::ColumnWidth(kColumnStatus));
  header->resizeSection(kColumnHash, SongTableModel::ColumnWidth(kColumnHash) - extra);
  header->resizeSection(kColumnStatus, SongTableModel::ColumnWidth(kColumnStatus) + extra);
  connect(header, &QHeaderView::sectionClicked, this, &SongListView::HeaderClicked);

  setItemDelegateForColumn(kColumnProgress, new ProgressDelegate(this));
  setContextMenuPolicy(Qt::CustomContextMenu);
  KeepSelectionVisible();
}

// The selected row keeps its highlight when the focus moves to another control, also after the
// desktop switches between a light and a dark palette.
void SongListView::KeepSelectionVisible() {
  QPalette colours = palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  }
  setPalette(colours);
}

void SongListView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::ApplicationPaletteChange) {
    setPalette(QPalette());
    KeepSelectionVisible();
  }
}

QList<int> SongListView::SelectedRows() const {
  QList<int> rows;
  if (selectionModel() == nullptr) return rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows << index.row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

void SongListView::ToggleSelectedRows() {
  QAbstractItemModel* rows = model();
  for (int row : SelectedRows()) {
    const QModelIndex box = rows->index(row, 0);
    const bool checked = box.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    rows->setData(box, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  }
}

void SongListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    ToggleSelectedRows();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace gedan
