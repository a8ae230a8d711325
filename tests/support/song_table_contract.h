#pragma once

// The SongTable contract as a typed GoogleTest suite, run over every implementation. A folder
// instantiates it with a maker: a default-constructible type whose Table() gives a fresh, empty
// table that lives as long as the maker.
//
//   struct MemoryTableMaker {
//     MemorySongTable table;
//     SongTable& Table() { return table; }
//   };
//   namespace gedan::testing {  // where the suite lives
//   INSTANTIATE_TYPED_TEST_SUITE_P(Memory, SongTableContract, MemoryTableMaker);
//   }

#include <utility>

#include <gtest/gtest.h>

#include "catalogue/song_table.h"

namespace gedan::testing {

template <typename Maker>
class SongTableContract : public ::testing::Test {
 protected:
  SongTable& table() { return maker_.Table(); }

 private:
  Maker maker_;
};

TYPED_TEST_SUITE_P(SongTableContract);

TYPED_TEST_P(SongTableContract, RowsAreAppendedUncheckedAndEmpty) {
  SongTable& table = this->table();
  EXPECT_EQ(table.GetItemCount(), 0);
  EXPECT_EQ(table.InsertItem(), 0);
  EXPECT_EQ(table.InsertItem(), 1);
  EXPECT_EQ(table.GetItemCount(), 2);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(table.GetCheckState(row), 0) << row;
    for (int column = 0; column < kSongColumnCount; ++column) {
      EXPECT_EQ(table.GetItemText(row, column), "") << row << "," << column;
    }
  }
}

TYPED_TEST_P(SongTableContract, CellsAndChecksKeepWhatWasWritten) {
  SongTable& table = this->table();
  table.InsertItem();
  table.InsertItem();
  // GB18030 of 你好 and of 下载, and a text with a byte that is also ASCII "\".
  table.SetItemText(1, kColumnName, "\xC4\xE3\xBA\xC3");
  table.SetItemText(1, kColumnStatus, "\xCF\xC2\xD4\xD8");
  table.SetItemText(0, kColumnProgress, "33% + 2.50KB \x95\x5C");
  table.SetCheckState(1, 1);
  EXPECT_EQ(table.GetItemText(1, kColumnName), "\xC4\xE3\xBA\xC3");
  EXPECT_EQ(table.GetItemText(1, kColumnStatus), "\xCF\xC2\xD4\xD8");
  EXPECT_EQ(table.GetItemText(0, kColumnProgress), "33% + 2.50KB \x95\x5C");
  EXPECT_EQ(table.GetItemText(0, kColumnName), "");
  EXPECT_EQ(table.GetCheckState(1), 1);
  EXPECT_EQ(table.GetCheckState(0), 0);

  table.SetItemText(1, kColumnName, "");
  table.SetCheckState(1, 0);
  EXPECT_EQ(table.GetItemText(1, kColumnName), "");
  EXPECT_EQ(table.GetCheckState(1), 0);
}

TYPED_TEST_P(SongTableContract, MissingCellsReadEmptyAndIgnoreWrites) {
  SongTable& table = this->table();
  table.InsertItem();
  for (auto [row, column] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, kSongColumnCount}}) {
    table.SetItemText(row, column, "x");
    EXPECT_EQ(table.GetItemText(row, column), "") << row << "," << column;
  }
  EXPECT_EQ(table.GetCheckState(-1), -1);
  EXPECT_EQ(table.GetCheckState(1), -1);
  table.SetCheckState(1, 1);
  table.SetCheckState(-1, 1);
  EXPECT_EQ(table.GetItemCount(), 1);
  EXPECT_EQ(table.GetCheckState(0), 0);
}

TYPED_TEST_P(SongTableContract, DeletingAllRowsStartsTheNumberingAgain) {
  SongTable& table = this->table();
  table.InsertItem();
  table.InsertItem();
  table.SetItemText(0, kColumnName, "old");
  table.SetCheckState(0, 1);
  table.DeleteAllItems();
  EXPECT_EQ(table.GetItemCount(), 0);
  EXPECT_EQ(table.GetItemText(0, kColumnName), "");
  EXPECT_EQ(table.GetCheckState(0), -1);

  EXPECT_EQ(table.InsertItem(), 0);
  EXPECT_EQ(table.GetItemText(0, kColumnName), "");
  EXPECT_EQ(table.GetCheckState(0), 0);
}

REGISTER_TYPED_TEST_SUITE_P(SongTableContract, RowsAreAppendedUncheckedAndEmpty,
                            CellsAndChecksKeepWhatWasWritten, MissingCellsReadEmptyAndIgnoreWrites,
                            DeletingAllRowsStartsTheNumberingAgain);

}  // namespace gedan::testing
