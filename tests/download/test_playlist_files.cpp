#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/memory_song_table.h"
#include "download/playlist_files.h"
#include "support/files.h"
#include "support/service_fake.h"
#include "text/encoding.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::FilesIn;
using testing::ReadFile;

TEST(PlaylistFilesTest, ANameIsCleanedForAFolder) {
  const std::pair<const char*, std::string> cases[] = {
      {"夏日 / 海: <1>", "夏日 _ 海_ _1_"},
      {"..", "playlist"},
      {" . ", "playlist"},
      {"", "playlist"},
      {".hidden list.", "hidden list"},
      {"tab\there\nnew", "tab_here_new"},
      {"三\\", "三_"},  // a backslash after a whole character is replaced
  };
  for (const auto& [name, cleaned] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(AnsiToUtf8(PlaylistFileName(Utf8ToAnsi(name))), cleaned);
  }
  // A double-byte character whose second byte is the code of the backslash stays whole.
  EXPECT_EQ(PlaylistFileName("\x81\x5C"), "\x81\x5C");
  // A long name is cut at a character boundary and leaves room for the extension and more.
  const std::string longName =
      AnsiToUtf8(PlaylistFileName(Utf8ToAnsi(std::string(300, 'a') + "歌")));
  EXPECT_LE(longName.size() + 5 + 14, 255u);
  EXPECT_EQ(longName, std::string(longName.size(), 'a'));
}

// Rows of two playlists in one table; the second repeats a song of the first.
class RunPlannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* const songs[][2] = {{"a", "H1"}, {"b", "H2"}, {"c", "H3"}, {"B again", "h2"}};
    for (const auto& [name, hash] : songs) {
      const int row = table_.InsertItem();
      table_.SetItemText(row, kColumnName, name);
      table_.SetItemText(row, kColumnHash, hash);
    }
  }
  MemorySongTable table_;
};

TEST_F(RunPlannerTest, ASongInTwoPlaylistsIsOneJobListedByBoth) {
  RunPlanner planner("/m", true);
  planner.AddPlaylist(table_, {0, 1}, "l1", "Mix");
  planner.AddPlaylist(table_, {3, 2}, "l2", "Mix");
  ASSERT_EQ(planner.jobs().size(), 3u);
  const auto& lists = planner.playlists();
  EXPECT_EQ(lists[0].jobs, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(lists[1].jobs, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(lists[0].folder, "/m/Mix");
  EXPECT_EQ(lists[1].folder, "/m/Mix (2)");  // equal names, two folders
  EXPECT_EQ(lists[1].file, "/m/Mix (2)/Mix (2).m3u8");
  EXPECT_EQ(planner.jobs()[2].path, "/m/Mix (2)/c.mp3");
  EXPECT_EQ(planner.jobs()[2].directory, "/m/Mix (2)");

  RunPlanner flat("/m", false);
  flat.AddPlaylist(table_, {0, 1}, "l1", "Mix");
  EXPECT_EQ(flat.playlists()[0].file, "/m/Mix.m3u8");
  EXPECT_EQ(flat.jobs()[0].directory, "");
}

// A second run of a playlist, of which the user checked only the song that is left: the
// playlist file still lists every song whose file an earlier run saved, in the playlist's order.
TEST(PlaylistFileTest, ASongNotRunThisTimeIsListedWhenItsFileIsThere) {
  testing::TempDirectory temp{"gedan-playlist"};
  const std::string folder = temp.path().string();
  MemorySongTable table;
  const char* const songs[][2] = {
      {"Singer - One", "H1"}, {"Dup", "H2"}, {"Dup", "H3"}, {"Gone", "H4"}, {"Last", "H5"}};
  for (const auto& [name, hash] : songs) {
    const int row = table.InsertItem();
    table.SetItemText(row, kColumnName, name);
    table.SetItemText(row, kColumnHash, hash);
  }
  RunPlanner planner(Utf8ToAnsi(folder), false);
  const PlaylistPlan plan = planner.AddPlaylist(table, {0, 1, 2, 3, 4}, "l", "Mix");
  const std::vector<SongJob>& planned = planner.jobs();
  ASSERT_EQ(planned.size(), 5u);
  // Every song has its own name whichever of them are checked: the second "Dup" keeps its number.
  EXPECT_EQ(AnsiToUtf8(planned[2].path), folder + "/Dup (2).mp3");

  // Saved by an earlier run: an MPEG stream of 300 frames (7.8 s) and a file that is none; the
  // first "Dup" and "Gone" were never saved.
  std::ofstream(temp.path() / "Singer - One.mp3", std::ios::binary) << testing::SilentMpeg(300);
  std::ofstream(temp.path() / "Dup (2).mp3", std::ios::binary) << "not audio";
  // This run took the last song only.
  SongReport last;
  last.outcome = SongOutcome::kSaved;
  last.path = planned[4].path;
  last.title = "Last";
  last.durationMs = 61400;
  const std::vector<SongReport> reports = CompletedReports(planned, {4}, {last});

  ASSERT_EQ(reports.size(), 5u);
  EXPECT_EQ(reports[0].outcome, SongOutcome::kPresent);
  EXPECT_EQ(reports[0].row, 0);
  EXPECT_EQ(reports[1].outcome, SongOutcome::kFailed);
  EXPECT_EQ(reports[3].outcome, SongOutcome::kFailed);
  EXPECT_EQ(PlaylistText(plan, reports),
            "#EXTM3U\n"
            "#EXTINF:8,Singer - One\nSinger - One.mp3\n"
            "#EXTINF:-1,Dup\nDup (2).mp3\n"
            "#EXTINF:61,Last\nLast.mp3\n");
}

TEST(PlaylistFileTest, ReplacesTheFileWholeAndNeverWritesThroughALink) {
  testing::TempDirectory temp{"gedan-playlist"};
  const fs::path file = temp.path() / "list.m3u8";
  ASSERT_TRUE(WritePlaylistFile(file.string(), "#EXTM3U\nold\n"));
  ASSERT_TRUE(WritePlaylistFile(file.string(), "#EXTM3U\n"));
  EXPECT_EQ(ReadFile(file), "#EXTM3U\n");
  EXPECT_EQ(FilesIn(temp.path()), (std::set<std::string>{"list.m3u8"}));

  // A link in the file's place is replaced, and what it pointed at is left alone.
  const fs::path target = temp.path() / "precious.txt";
  std::ofstream(target) << "mine";
  fs::remove(file);
  fs::create_symlink(target, file);
  ASSERT_TRUE(WritePlaylistFile(file.string(), "#EXTM3U\n"));
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(ReadFile(target), "mine");

  std::string why;
  EXPECT_FALSE(WritePlaylistFile((temp.path() / "no" / "x.m3u8").string(), "#EXTM3U\n", &why));
  EXPECT_NE(why.find("x.m3u8"), std::string::npos) << why;
}

}  // namespace
}  // namespace gedan
