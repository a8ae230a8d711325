// The download button's work over an in-memory song table, against a loopback fake of the service:
// a play-info endpoint and the audio files it points to.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "catalogue/memory_song_table.h"
#include "catalogue/play_info_url.h"
#include "download/download_checked_songs.h"
#include "download/song_file_name.h"
#include "support/loopback_server.h"
#include "text/encoding.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::set<std::string> FilesIn(const fs::path& directory) {
  std::set<std::string> names;
  if (!fs::exists(directory)) return names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

// The service: /yy/index.php answers each hash's play info, /audio/<hash>.mp3 serves its audio.
class DownloadCheckedSongsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "gedan-songs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    directory_ = root_ / "歌单";
    ::setenv("GEDAN_SERVICE_ORIGIN", server_.Url("").c_str(), 1);
    server_.Handle("/yy/index.php",
                   [this](const httplib::Request& request, httplib::Response& response) {
                     const std::string hash = request.get_param_value("hash");
                     auto it = playInfo_.find(hash);
                     response.set_content(it != playInfo_.end() ? it->second : std::string("{}"),
                                          "application/json");
                   });
    SessionOptions options;
    options.pacing = false;
    options.retryIntervalMs = 20;
    options.retryCount = 1;
    session_.SetOptions(options);
  }
  void TearDown() override {
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A song the service knows, with audio of `size` bytes (none when `audioStatus` is not 200).
  void AddSong(const std::string& utf8Name, const std::string& hash, bool checked,
               std::size_t size = 1000, int audioStatus = 200) {
    const std::string audioPath = "/audio/" + hash + ".mp3";
    playInfo_[hash] = R"({"status":1,"data":{"hash":")" + hash + R"(","play_url":")" +
                      server_.Url(audioPath) + R"("}})";
    audio_[hash] = RandomBytes(size, static_cast<unsigned>(hash.size() * 131 + size));
    if (audioStatus == 200) {
      server_.Serve(audioPath, {.body = audio_[hash], .contentType = "audio/mpeg"});
    } else {
      server_.Serve(audioPath, {.status = audioStatus, .body = "gone"});
    }
    const int row = table_.InsertItem();
    table_.SetItemText(row, kColumnIndex, std::to_string(row));
    table_.SetItemText(row, kColumnName, Utf8ToAnsi(utf8Name));
    table_.SetItemText(row, kColumnHash, hash);
    table_.SetItemText(row, kColumnUrl, PlayInfoUrl(hash, "1"));
    table_.SetCheckState(row, checked ? 1 : 0);
  }

  Text Status(int row) const { return table_.GetItemText(row, kColumnStatus); }
  std::string DirectoryText() const { return directory_.string(); }

  LoopbackServer server_;
  fs::path root_;
  fs::path directory_;
  std::map<std::string, std::string> playInfo_;
  std::map<std::string, std::string> audio_;
  MemorySongTable table_;
  DownloadSession session_{&table_};
};

TEST_F(DownloadCheckedSongsTest, SavesTheCheckedSongsUnderTheirNamesAndReportsInTheirRows) {
  AddSong("周杰伦 - 晴天", "A1", true, 3 << 20);
  AddSong("a/b:c", "B2", true, 10);
  AddSong("not wanted", "C3", false);
  FixedDownloadSettings settings(Utf8ToAnsi(DirectoryText()), false);

  const RunSummary run = DownloadCheckedSongs(table_, settings, session_);

  EXPECT_EQ(run.saved, 2);
  EXPECT_EQ(run.failed, 0);
  EXPECT_EQ(run.bytes, (3 << 20) + 10);
  EXPECT_EQ(FilesIn(directory_), (std::set<std::string>{"周杰伦 - 晴天.mp3", "a_b_c.mp3"}));
  EXPECT_EQ(ReadFile(directory_ / "周杰伦 - 晴天.mp3"), audio_["A1"]);
  EXPECT_EQ(ReadFile(directory_ / "a_b_c.mp3"), audio_["B2"]);
  for (int row : {0, 1}) {
    EXPECT_EQ(Status(row), kStatusDone) << row;
    EXPECT_EQ(table_.GetCheckState(row), 0) << row;
    EXPECT_NE(table_.GetItemText(row, kColumnProgress), "") << row;
  }
  EXPECT_EQ(Status(2), "");
  EXPECT_EQ(table_.GetCheckState(2), 0);
}

