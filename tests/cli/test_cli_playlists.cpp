// gedan-cli download with several playlists: one run, a folder and a playlist file per playlist,
// and what changed since the last run, against a loopback fake of the service.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "json/json_object.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/service_fake.h"
#include "text/encoding.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::FilesIn;
using testing::ReadFile;
using testing::RunChild;
using testing::ServiceFake;

// One song of a playlist file as a player reads it.
struct M3uEntry {
  int seconds = 0;
  std::string label;
  std::string path;  // as written
  bool operator==(const M3uEntry&) const = default;
};

// Reads an extended M3U file strictly: the header first, then per song its #EXTINF line and its
// path line. A fault fails the test.
std::vector<M3uEntry> ParseM3u(const fs::path& file) {
  std::istringstream in(ReadFile(file));
  std::string line;
  std::vector<M3uEntry> entries;
  EXPECT_TRUE(std::getline(in, line) && line == "#EXTM3U") << file;
  while (std::getline(in, line)) {
    EXPECT_TRUE(line.starts_with("#EXTINF:")) << line;
    if (!line.starts_with("#EXTINF:")) break;
    const std::size_t comma = line.find(',');
    M3uEntry entry;
    entry.seconds = std::stoi(line.substr(8, comma - 8));
    entry.label = line.substr(comma + 1);
    EXPECT_TRUE(std::getline(in, entry.path)) << "no path after " << line;
    EXPECT_FALSE(entry.path.empty() || entry.path.starts_with('#')) << entry.path;
    entries.push_back(entry);
  }
  return entries;
}

class CliPlaylistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.Set("GEDAN_SERVICE_ORIGIN", service_.Origin());
    environment_.Set("XDG_DATA_HOME", (root_ / "data").string());
  }

  ChildResult Download(std::vector<std::string> args) {
    args.insert(args.begin(), "download");
    for (const char* option : {"-d", "", "--retry-wait", "50", "--retries", "1"})
      args.push_back(option);
    args[args.size() - 5] = dir_.string();
    return RunChild(GEDAN_CLI_PATH, args);
  }

  int AudioRequests(int song) {
    int count = 0;
    for (const auto& request : service_.server().Requests())
      if (request.path == "/audio/" + service_.Song(song).hash + ".mp3") ++count;
    return count;
  }

  ServiceFake service_;
  testing::TempDirectory temp_{"gedan-cli-playlists"};
  const fs::path root_ = temp_.path();
  const fs::path dir_ = root_ / "music";
  testing::ScopedEnvironment environment_;
};

