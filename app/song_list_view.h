#pragma once

// The song table's view: a report-style list (full-row single selection kept visible without
// focus, no grid, no sorting, no editing) with the seven columns at their widths and headers that
// report clicks. The user resizes every column but the name, which takes the rest of the width.
// Column 5 draws its progress bar; Space toggles the check boxes of the selected rows; a right
// click asks for the row menu (customContextMenuRequested).

#include <QTableView>

#include "app/song_table_model.h"

namespace gedan {

class SongListView : public QTableView {
  Q_OBJECT

 public:
  explicit SongListView(SongTableModel* model, QWidget* parent = nullptr);

  static constexpr int kNarrowestColumn = 24;
  static constexpr int kWidestColumn = 1000;

  // The widths of the seven columns, to be remembered; SetColumnWidths takes them back (the
  // name's is ignored, it takes the rest) and ignores a list of another length.
  QList<int> ColumnWidths() const;
  void SetColumnWidths(const QList<int>& widths);

  // The selected rows, ascending.
  QList<int> SelectedRows() const;
  // Flips the check box of every selected row, as clicks on them would.
  void ToggleSelectedRows();

 signals:
  // Once per click on a column header, with the 0-based column index.
  void HeaderClicked(int column);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void KeepSelectionVisible();
};

}  // namespace gedan
