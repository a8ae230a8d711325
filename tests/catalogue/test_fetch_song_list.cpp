/*
 * Tests FetchSongList, which reads a share page from a loopback server and replaces a
 * MemorySongTable's rows with the songs listed in it. The cases cover how the page's bytes are
 * read (meta charset, header charset, undeclared GBK), redirects, which array elements count as
 * songs, and pages that carry no usable list. For every failure, Snapshot captures the table
 * before the call and the test compares it afterwards, so a failed fetch must change nothing.
 * RecordingTable logs each table call in order, which shows that the table is cleared only once
 * the request is over and that filling stops when an insert is refused.
 */
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "catalogue/fetch_song_list.h"
#include "catalogue/memory_song_table.h"
#include "http/curl_transfer.h"
#include "support/loopback_server.h"
#include "support/share_page.h"
#include "support/texts.h"
#include "text/encoding.h"

namespace gedan {
namespace {

using testing::G;
using testing::LoopbackServer;
using testing::SharePage;

// The URL column is this prefix followed by the hash, "&album_id=", the album and "&_=". For hash
// H0 and album a0 that gives "...&hash=H0&album_id=a0&_=".
constexpr const char* kPlayInfo = "http://www.kugou.com/yy/index.php?r=play/getdata&hash=";

// GBK and GB18030 give the same bytes for the characters these pages use.
std::string GbkSharePage(const std::string& songs) {
  // SharePage's second argument is the head text, so passing empty leaves the page with no meta
  // charset at all.
  return G(SharePage(songs, ""));
}

// The first element has an extra "filename" member that must be ignored. The third has album "0",
// so a zero album still appears as text.
const std::string kThreeSongs =
    R"([{"hash":"A1B2","song_name":"周杰伦 - 晴天","album_id":"976","filename":"x"},)"
    R"({"hash":"C3D4","song_name":"Song Two","album_id":"12"},)"
    R"({"hash":"E5F6","song_name":"第三首","album_id":"0"}])";

// One row as the table holds it: the text of every column plus the check state. The defaulted ==
// lets EXPECT_EQ compare whole snapshots.
struct Cells {
  std::vector<Text> texts;
  int checked;
  bool operator==(const Cells&) const = default;
};

// gtest calls this to print a Cells value when a comparison fails. Only check state 1 prints as
// [x].
void PrintTo(const Cells& cells, std::ostream* out) {
  *out << (cells.checked == 1 ? "[x]" : "[ ]");
  for (const Text& text : cells.texts) *out << " |" << text;
}

// Copies every cell and check state, so a later equality check proves the table was left
// untouched.
std::vector<Cells> Snapshot(const SongTable& table) {
  std::vector<Cells> rows;
  for (int row = 0; row < table.GetItemCount(); ++row) {
    Cells cells{{}, table.GetCheckState(row)};
    for (int column = 0; column < kSongColumnCount; ++column) {
      cells.texts.push_back(table.GetItemText(row, column));
    }
    rows.push_back(cells);
  }
  return rows;
}

class FetchSongListTest : public ::testing::Test {
 protected:
  // No test may depend on a GEDAN_SERVICE_ORIGIN value left by the environment or by an earlier
  // test.
  void SetUp() override { unsetenv("GEDAN_SERVICE_ORIGIN"); }

  // Rows a download has worked on: one checked, texts in the progress and status columns.
  void FillEarlierRows() {
    // Every cell gets "old" followed by its row and column, so row 1, column 5 reads "old15".
    // Because even the progress and status cells hold text, ExpectRow can show that a fill empties
    // them.
    for (int row = 0; row < 2; ++row) {
      table_.InsertItem();
      for (int column = 0; column < kSongColumnCount; ++column) {
        table_.SetItemText(row, column, "old" + std::to_string(row) + std::to_string(column));
      }
    }
    table_.SetCheckState(1, 1);
  }