TEST_F(CliPlaylistsTest, TwoPlaylistsShareASongThatIsSavedOnceAndListedInBoth) {
  service_.AddSong("歌手甲 - 晴天", 30000);
  service_.AddSong("Shared Song", 40000);
  service_.AddSong("歌手乙 - 夜曲", 50000);
  service_.AddSong("Broken", 1000, 404);
  service_.SetAudio(0, testing::SilentMpeg(300));  // 7.8 s of MPEG audio, which the file tells
  service_.SetTimelength(0, 269499);               // and the service's length does not count
  // The row's name puts the title first; the service and so the tag name the artist.
  service_.SetDetails(0, "歌手丙", "", "");
  service_.SetTimelength(1, 180500);  // 181 s; song 2 tells no length
  service_.SetDetails(1, "Band", "", "");
  // A title that needs cleaning (a slash, a colon, an entity, spaces), and a playlist without one.
  const std::string first = service_.AddPlaylist("  夏日 / 海:  &amp; 风 ", {0, 1, 3});
  const std::string second = service_.AddPlaylist("", {2, 1});
  const fs::path links = root_ / "links.txt";
  std::ofstream(links) << "# my playlists\n\n  " << second << "  \n";

  const ChildResult run = Download({first, "-a", links.string(), "--m3u", "-j", "2"});

  EXPECT_EQ(run.exitCode, 1) << run.err;  // the broken song failed; the rest is there
  const fs::path summer = dir_ / "夏日 _ 海_ & 风";
  const fs::path other = dir_ / "playlist1";  // the link's last path part
  EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{summer.filename(), other.filename()}));
  EXPECT_EQ(FilesIn(summer), (std::set<std::string>{"歌手甲 - 晴天.mp3", "Shared Song.mp3",
                                                    "夏日 _ 海_ & 风.m3u8"}));
  EXPECT_EQ(FilesIn(other), (std::set<std::string>{"歌手乙 - 夜曲.mp3", "playlist1.m3u8"}));
  EXPECT_EQ(ReadFile(summer / "Shared Song.mp3"), service_.Audio(1));
  EXPECT_EQ(AudioRequests(1), 1);

  const std::vector<M3uEntry> summerList = ParseM3u(summer / "夏日 _ 海_ & 风.m3u8");
  EXPECT_EQ(summerList, (std::vector<M3uEntry>{{8, "歌手丙 - 歌手甲 - 晴天", "歌手甲 - 晴天.mp3"},
                                               {181, "Band - Shared Song", "Shared Song.mp3"}}));
  const std::vector<M3uEntry> otherList = ParseM3u(other / "playlist1.m3u8");
  EXPECT_EQ(otherList, (std::vector<M3uEntry>{
                           {-1, "歌手乙 - 夜曲", "歌手乙 - 夜曲.mp3"},
                           {181, "Band - Shared Song", "../夏日 _ 海_ & 风/Shared Song.mp3"}}));
  for (const M3uEntry& entry : otherList)
    EXPECT_TRUE(fs::is_regular_file(other / entry.path)) << entry.path;
  EXPECT_NE(run.err.find("夏日 / 海: & 风: 2 done, 1 failed"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("playlist1: 2 done, 0 failed"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("3 done, 1 failed"), std::string::npos) << run.err;

  // A rerun finds everything present, the shared song too though the other playlist comes first
  // now, and writes the same lists: no temporary file is left.
  const ChildResult again = Download({second, first, "--m3u"});
  EXPECT_EQ(again.exitCode, 1) << again.err;
  EXPECT_EQ(AudioRequests(1), 1);
  EXPECT_EQ(ParseM3u(other / "playlist1.m3u8").size(), 2u);
  // A present song's play information is not asked for: its file tells its length.
  const std::vector<M3uEntry> rewritten = ParseM3u(summer / "夏日 _ 海_ & 风.m3u8");
  ASSERT_EQ(rewritten.size(), 2u);
  // A song is listed the same way on every run: its file tells its length and its tag its names.
  EXPECT_EQ(rewritten[0], summerList[0]);
  EXPECT_EQ(rewritten[1].seconds, -1);  // not MPEG audio
  EXPECT_EQ(FilesIn(other), (std::set<std::string>{"歌手乙 - 夜曲.mp3", "playlist1.m3u8"}));
}

// A stop in the first playlist: every song of the run is counted, in each playlist's line and in
// the total alike (songs never started are stopped, not failed), and no playlist gets a file that
// lists nothing.
TEST_F(CliPlaylistsTest, AStopCountsEverySongOnceAndWritesNoEmptyPlaylistFile) {
  service_.AddSong("slow", 6 << 20, 200, 32 * 1024);  // a few seconds at this pace
  service_.AddSong("later one", 30000);
  service_.AddSong("later two", 30000);
  const std::string first = service_.AddPlaylist("first", {0});
  const std::string second = service_.AddPlaylist("second", {1, 2});

  testing::ChildProcess child(GEDAN_CLI_PATH,
                              {"download", first, second, "--m3u", "-j", "1", "-d", dir_.string()});
  ASSERT_TRUE(child.started());
  const fs::path part = dir_ / "first" / "slow.mp3.part";
  for (int i = 0; i < 500 && !fs::exists(part); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  child.Signal(SIGINT);
  const ChildResult run = child.Wait();

  EXPECT_EQ(run.exitCode, 130) << run.err;
  EXPECT_NE(run.err.find("first: 0 done, 0 failed, 1 stopped"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("second: 0 done, 0 failed, 2 stopped"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("stopped: 0 done, 0 failed, 3 stopped"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(part));
  EXPECT_FALSE(fs::exists(dir_ / "first" / "first.m3u8"));
  EXPECT_FALSE(fs::exists(dir_ / "second"));
}

// A playlist without a song is said, in the reader's language; nothing is made for it, and with
// nothing else to do that is no failure.
TEST_F(CliPlaylistsTest, AnEmptyPlaylistSaysSoAndMakesNothing) {
  service_.AddSong("歌手甲 - 晴天", 30000);
  const std::string empty = service_.AddPlaylist("空的", {});
  const std::string full = service_.AddPlaylist("满的", {0});

  ChildResult run = Download({empty, "--m3u"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find(empty + ": this playlist has no songs"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_));

  environment_.Set("LANG", "zh_CN.UTF-8");
  environment_.Set("LANGUAGE", "zh_CN");
  run = RunChild(GEDAN_CLI_PATH, {"list", empty});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(empty + "：这个歌单没有歌曲"), std::string::npos) << run.err;

  // Beside a playlist with songs, the empty one gets no folder and no playlist file.
  run = Download({empty, full, "--m3u"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FilesIn(dir_), std::set<std::string>{"满的"});
}

TEST_F(CliPlaylistsTest, SyncReportsTheSongsAPlaylistGainedAndLost) {
  for (const char* name : {"one", "two", "three", "four"}) service_.AddSong(name, 2000);
  const std::string link = service_.AddPlaylist("Mix", {0, 1, 2});

  const ChildResult first = Download({link, "--sync"});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.err.find("first run"), std::string::npos) << first.err;

  service_.SetPlaylistSongs(0, {3, 0, 2});
  const ChildResult second = Download({link, "--sync", "--json", "-q"});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.err.find("Mix: 1 added, 1 no longer in the playlist"), std::string::npos)
      << second.err;
  std::vector<std::string> changes;
  std::istringstream lines(second.out);
  for (std::string line; std::getline(lines, line);) {
    JsonObject object;
    ASSERT_TRUE(object.Parse(Utf8ToAnsi(line))) << line;
    if (object.GetText("change").empty()) continue;  // a song's event
    EXPECT_EQ(object.GetText("playlist"), "Mix");
    EXPECT_EQ(AnsiToUtf8(object.GetText("link")), link);
    changes.push_back(object.GetText("change") + " " + object.GetText("name") + " " +
                      object.GetText("hash"));
  }
  EXPECT_EQ(changes, (std::vector<std::string>{"added four S3", "removed two S1"}));
  // Nothing is deleted: the song the playlist lost stays.
  EXPECT_TRUE(fs::exists(dir_ / "two.mp3"));

  // Unchanged since: nothing to report.
  const ChildResult third = Download({link, "--sync"});
  EXPECT_NE(third.err.find("Mix: 0 added, 0 no longer in the playlist"), std::string::npos)
      << third.err;
}

}  // namespace
}  // namespace gedan
