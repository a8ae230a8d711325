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
  // Every column but the name is the user's to widen or narrow; the name fills what is left, so
  // the row keeps the view's width as the window grows and as the others change.
  header->setMinimumSectionSize(kNarrowestColumn);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionResizeMode(kColumnName, QHeaderView::Stretch);
  for (int column = 0; column < kSongColumnCount; ++column) {
    header->resizeSection(column, SongTableModel::ColumnWidth(column));
  }
  // Status words longer in the window's language than the column was drawn for widen it (the
  // room comes from the name), so no word is cut.
  const int status = SongTableModel::WidestStatus(fontMetrics()) + 14;
  header->resizeSection(kColumnStatus,
                        std::max(status, SongTableModel::ColumnWidth(kColumnStatus)));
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

QList<int> SongListView::ColumnWidths() const {
  QList<int> widths;
  for (int column = 0; column < kSongColumnCount; ++column)
    widths << horizontalHeader()->sectionSize(column);
  return widths;
}

void SongListView::SetColumnWidths(const QList<int>& widths) {
  if (widths.size() != kSongColumnCount) return;
  for (int column = 0; column < kSongColumnCount; ++column) {
    if (column == kColumnName) continue;
    // A hand-edited or damaged value neither hides a column nor pushes the name out of sight.
    horizontalHeader()->resizeSection(column,
                                      std::clamp(widths[column], kNarrowestColumn, kWidestColumn));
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
