/*
 * Runs the shared SongTableContract typed test suite against MemorySongTable, reached through
 * MemoryTableMaker's Table().
 */
#include "catalogue/memory_song_table.h"
#include "support/song_table_contract.h"

namespace gedan::testing {
namespace {

struct MemoryTableMaker {
  MemorySongTable table;
  SongTable& Table() { return table; }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, SongTableContract, MemoryTableMaker);

}  // namespace gedan::testing