TEST_F(DownloadCheckedSongsTest, AFailedSongKeepsItsCheckMarkAndAPresentFileIsLeftAlone) {
  AddSong("missing audio", "D4", true, 100, 404);
  AddSong("no play info", "E5", true);
  playInfo_["E5"] = "<html>busy</html>";
  AddSong("old", "F6", true);
  fs::create_directories(directory_);
  std::ofstream(directory_ / "old.mp3") << "mine";
  FixedDownloadSettings settings(Utf8ToAnsi(DirectoryText() + "/"), false);

  std::vector<SongReport> reports;
  const RunSummary run = DownloadCheckedSongs(
      table_, settings, session_, [&](const SongReport& report) { reports.push_back(report); });

  EXPECT_EQ(run.failed, 2);
  EXPECT_EQ(run.present, 1);
  EXPECT_EQ(run.saved, 0);
  EXPECT_EQ(Status(0), kStatusFailed);
  EXPECT_EQ(table_.GetCheckState(0), 1);
  // A song whose play URL cannot be had never reaches the engine: its row is left as it was.
  EXPECT_EQ(Status(1), "");
  EXPECT_EQ(table_.GetCheckState(1), 1);
  EXPECT_EQ(Status(2), kStatusPresent);
  EXPECT_EQ(table_.GetCheckState(2), 0);
  EXPECT_EQ(ReadFile(directory_ / "old.mp3"), "mine");
  EXPECT_FALSE(fs::exists(directory_ / "missing audio.mp3"));
  ASSERT_EQ(reports.size(), 3u);
  for (const SongReport& report : reports) {
    if (report.outcome == SongOutcome::kFailed) {
      EXPECT_FALSE(report.why.empty()) << report.row;
    }
  }
}

TEST_F(DownloadCheckedSongsTest, ExternalModeHandsEachSongToTheHelperWithoutAShell) {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  const fs::path log = root_ / "handed.txt";
  {
    std::ofstream helper(bin / kExternalProgram);
    helper << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log.string() << "'\n";
  }
  fs::permissions(bin / kExternalProgram, fs::perms::owner_all);
  const std::string oldPath = ::getenv("PATH") != nullptr ? ::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

  const std::string hostile = "a;b $(touch pwned) `x` & c";
  AddSong(hostile, "G7", true);
  AddSong("x y", "H8", true);
  FixedDownloadSettings settings(Utf8ToAnsi(DirectoryText() + "/"), true);
  const RunSummary run = DownloadCheckedSongs(table_, settings, session_);
  ::setenv("PATH", oldPath.c_str(), 1);

  EXPECT_EQ(run.handedOver, 2);
  const std::string expected =
      AnsiToUtf8(PercentEncode(Utf8ToAnsi(DirectoryText() + "/a;b $(touch pwned) `x` & c.mp3"))) +
      "\n" + server_.Url("/audio/G7.mp3") + "\n" +
      AnsiToUtf8(PercentEncode(Utf8ToAnsi(DirectoryText() + "/x y.mp3"))) + "\n" +
      server_.Url("/audio/H8.mp3") + "\n";
  std::string handed;
  for (int i = 0; i < 300 && handed.size() < expected.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    handed = ReadFile(log);
  }
  EXPECT_EQ(handed, expected);
  // The table does not change, and nothing is written into the directory.
  for (int row : {0, 1}) {
    EXPECT_EQ(table_.GetCheckState(row), 1);
    EXPECT_EQ(Status(row), "");
  }
  EXPECT_TRUE(FilesIn(directory_).empty());
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(DownloadCheckedSongsTest, WithoutCheckedRowsOnlyTheDirectoryIsMade) {
  AddSong("unchecked", "J9", false);
  FixedDownloadSettings settings(Utf8ToAnsi(DirectoryText()), false);
  const RunSummary run = DownloadCheckedSongs(table_, settings, session_);
  EXPECT_EQ(run.saved + run.failed + run.present + run.handedOver, 0);
  EXPECT_TRUE(fs::is_directory(directory_));
  EXPECT_TRUE(FilesIn(directory_).empty());
  EXPECT_EQ(server_.Requests().size(), 0u);
}

TEST(ProgressTextTest, PercentOfTheTotalAndKilobytesSinceThePreviousReport) {
  EXPECT_EQ(ProgressText(3000, 9000, 2560), "33% + 2.50KB");
  EXPECT_EQ(ProgressText(9000, 9000, 0), "100% + 0.00KB");
  // A size never known (or known as zero) shows the kilobytes alone.
  EXPECT_EQ(ProgressText(5000, -1, 1024), "1.00KB");
  EXPECT_EQ(ProgressText(0, 0, 0), "0.00KB");
}

}  // namespace
}  // namespace gedan