  // A filled row holds its index as decimal text, the name passed through Utf8ToAnsi and the built
  // URL, with empty progress and status and no check. Any leftover from FillEarlierRows therefore
  // fails here.
  void ExpectRow(int row, const std::string& nameUtf8, const Text& hash, const Text& album) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(table_.GetItemText(row, kColumnIndex), std::to_string(row));
    EXPECT_EQ(table_.GetItemText(row, kColumnName), Utf8ToAnsi(nameUtf8));
    EXPECT_EQ(table_.GetItemText(row, kColumnHash), hash);
    EXPECT_EQ(table_.GetItemText(row, kColumnAlbumId), album);
    EXPECT_EQ(table_.GetItemText(row, kColumnUrl), kPlayInfo + hash + "&album_id=" + album + "&_=");
    EXPECT_EQ(table_.GetItemText(row, kColumnProgress), "");
    EXPECT_EQ(table_.GetItemText(row, kColumnStatus), "");
    EXPECT_EQ(table_.GetCheckState(row), 0);
  }

  LoopbackServer server_;
  MemorySongTable table_;
};

TEST_F(FetchSongListTest, Utf8PageWithMetaCharsetReplacesRowsInArrayOrder) {
  server_.Serve("/share", {.body = SharePage(kThreeSongs)});
  FillEarlierRows();

  const SongListResult result = FetchSongList(server_.Url("/share?id=7"), table_);

  EXPECT_EQ(result.outcome, SongListOutcome::kFilled);
  EXPECT_EQ(result.rows, 3);
  ASSERT_EQ(table_.GetItemCount(), 3);
  ExpectRow(0, "周杰伦 - 晴天", "A1B2", "976");
  ExpectRow(1, "Song Two", "C3D4", "12");
  ExpectRow(2, "第三首", "E5F6", "0");
  ASSERT_EQ(server_.Requests().size(), 1u);
  // Only the query of the link given is checked, to show it reaches the server unchanged.
  EXPECT_EQ(server_.Requests()[0].query, "id=7");
}

TEST_F(FetchSongListTest, GbkPageWithoutCharsetIsTakenAsIs) {
  server_.Serve("/share", {.body = GbkSharePage(kThreeSongs)});

  const SongListResult result = FetchSongList(server_.Url("/share"), table_);

  EXPECT_EQ(result.outcome, SongListOutcome::kFilled);
  ASSERT_EQ(table_.GetItemCount(), 3);
  ExpectRow(0, "周杰伦 - 晴天", "A1B2", "976");
  ExpectRow(2, "第三首", "E5F6", "0");
}

// A page without a meta tag is read in the charset its Content-Type header names.
TEST_F(FetchSongListTest, Utf8PageWithTheCharsetOnlyInTheHeaderIsReadAsUtf8) {
  server_.Serve("/share",
                {.body = SharePage(kThreeSongs, ""), .contentType = "text/html; charset=utf-8"});

  const SongListResult result = FetchSongList(server_.Url("/share"), table_);

  EXPECT_EQ(result.outcome, SongListOutcome::kFilled);
  ASSERT_EQ(table_.GetItemCount(), 3);
  ExpectRow(0, "周杰伦 - 晴天", "A1B2", "976");
  ExpectRow(2, "第三首", "E5F6", "0");
}

// The byte 80 of a code page 936 page is its euro sign, in a song's name as in every conversion.
TEST_F(FetchSongListTest, TheEuroByteOfAnUndeclaredPageIsTheEuroSign) {
  std::string page = GbkSharePage(R"([{"hash":"A1","song_name":"Price EURO 5","album_id":"1"}])");
  // The placeholder is swapped in after G has run, so the raw byte 0x80 reaches the page without
  // any conversion.
  page.replace(page.find("EURO"), 4, "\x80");
  server_.Serve("/share", {.body = page});

  ASSERT_EQ(FetchSongList(server_.Url("/share"), table_).outcome, SongListOutcome::kFilled);
  ASSERT_EQ(table_.GetItemCount(), 1);
  ExpectRow(0, "Price € 5", "A1", "1");
}

TEST_F(FetchSongListTest, RedirectedShareLinkIsFollowed) {
  server_.Serve("/t", {.status = 302, .headers = {{"Location", "/share?id=9"}}});
  server_.Serve("/share", {.body = GbkSharePage(kThreeSongs)});

  EXPECT_EQ(FetchSongList(server_.Url("/t"), table_).outcome, SongListOutcome::kFilled);
  EXPECT_EQ(table_.GetItemCount(), 3);
  // The last request is the one the redirect led to, so its query proves the Location header was
  // followed.
  EXPECT_EQ(server_.Requests().back().query, "id=9");
}

TEST_F(FetchSongListTest, EmptyListClearsTheTable) {
  server_.Serve("/share", {.body = SharePage("[]")});
  FillEarlierRows();

  const SongListResult result = FetchSongList(server_.Url("/share"), table_);

  EXPECT_EQ(result.outcome, SongListOutcome::kFilled);
  EXPECT_EQ(result.rows, 0);
  EXPECT_EQ(table_.GetItemCount(), 0);
}

TEST_F(FetchSongListTest, MembersReadAsTheJsonObjectGivesThem) {
  // A number comes out as its decimal text, a missing member as the empty text; the address is
  // built from whatever was read.
  server_.Serve("/share", {.body = SharePage(R"([{"hash":"H1","song_name":"a","album_id":976},)"
                                             R"({"hash":"H2","song_name":"b"}])")});

  FetchSongList(server_.Url("/share"), table_);

  ASSERT_EQ(table_.GetItemCount(), 2);
  ExpectRow(0, "a", "H1", "976");
  // With no album_id the album cell is empty, and the URL still carries "&album_id=&_=".
  ExpectRow(1, "b", "H2", "");
}

TEST_F(FetchSongListTest, ElementsWithoutAHashAreNoSongs) {
  server_.Serve("/share", {.body = SharePage(R"([{"song_name":"no hash","album_id":"1"},)"
                                             R"({"hash":"H1","song_name":"a","album_id":"2"},)"
                                             R"({"hash":null,"song_name":"null hash"},)"
                                             R"(5,"H",null,[],{},)"
                                             R"({"hash":"H2","song_name":"b","album_id":"3"}])")});

  const SongListResult result = FetchSongList(server_.Url("/share"), table_);

  // Of the eight elements only the two objects with a string hash become rows: one without a hash,
  // a null hash, a number, a string, null, an array and an empty object are all skipped. Indices
  // still run 0 and 1 with no gaps.
  EXPECT_EQ(result.outcome, SongListOutcome::kFilled);
  EXPECT_EQ(result.rows, 2);
  ASSERT_EQ(table_.GetItemCount(), 2);
  ExpectRow(0, "a", "H1", "2");
  ExpectRow(1, "b", "H2", "3");
}

TEST_F(FetchSongListTest, NoSongListLeavesEarlierRowsChecksAndTextsAlone) {
  struct Case {
    const char* what;
    std::string link;
    SongListOutcome outcome;
    char statusStart;  // first character of the status text
  };
  server_.Serve("/missing", {.status = 404, .body = "<html>not here</html>"});
  server_.Serve("/start-only", {.body = "var dataFromSmarty = [{\"hash\":\"H\"}];"});
  server_.Serve("/end-only", {.body = G("[{\"hash\":\"H\"}],//当前页面歌曲信息")});
  server_.Serve("/not-json", {.body = SharePage("[{hash: oops")});
  server_.Serve("/empty", {.body = ""});
  server_.Serve("/a-text", {.body = SharePage(R"("[{\"hash\":\"H\"}]")")});
  server_.Serve("/an-object", {.body = SharePage(R"({"hash":"H","song_name":"a"})")});
  server_.Serve("/a-number", {.body = SharePage("7")});
  // Each case expects a failing outcome and names the first character of its status text. The
  // empty link and the closed port both fail the fetch itself, while every page that arrives
  // without a list gives kNoSongList.
  const std::vector<Case> cases = {
      {"empty link", "", SongListOutcome::kFetchFailed, '7'},
      {"nothing listening", "http://127.0.0.1:1/share", SongListOutcome::kFetchFailed, '7'},
      {"not found page", server_.Url("/missing"), SongListOutcome::kNoSongList, '4'},
      {"start marker only", server_.Url("/start-only"), SongListOutcome::kNoSongList, '2'},
      {"end marker only", server_.Url("/end-only"), SongListOutcome::kNoSongList, '2'},
      {"not JSON between markers", server_.Url("/not-json"), SongListOutcome::kNoSongList, '2'},
      {"empty page", server_.Url("/empty"), SongListOutcome::kNoSongList, '2'},
      {"a text between markers", server_.Url("/a-text"), SongListOutcome::kNoSongList, '2'},
      {"an object between markers", server_.Url("/an-object"), SongListOutcome::kNoSongList, '2'},
      {"a number between markers", server_.Url("/a-number"), SongListOutcome::kNoSongList, '2'},
  };
  // The earlier rows are filled once and every case is compared with that same snapshot, so each
  // failure must leave the texts and the check on row 1 exactly as they were.
  FillEarlierRows();
  const std::vector<Cells> before = Snapshot(table_);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SongListResult result = FetchSongList(c.link, table_);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.rows, 0);
    ASSERT_FALSE(result.status.empty());
    EXPECT_EQ(result.status[0], c.statusStart) << result.status;
    EXPECT_EQ(Snapshot(table_), before);
  }
}

TEST_F(FetchSongListTest, PageCutOffInTransferIsAFailedFetch) {
  // The connection drops after the list and its end marker: the page looks usable but is not
  // the whole page.
  const std::string page = SharePage(kThreeSongs);
  // The transfer ends just after the list's end marker. The markers alone would look complete, so
  // this checks that a short read fails the whole fetch.
  server_.Serve("/cut", {.body = page, .truncateAfter = page.find("var other")});
  FillEarlierRows();
  const std::vector<Cells> before = Snapshot(table_);

  const SongListResult result = FetchSongList(server_.Url("/cut"), table_);

  EXPECT_EQ(result.outcome, SongListOutcome::kFetchFailed);
  EXPECT_EQ(result.rows, 0);
  EXPECT_EQ(result.status, Utf8ToAnsi("713 读取数据失败!"));
  EXPECT_EQ(Snapshot(table_), before);
}

// The largest things a share page brings: each is taken whole or refused with a status, and the
// table is either filled right or left alone.
TEST_F(FetchSongListTest, HundredThousandSongsFillAHundredThousandRows) {
  // A hundred thousand songs checks that the fetch copes with a long list and that its last row is
  // still written correctly.
  constexpr int kSongs = 100'000;
  server_.Serve("/big", {.body = SharePage(testing::SampleSongsJson(kSongs))});

  const SongListResult result = FetchSongList(server_.Url("/big"), table_);

  ASSERT_EQ(result.outcome, SongListOutcome::kFilled) << result.status;
  EXPECT_EQ(result.rows, kSongs);
  ASSERT_EQ(table_.GetItemCount(), kSongs);
  // The last song of the sample list: singer k % 9, title k % 8, album 960000 + k (a number).
  const int last = kSongs - 1;
  EXPECT_EQ(table_.GetItemText(last, kColumnIndex), std::to_string(last));
  EXPECT_EQ(table_.GetItemText(last, kColumnName), G("歌手0 - 小幸运"));
  EXPECT_EQ(table_.GetItemText(last, kColumnAlbumId), std::to_string(960000 + last));
  EXPECT_EQ(table_.GetItemText(last, kColumnHash).size(), 32u);
}

TEST_F(FetchSongListTest, PageOfTheBodyLimitIsReadAndOneByteMoreIsRefused) {
  struct Case {
    std::size_t size;
    SongListOutcome outcome;
    int rows;
  };
  // One case sits exactly on kMaxBodyBytes and one is a byte over, so the limit itself is read and
  // only anything beyond it fails.
  for (const Case& c : {Case{kMaxBodyBytes, SongListOutcome::kFilled, 3},
                        Case{kMaxBodyBytes + 1, SongListOutcome::kFetchFailed, 0}}) {
    SCOPED_TRACE(c.size);
    // The list first, then a comment that fills the page up to the size.
    std::string page = SharePage(kThreeSongs);
    // The padding is "<!--" (4 bytes) plus the x's plus "-->" (3 bytes), so the x count is the
    // remaining gap minus 7. A 500-byte page padded to 600 bytes gets 93 x's.
    const std::size_t comment = c.size - page.size();
    page += "<!--";
    page.append(comment - 7, 'x');
    page += "-->";
    ASSERT_EQ(page.size(), c.size);
    server_.Serve("/huge", {.body = std::move(page)});
    // Each case fills a new table, so the refused page is checked against an empty table rather
    // than the rows the accepted page left.
    MemorySongTable table;

    const SongListResult result = FetchSongList(server_.Url("/huge"), table);

    EXPECT_EQ(result.outcome, c.outcome) << result.status;
    EXPECT_EQ(result.rows, c.rows);
    EXPECT_EQ(table.GetItemCount(), c.rows);
    if (c.outcome == SongListOutcome::kFetchFailed)
      EXPECT_EQ(result.status, Utf8ToAnsi("713 读取数据失败!"));
    else
      EXPECT_EQ(table.GetItemText(2, kColumnName), G("第三首"));
  }
}

TEST_F(FetchSongListTest, SongNameOfTenThousandCharactersArrivesWhole) {
  std::string name;
  // The name alternates one ASCII character with one two-character CJK character, 10,000 in all,
  // so any cut through a multibyte character would show.
  for (int k = 0; k < 10'000; ++k) name += k % 2 ? "歌" : "a";
  server_.Serve("/long", {.body = SharePage(R"([{"hash":"A1","song_name":")" + name +
                                            R"(","album_id":"1"}])")});

  const SongListResult result = FetchSongList(server_.Url("/long"), table_);

  ASSERT_EQ(result.outcome, SongListOutcome::kFilled) << result.status;
  EXPECT_EQ(table_.GetItemText(0, kColumnName), G(name));
}

// Records the table calls and the event pump's turns in one log, to see their order.
class RecordingTable : public MemorySongTable {
 public:
  // The capacity counts rows. Once GetItemCount reaches it, InsertItem returns -1 instead of
  // adding a row.
  explicit RecordingTable(std::vector<std::string>& log, int capacity = 1000)
      : log_(log), capacity_(capacity) {}
  void DeleteAllItems() override {
    log_.push_back("clear");
    MemorySongTable::DeleteAllItems();
  }
  int InsertItem() override {
    // The insert is logged before the capacity check, so a refused insert still shows in the log.
    log_.push_back("insert");
    return GetItemCount() < capacity_ ? MemorySongTable::InsertItem() : -1;
  }
  void SetItemText(int row, int column, const Text& text) override {
    log_.push_back(std::to_string(row) + "." + std::to_string(column) + "=" + text);
    MemorySongTable::SetItemText(row, column, text);
  }

 private:
  std::vector<std::string>& log_;
  int capacity_;
};

class FetchSongListOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("GEDAN_SERVICE_ORIGIN");
    server_.Serve("/share",
                  {.body = SharePage(R"([{"hash":"H0","song_name":"n0","album_id":"a0"},)"
                                     R"({"hash":"H1","song_name":"n1","album_id":"a1"}])")});
  }

  std::vector<std::string> log_;
  LoopbackServer server_;
};

// The expected log runs "clear" once, then for each row an insert and columns 0 to 4 in order. The
// progress and status cells are never written, and nothing comes before "clear".
TEST_F(FetchSongListOrderTest, ClearsThenWritesEachRow) {
  RecordingTable table(log_);
  FetchSongList(server_.Url("/share"), table);

  // The table is not touched before the request has ended.
  const std::string url = kPlayInfo;
  const std::vector<std::string> expected = {
      "clear",  //
      "insert", "0.0=0", "0.1=n0", "0.2=H0", "0.3=a0", "0.4=" + url + "H0&album_id=a0&_=",
      "insert", "1.0=1", "1.1=n1", "1.2=H1", "1.3=a1", "1.4=" + url + "H1&album_id=a1&_=",
  };
  EXPECT_EQ(log_, expected);
}

TEST_F(FetchSongListOrderTest, StopsWhenTheTableTakesNoMoreRows) {
  // With capacity 1 the second insert is refused. The fetch must stop there, report kAbandoned
  // with the one row it wrote, and leave that refused insert as the last log entry.
  RecordingTable table(log_, /*capacity=*/1);
  const SongListResult result = FetchSongList(server_.Url("/share"), table);

  EXPECT_EQ(result.outcome, SongListOutcome::kAbandoned);
  EXPECT_EQ(result.rows, 1);
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), "insert");
  EXPECT_EQ(table.GetItemCount(), 1);
}

}  // namespace
}  // namespace gedan
