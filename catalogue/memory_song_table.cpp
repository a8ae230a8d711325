/*
 * Keeps song rows (cells plus a checked flag) in a vector behind one mutex, so a fetching thread
 * and the window can share the table. Each public method locks; HasCell does not and runs only
 * under that lock. Out-of-range cells read as empty text or -1, and writes to them are dropped.
 */
#include "catalogue/memory_song_table.h"

namespace gedan {

bool MemorySongTable::HasCell(int row, int column) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) && column >= 0 &&
         column < kSongColumnCount;
}

void MemorySongTable::DeleteAllItems() {
  std::lock_guard lock(mutex_);
  rows_.clear();
}

int MemorySongTable::InsertItem() {
  std::lock_guard lock(mutex_);
  rows_.emplace_back();
  // Never negative here, so FetchSongList never reports kAbandoned for this table.
  return static_cast<int>(rows_.size()) - 1;
}

void MemorySongTable::SetItemText(int row, int column, const Text& text) {
  std::lock_guard lock(mutex_);
  if (HasCell(row, column)) rows_[row].cells[column] = text;
}

Text MemorySongTable::GetItemText(int row, int column) const {
  std::lock_guard lock(mutex_);
  return HasCell(row, column) ? rows_[row].cells[column] : Text();
}

int MemorySongTable::GetItemCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(rows_.size());
}

int MemorySongTable::GetCheckState(int row) const {
  std::lock_guard lock(mutex_);
  // -1 marks a missing row, apart from unchecked 0.
  if (!HasCell(row, 0)) return -1;
  return rows_[row].checked ? 1 : 0;
}

void MemorySongTable::SetCheckState(int row, int state) {
  std::lock_guard lock(mutex_);
  if (HasCell(row, 0)) rows_[row].checked = state != 0;
}

}  // namespace gedan
