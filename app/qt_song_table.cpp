/*
 * Forwards each SongTable call to the model through calls_: reads go through WithModel and wait
 * for their answer on the GUI thread, writes go through PostToModel and are queued in order. Both
 * check model_ only when the work runs, so work reaching the GUI thread after Detach, or after the
 * model is destroyed and the QPointer cleared, does nothing.
 */
#include "app/qt_song_table.h"

namespace gedan {

QtSongTable::QtSongTable(SongTableModel* model) : model_(model) {}

void QtSongTable::Detach() {
  // Closing the calls before clearing model_ keeps work that is already queued from reaching a
  // detached model.
  calls_.Close();
  model_ = nullptr;
}

template <typename Work>
void QtSongTable::WithModel(Work work) const {
  calls_.Run([&] {
    if (model_ != nullptr) work(*model_);
  });
}

template <typename Work>
void QtSongTable::PostToModel(Work work) {
  calls_.Post([this, work = std::move(work)] {
    if (model_ != nullptr) work(*model_);
  });
}

void QtSongTable::DeleteAllItems() {
  WithModel([](SongTableModel& model) { model.Clear(); });
}

int QtSongTable::InsertItem() {
  // InsertItem is a read, not a post, because the caller needs the new row number; it stays -1
  // when detached.
  int row = -1;
  WithModel([&](SongTableModel& model) { row = model.AppendRow(); });
  return row;
}

void QtSongTable::SetItemText(int row, int column, const Text& text) {
  PostToModel([row, column, text](SongTableModel& model) { model.SetText(row, column, text); });
}

Text QtSongTable::GetItemText(int row, int column) const {
  Text text;
  WithModel([&](SongTableModel& model) { text = model.GetText(row, column); });
  return text;
}

int QtSongTable::GetItemCount() const {
  int count = 0;
  WithModel([&](SongTableModel& model) { count = model.Count(); });
  return count;
}

int QtSongTable::GetCheckState(int row) const {
  // Stays -1 when detached, as do the other reads' defaults: 0 rows and empty text.
  int state = -1;
  WithModel([&](SongTableModel& model) { state = model.CheckState(row); });
  return state;
}

void QtSongTable::SetCheckState(int row, int state) {
  PostToModel([row, state](SongTableModel& model) { model.SetCheckState(row, state); });
}

void QtSongTable::SetProgress(int row, double fraction) {
  PostToModel([row, fraction](SongTableModel& model) { model.SetProgress(row, fraction); });
}

}  // namespace gedan
