// The SongTable contract over the window's table, called from the GUI thread.

#include <QApplication>

#include <gtest/gtest.h>

#include "app/qt_song_table.h"
#include "app/song_table_model.h"
#include "support/song_table_contract.h"

namespace gedan::testing {
namespace {

struct QtTableMaker {
  SongTableModel model;
  QtSongTable table{&model};
  SongTable& Table() { return table; }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(QtTable, SongTableContract, QtTableMaker);

}  // namespace gedan::testing

int main(int argc, char** argv) {
  // The model shows its rows to views through the event loop, which needs an application.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
