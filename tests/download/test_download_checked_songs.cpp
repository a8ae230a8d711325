// The download button's work over an in-memory song table, against a loopback fake of the service:
// a play-info endpoint and the audio files it points to.

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <attachedpictureframe.h>
#include <gtest/gtest.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <sys/resource.h>
#include <textidentificationframe.h>
#include <unsynchronizedlyricsframe.h>

#include "catalogue/memory_song_table.h"
#include "catalogue/play_info_url.h"
#include "download/download_checked_songs.h"
#include "download/download_run.h"
#include "download/song_archive.h"
#include "download/song_file_name.h"
#include "frontend/message_box.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/loopback_server.h"
#include "support/service_data.h"
#include "support/service_fake.h"
#include "text/encoding.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::FilesIn;
using testing::LoopbackServer;
using testing::MadeBytes;
using testing::ReadFile;

// The service: /yy/index.php answers each hash's play info, /audio/<hash>.mp3 serves its audio.
class DownloadCheckedSongsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.Set("GEDAN_SERVICE_ORIGIN", server_.Url(""));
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

  // A song the service knows, with audio of `size` bytes (none when `audioStatus` is not 200).
  void AddSong(const std::string& utf8Name, const std::string& hash, bool checked,
               std::size_t size = 1000, int audioStatus = 200) {
    const std::string audioPath = "/audio/" + hash + ".mp3";
    playInfo_[hash] = R"({"status":1,"data":{"hash":")" + hash + R"(","play_url":")" +
                      server_.Url(audioPath) + R"("}})";
    audio_[hash] = MadeBytes(size, hash.size() * 131 + size);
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

  // A song whose play info carries `data` (JSON members after the play URL) and whose audio is
  // exactly `audio`.
  void AddSongWithInfo(const std::string& utf8Name, const std::string& hash,
                       const std::string& audio, const std::string& data, bool checked = true) {
    AddSong(utf8Name, hash, checked);
    const std::string audioPath = "/audio/" + hash + ".mp3";
    audio_[hash] = audio;
    server_.Serve(audioPath, {.body = audio, .contentType = "audio/mpeg"});
    playInfo_[hash] = R"({"status":1,"data":{"hash":")" + hash + R"(","play_url":")" +
                      server_.Url(audioPath) + "\"" + data + "}}";
  }

  int RequestsFor(const std::string& path) const {
    int count = 0;
    for (const auto& request : server_.Requests()) count += request.path == path ? 1 : 0;
    return count;
  }

  Text Status(int row) const { return table_.GetItemText(row, kColumnStatus); }
  std::string DirectoryText() const { return directory_.string(); }

  LoopbackServer server_;
  testing::TempDirectory temp_{"gedan-songs"};
  const fs::path root_ = temp_.path();
  const fs::path directory_ = root_ / "歌单";
  testing::ScopedEnvironment environment_;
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
  // A song whose play URL cannot be had never reaches the engine, yet its row says it failed, as
  // the counts do.
  EXPECT_EQ(Status(1), kStatusFailed);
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
  testing::ScopedEnvironment path;
  path.Set("PATH", testing::PathWith(bin));

  const std::string hostile = "a;b $(touch pwned) `x` & c";
  AddSong(hostile, "G7", true);
  AddSong("x y", "H8", true);
  FixedDownloadSettings settings(Utf8ToAnsi(DirectoryText() + "/"), true);
  const RunSummary run = DownloadCheckedSongs(table_, settings, session_);
  path.Restore();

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

// ---- Tags, lyrics and the archive ---------------------------------------------------------------

std::string Jpeg(std::size_t size) {
  std::string jpeg(size, 'Z');
  jpeg[0] = '\xFF';
  jpeg[1] = '\xD8';
  jpeg[2] = '\xFF';
  return jpeg;
}

// The size of the ID3v2 tag at the front, footer included; 0 when there is none.
std::size_t LeadingTagSize(const std::string& file) {
  if (file.size() < 10 || file.compare(0, 3, "ID3") != 0) return 0;
  const auto byte = [&](int i) { return std::size_t{static_cast<unsigned char>(file[i])}; };
  return 10 + ((byte(6) << 21) | (byte(7) << 14) | (byte(8) << 7) | byte(9)) +
         ((byte(5) & 0x10) ? 10 : 0);
}

struct ReadTags {
  bool tagged = false;
  std::string title, artist, album, hash, lyrics;
  unsigned track = 0;
  std::string cover;  // empty: no front cover
};

ReadTags TagsOf(const fs::path& path) {
  ReadTags tags;
  TagLib::MPEG::File file(path.c_str(), false);
  TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(false) : nullptr;
  if (tag == nullptr) return tags;
  tags.tagged = true;
  tags.title = tag->title().to8Bit(true);
  tags.artist = tag->artist().to8Bit(true);
  tags.album = tag->album().to8Bit(true);
  tags.track = tag->track();
  for (TagLib::ID3v2::Frame* frame : tag->frameList("TXXX")) {
    auto* user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
    if (user != nullptr && user->description() == "gedan:hash")
      tags.hash = user->fieldList().back().to8Bit(true);
  }
  for (TagLib::ID3v2::Frame* frame : tag->frameList("USLT"))
    tags.lyrics =
        dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame&>(*frame).text().to8Bit(true);
  for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
    auto& picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame&>(*frame);
    if (picture.type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
      tags.cover.assign(picture.picture().data(), picture.picture().size());
  }
  return tags;
}

TEST_F(DownloadCheckedSongsTest, AnMpegSongIsTaggedFromItsPlayInfoBeforeItTakesItsName) {
  AddSong("first, not wanted", "X0", false);
  const std::string audio = testing::SilentMpeg(300);
  const std::string cover = Jpeg(50000);
  server_.Serve("/covers/480/a.jpg", {.body = cover, .contentType = "image/jpeg"});
  AddSongWithInfo(
      "周杰伦 - 晴天", "A1", audio,
      ",\"song_name\":" + testing::AsciiJsonString("晴天") +
          ",\"author_name\":" + testing::AsciiJsonString("周杰伦") +
          ",\"album_name\":" + testing::AsciiJsonString("叶惠美") + ",\"lyrics\":" +
          testing::AsciiJsonString("[00:01.00]故事的小黄花\n[00:05.00]从出生那年就飘着") +
          R"(,"img":")" + server_.Url("/covers/{size}/a.jpg") + "\"");
  FixedDownloadSettings settings(Utf8ToAnsi(DirectoryText()), false, true, true);

  const RunSummary run = DownloadCheckedSongs(table_, settings, session_);

  ASSERT_EQ(run.saved, 1);
  const fs::path song = directory_ / "周杰伦 - 晴天.mp3";
  const ReadTags tags = TagsOf(song);
  ASSERT_TRUE(tags.tagged);
  EXPECT_EQ(tags.title, "晴天");
  EXPECT_EQ(tags.artist, "周杰伦");
  EXPECT_EQ(tags.album, "叶惠美");
  // A playlist's order is no album's: a music library would group two songs of one album as
  // tracks of a compilation. The order lives in the playlist file.
  EXPECT_EQ(tags.track, 0u);
  EXPECT_EQ(tags.hash, "A1");
  EXPECT_EQ(tags.lyrics, "[00:01.00]故事的小黄花\n[00:05.00]从出生那年就飘着");
  EXPECT_TRUE(tags.cover == cover);
  // The audio follows the tag unchanged, and the lyrics file sits beside the song.
  const std::string file = ReadFile(song);
  EXPECT_TRUE(file.substr(LeadingTagSize(file)) == audio);
  EXPECT_EQ(ReadFile(directory_ / "周杰伦 - 晴天.lrc"),
            "[00:01.00]故事的小黄花\n[00:05.00]从出生那年就飘着\n");
  EXPECT_EQ(FilesIn(directory_), (std::set<std::string>{"周杰伦 - 晴天.mp3", "周杰伦 - 晴天.lrc"}));
  EXPECT_EQ(Status(1), kStatusDone);
}

// Whatever goes wrong with the cover, the song is saved and tagged, only without a picture; audio
// that is no MPEG stream is saved as it came, and its cover is not even asked for.
TEST_F(DownloadCheckedSongsTest, CoverFaultsLeaveTheCoverOutAndOtherBodiesStayAsTheyCame) {
  struct Case {
    const char* name;
    testing::CannedResponse cover;
    bool mpeg;
  };
  const std::vector<Case> cases = {
      {"missing", {.status = 404, .body = "not here"}, true},
      {"html", {.body = "<html><body>a picture, honestly</body></html>"}, true},
      {"too big", {.body = Jpeg(kMaxCoverBytes + 1), .contentType = "image/jpeg"}, true},
      {"cut off", {.body = Jpeg(80000), .contentType = "image/jpeg", .truncateAfter = 1000}, true},
      {"not mpeg", {.body = Jpeg(1000), .contentType = "image/jpeg"}, false},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::string hash = "C" + std::to_string(k);
    server_.Serve("/covers/" + hash + "/480.jpg", cases[k].cover);
    AddSongWithInfo(
        cases[k].name, hash,
        cases[k].mpeg ? testing::SilentMpeg(100 + static_cast<int>(k))
                      : std::string("fLaC\0\0\0\x22", 8) + std::string(5000, 'x'),
        R"(,"song_name":"Title","img":")" + server_.Url("/covers/" + hash + "/{size}.jpg") + "\"");
  }
  FixedDownloadSettings settings(Utf8ToAnsi(DirectoryText()), false);

  const RunSummary run = DownloadCheckedSongs(table_, settings, session_);

  EXPECT_EQ(run.saved, static_cast<int>(cases.size()));
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    const std::string hash = "C" + std::to_string(k);
    const fs::path song = directory_ / (std::string(cases[k].name) + ".mp3");
    const std::string file = ReadFile(song);
    if (cases[k].mpeg) {
      const ReadTags tags = TagsOf(song);
      EXPECT_EQ(tags.title, "Title");
      EXPECT_EQ(tags.hash, hash);
      EXPECT_EQ(tags.cover, "");
      EXPECT_TRUE(file.substr(LeadingTagSize(file)) == audio_[hash]);
    } else {
      EXPECT_TRUE(file == audio_[hash]);
      EXPECT_EQ(RequestsFor("/covers/" + hash + "/480.jpg"), 0);
    }
  }
}

// For older players: ID3v2.3; no track number, which the service does not give.
TEST_F(DownloadCheckedSongsTest, TheId3v23SettingWritesVersionThreeWithoutATrack) {
  AddSong("first, not wanted", "X0", false);
  AddSongWithInfo("old player", "V3", testing::SilentMpeg(200), R"(,"song_name":"Title")");
  AddSong("third, not wanted", "X2", false);
  FixedDownloadSettings settings(Utf8ToAnsi(DirectoryText()), false, true, false, true);
  ASSERT_EQ(DownloadCheckedSongs(table_, settings, session_).saved, 1);

  TagLib::MPEG::File file((directory_ / "old player.mp3").c_str(), false);
  TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(false) : nullptr;
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->header()->majorVersion(), 3u);
  EXPECT_EQ(tag->title(), "Title");
  EXPECT_TRUE(tag->frameList("TRCK").isEmpty());
}

TEST_F(DownloadCheckedSongsTest, WithoutTagsAnMpegSongIsSavedAsItCame) {
  AddSongWithInfo("plain", "P1", testing::SilentMpeg(200),
                  R"(,"song_name":"Title","lyrics":"[00:00.00]la")");
  FixedDownloadSettings settings(Utf8ToAnsi(DirectoryText()), false, false, false);
  EXPECT_EQ(DownloadCheckedSongs(table_, settings, session_).saved, 1);
  EXPECT_TRUE(ReadFile(directory_ / "plain.mp3") == audio_["P1"]);
  EXPECT_EQ(FilesIn(directory_), std::set<std::string>{"plain.mp3"});
}

// A tag that cannot be written (the disk is full) fails the song like any other write: nothing
// under the final name, the check mark stays and the archive records nothing. The downloaded bytes
// stay with a record that they are complete: the next run tags and saves the song without asking
// the server for its audio again.
TEST_F(DownloadCheckedSongsTest, ATagThatCannotBeWrittenFailsTheSong) {
  SongArchive archive((root_ / "archive.sqlite3").string());
  SessionOptions options = session_.options();
  options.archive = &archive;
  session_.SetOptions(options);
  const std::string audio = testing::SilentMpeg(300);
  server_.Serve("/covers/480/big.jpg", {.body = Jpeg(200000), .contentType = "image/jpeg"});
  AddSongWithInfo("full disk", "F1", audio,
                  R"(,"song_name":"Title","img":")" + server_.Url("/covers/{size}/big.jpg") + "\"");
  FixedDownloadSettings settings(Utf8ToAnsi(DirectoryText()), false);
  fs::create_directories(directory_);

  // The audio fits under the limit, the audio with its cover does not.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = audio.size() + 8192;
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<SongReport> reports;
  const RunSummary run = DownloadCheckedSongs(
      table_, settings, session_, [&](const SongReport& report) { reports.push_back(report); });
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(run.failed, 1);
  EXPECT_EQ(FilesIn(directory_),
            (std::set<std::string>{"full disk.mp3.part", "full disk.mp3.part.ctl"}));
  EXPECT_EQ(Status(0), kStatusFailed);
  EXPECT_EQ(table_.GetCheckState(0), 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].engine.error, TaskError::kFile);
  EXPECT_NE(reports[0].why.find("cannot write tags"), std::string::npos) << reports[0].why;
  EXPECT_FALSE(archive.FindPresent("F1", DirectoryText()));

  // The record says the file is complete: the next run tags and names it without a transfer.
  const int audioAsked = RequestsFor("/audio/F1.mp3");
  EXPECT_EQ(DownloadCheckedSongs(table_, settings, session_).saved, 1);
  EXPECT_EQ(server_.Requests().back().path, "/covers/480/big.jpg");
  EXPECT_EQ(RequestsFor("/audio/F1.mp3"), audioAsked);
  const std::string file = ReadFile(directory_ / "full disk.mp3");
  EXPECT_TRUE(file.substr(LeadingTagSize(file)) == audio);
  EXPECT_EQ(FilesIn(directory_), std::set<std::string>{"full disk.mp3"});
  EXPECT_TRUE(archive.FindPresent("F1", DirectoryText()));
}

class CapturedMessages : public MessageBoxSink {
 public:
  void ShowMessage(const Text& text) override { shown.push_back(text); }
  std::vector<Text> shown;
};

// A song archived in the directory is skipped while its file is there, under whatever name the
// service gives it now; once the file is gone it is fetched again.
TEST_F(DownloadCheckedSongsTest, AnArchivedSongWhoseFileIsThereIsNotFetchedAgain) {
  SongArchive archive((root_ / "archive.sqlite3").string());
  SessionOptions options = session_.options();
  options.archive = &archive;
  session_.SetOptions(options);
  AddSong("old name", "R1", true, 4000);
  FixedDownloadSettings settings(Utf8ToAnsi(DirectoryText()), false);
  ASSERT_EQ(DownloadCheckedSongs(table_, settings, session_).saved, 1);
  const auto recorded = archive.FindPresent("R1", DirectoryText());
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->utf8Path, (directory_ / "old name.mp3").string());
  EXPECT_EQ(recorded->size, 4000);

  table_.SetItemText(0, kColumnName, "new name");
  table_.SetItemText(0, kColumnStatus, "");
  table_.SetCheckState(0, 1);
  const std::size_t requestsBefore = server_.Requests().size();
  std::vector<SongReport> reports;
  const RunSummary again = DownloadCheckedSongs(
      table_, settings, session_, [&](const SongReport& report) { reports.push_back(report); });
  EXPECT_EQ(again.present, 1);
  EXPECT_EQ(server_.Requests().size(), requestsBefore);  // not even the play info
  EXPECT_EQ(Status(0), kStatusPresent);
  EXPECT_EQ(table_.GetCheckState(0), 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, SongOutcome::kPresent);
  EXPECT_EQ(AnsiToUtf8(reports[0].path), (directory_ / "old name.mp3").string());
  EXPECT_EQ(FilesIn(directory_), std::set<std::string>{"old name.mp3"});

  fs::remove(directory_ / "old name.mp3");
  table_.SetCheckState(0, 1);
  EXPECT_EQ(DownloadCheckedSongs(table_, settings, session_).saved, 1);
  EXPECT_EQ(FilesIn(directory_), std::set<std::string>{"new name.mp3"});
  EXPECT_EQ(archive.FindPresent("R1", DirectoryText())->utf8Path,
            (directory_ / "new name.mp3").string());
}

// A damaged archive costs no song: it is replaced, and the user is told once.
TEST_F(DownloadCheckedSongsTest, ADamagedArchiveIsReportedOnceAndDownloadsGoOn) {
  const fs::path file = root_ / "archive.sqlite3";
  std::ofstream(file) << std::string(5000, 'J') << "this is no database";
  SongArchive archive(file.string());
  SessionOptions options = session_.options();
  options.archive = &archive;
  session_.SetOptions(options);
  CapturedMessages messages;
  InstallMessageBoxSink(&messages);
  AddSong("one", "M1", true);
  AddSong("two", "M2", true);
  FixedDownloadSettings settings(Utf8ToAnsi(DirectoryText()), false);
  const RunSummary run = DownloadCheckedSongs(table_, settings, session_);
  InstallMessageBoxSink(nullptr);

  EXPECT_EQ(run.saved, 2);
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(archive.FindPresent("M2", DirectoryText()));
}

TEST(ProgressTextTest, PercentOfTheTotalAndKilobytesSinceThePreviousReport) {
  EXPECT_EQ(ProgressText(3000, 9000, 2560), "33% + 2.50KB");
  EXPECT_EQ(ProgressText(9000, 9000, 0), "100% + 0.00KB");
  // A size never known (or known as zero) shows the kilobytes alone.
  EXPECT_EQ(ProgressText(5000, -1, 1024), "1.00KB");
  EXPECT_EQ(ProgressText(0, 0, 0), "0.00KB");
}

// The run under the button, as the terminal drives it with several workers: no two songs ever
// share a file, and the files do not depend on how many workers there are. Names that differ in
// case alone are numbered too, as a folder on FAT or NTFS would make them one file.
TEST_F(DownloadCheckedSongsTest, SongsWithEqualFileNamesGetNumberedFilesWhateverTheWorkers) {
  AddSong("Dup", "A1", true, 70000);
  AddSong("Dup", "B2", true, 90000);
  AddSong("a/b", "C3", true, 50000);
  AddSong("a:b", "D4", true, 60000);
  AddSong("Love", "E5", true, 40000);
  AddSong("LOVE", "F6", true, 30000);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Dup.mp3", "A1"},     {"Dup (2).mp3", "B2"}, {"a_b.mp3", "C3"},
      {"a_b (2).mp3", "D4"}, {"Love.mp3", "E5"},    {"LOVE (2).mp3", "F6"}};
  for (const int workers : {1, 4}) {
    const fs::path folder = root_ / ("workers-" + std::to_string(workers));
    RunOptions options;
    options.workers = workers;
    options.session = session_.options();
    options.directory = Utf8ToAnsi(folder.string());
    options.writeTags = false;
    DownloadRun run(&table_, PlanSongs(table_, {0, 1, 2, 3, 4, 5}, options.directory), options);
    run.Start();
    run.Wait();
    EXPECT_EQ(run.summary().saved, 6) << workers;
    std::set<std::string> names;
    for (const auto& [name, hash] : expected) {
      names.insert(name);
      EXPECT_TRUE(ReadFile(folder / name) == audio_[hash]) << workers << " workers: " << name;
    }
    EXPECT_EQ(FilesIn(folder), names) << workers;
  }
}

// A file under the song's name that is known to be another song (the archive says so) is no
// reason to skip the song: it takes the next number. A file nobody knows stays "present".
TEST_F(DownloadCheckedSongsTest, AFileKnownToBeAnotherSongIsNotTakenForThisOne) {
  AddSong("Dup", "A1", true, 70000);
  AddSong("Mine", "B2", true, 60000);
  fs::create_directories(directory_);
  std::ofstream(directory_ / "Dup.mp3") << "another song";
  std::ofstream(directory_ / "Mine.mp3") << "whose?";
  SongArchive archive((root_ / "archive.sqlite3").string());
  ASSERT_TRUE(archive.Record("ZZ", (directory_ / "Dup.mp3").string(), 12));
  SessionOptions options = session_.options();
  options.archive = &archive;
  session_.SetOptions(options);
  FixedDownloadSettings settings(Utf8ToAnsi(DirectoryText()), false, false);

  const RunSummary run = DownloadCheckedSongs(table_, settings, session_);

  EXPECT_EQ(run.saved, 1);
  EXPECT_EQ(run.present, 1);
  EXPECT_EQ(ReadFile(directory_ / "Dup.mp3"), "another song");
  EXPECT_TRUE(ReadFile(directory_ / "Dup (2).mp3") == audio_["A1"]);
  EXPECT_EQ(ReadFile(directory_ / "Mine.mp3"), "whose?");
  EXPECT_EQ(Status(1), kStatusPresent);
}

// A stop ends the run within a second wherever it finds it: waiting for a play-info answer, for
// a cover, or between two tries of a broken connection. What was downloaded stays.
TEST_F(DownloadCheckedSongsTest, AStopEndsTheRunWithinASecondWhereverItWaits) {
  const std::string audio = testing::SilentMpeg(2000);  // 834 kB
  server_.Serve("/covers/480/slow.jpg",
                {.body = Jpeg(5000), .contentType = "image/jpeg", .delayMs = 20000});
  AddSongWithInfo("cover", "C1", audio,
                  R"(,"img":")" + server_.Url("/covers/{size}/slow.jpg") + "\"");
  AddSong("info", "I2", true, 1000);
  AddSong("retry", "R3", true, 400000);
  server_.Serve("/slowinfo", {.body = "{}", .contentType = "application/json", .delayMs = 20000});
  table_.SetItemText(1, kColumnUrl, server_.Url("/slowinfo"));
  testing::FileOptions breaks;
  breaks.closeOnceAfter = 150000;
  server_.ServeFile("/audio/R3.mp3", audio_["R3"], breaks);

  struct Case {
    const char* where;
    int row;
    std::string path;  // asked for once the run waits there
  };
  const std::vector<Case> cases = {
      {"cover", 0, "/covers/480/slow.jpg"},
      {"play info", 1, "/slowinfo"},
      {"retry wait", 2, "/audio/R3.mp3"},
  };
  for (const Case& c : cases) {
    const fs::path folder = root_ / c.where;
    RunOptions options;
    options.session = session_.options();
    options.session.connections = 1;
    options.session.retryCount = 5;
    options.session.retryIntervalMs = 30000;
    options.directory = Utf8ToAnsi(folder.string());
    DownloadRun run(&table_, PlanSongs(table_, {c.row}, options.directory), options);
    const int before = RequestsFor(c.path);
    run.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (RequestsFor(c.path) == before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(RequestsFor(c.path), before) << c.where;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well inside the wait

    const auto stopped = std::chrono::steady_clock::now();
    run.Stop();
    EXPECT_TRUE(run.Wait(1000)) << c.where << ": the run did not end within a second";
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(1)) << c.where;
    // A song cut short by the stop is stopped, not failed: the next run takes it again.
    EXPECT_EQ(run.summary().stopped, 1) << c.where;
    EXPECT_EQ(run.summary().saved + run.summary().failed, 0) << c.where;
    EXPECT_EQ(run.reports()[0].outcome, SongOutcome::kStopped) << c.where;
    EXPECT_EQ(table_.GetCheckState(c.row), 1) << c.where;
    if (std::string(c.where) == "retry wait") {
      EXPECT_GE(fs::file_size(folder / "retry.mp3.part"), 150000u);
      EXPECT_FALSE(fs::exists(folder / "retry.mp3"));
    }
    if (std::string(c.where) == "cover") {
      // Every byte was in when the cover was asked for: the song is not saved without its cover,
      // and its complete ".part" file waits for the next run.
      EXPECT_FALSE(fs::exists(folder / "cover.mp3"));
      EXPECT_TRUE(fs::exists(folder / "cover.mp3.part"));
      EXPECT_NE(ReadFile(folder / "cover.mp3.part.ctl").find("\ncomplete "), std::string::npos);
    }
  }
}

// What a song's end found when it was reported: the songs before it, its file, the next songs'
// requests.
class EndRecorder : public RunSink {
 public:
  explicit EndRecorder(std::function<void(const SongReport&)> look) : look_(std::move(look)) {}
  void SongEnded(const SongJob&, const SongReport& report) override {
    std::lock_guard lock(mutex_);
    rows.push_back(report.row);
    look_(report);
  }
  std::mutex mutex_;
  std::vector<int> rows;

 private:
  std::function<void(const SongReport&)> look_;
};

// A song whose tag step waits on a slow cover (or whose flush waits on a slow disk) does not hold
// the next song back: the next transfer runs meanwhile. Yet a song is reported saved only once its
// bytes are under its name, and one worker's songs are reported in the order they began, a quick
// failure after a slow finish included.
TEST_F(DownloadCheckedSongsTest, TheNextSongIsFetchedWhileTheLastOneIsFinished) {
  const std::string audio = testing::SilentMpeg(300);
  server_.Serve("/covers/480/slow.jpg",
                {.body = Jpeg(5000), .contentType = "image/jpeg", .delayMs = 600});
  const std::string slowCover = R"(,"img":")" + server_.Url("/covers/{size}/slow.jpg") + "\"";
  AddSongWithInfo("slow A", "A0", audio, slowCover);
  AddSong("gone B", "B1", true, 1000, 404);
  AddSongWithInfo("slow C", "C2", audio, slowCover);
  AddSong("plain D", "D3", true, 3000);

  const std::vector<std::string> nextAudio = {"/audio/B1.mp3", "", "/audio/D3.mp3", ""};
  std::map<int, bool> fileThere;
  std::map<int, int> nextAsked;
  EndRecorder sink([&](const SongReport& report) {
    fileThere[report.row] = fs::exists(fs::path(AnsiToUtf8(report.path)));
    const std::string& next = nextAudio[static_cast<std::size_t>(report.row)];
    nextAsked[report.row] = next.empty() ? -1 : RequestsFor(next);
  });
  RunOptions options;
  options.session = session_.options();
  options.directory = Utf8ToAnsi(DirectoryText());
  DownloadRun run(&table_, PlanSongs(table_, {0, 1, 2, 3}, options.directory), options, &sink);
  run.Start();
  ASSERT_TRUE(run.Wait(20000));

  EXPECT_EQ(run.summary().saved, 3);
  EXPECT_EQ(run.summary().failed, 1);
  EXPECT_EQ(sink.rows, (std::vector<int>{0, 1, 2, 3}));
  for (const int row : {0, 2, 3}) EXPECT_TRUE(fileThere[row]) << row;
  EXPECT_FALSE(fileThere[1]);
  // The slow songs were still being finished when the next one's audio was asked for.
  EXPECT_EQ(nextAsked[0], 1);
  EXPECT_EQ(nextAsked[2], 1);
  const std::string saved = ReadFile(directory_ / "slow A.mp3");
  EXPECT_TRUE(saved.substr(LeadingTagSize(saved)) == audio);
  EXPECT_EQ(TagsOf(directory_ / "slow A.mp3").cover.size(), 5000u);
  EXPECT_EQ(Status(0), kStatusDone);
  EXPECT_EQ(Status(1), kStatusFailed);
}

// A worker asks the service for song after song over one connection, not one each.
TEST_F(DownloadCheckedSongsTest, AWorkersPlayInfoRequestsShareOneConnection) {
  for (int k = 0; k < 4; ++k) AddSong("S" + std::to_string(k), "H" + std::to_string(k), true, 1000);
  RunOptions options;
  options.session = session_.options();
  options.directory = Utf8ToAnsi(DirectoryText());
  DownloadRun run(&table_, PlanSongs(table_, {0, 1, 2, 3}, options.directory), options);
  run.Start();
  ASSERT_TRUE(run.Wait(20000));
  EXPECT_EQ(run.summary().saved, 4);
  std::set<int> ports;
  for (const auto& request : server_.Requests())
    if (request.path == "/yy/index.php") ports.insert(request.remotePort);
  EXPECT_EQ(RequestsFor("/yy/index.php"), 4);
  EXPECT_EQ(ports.size(), 1u);
}

// The play information of the next song is asked for while a song is fetched, not after it: the
// service's answer time is not added to every song.
TEST_F(DownloadCheckedSongsTest, TheNextPlayInfoIsAskedForWhileASongIsFetched) {
  AddSong("A", "A0", true, 200000);
  AddSong("B", "B1", true, 1000);
  server_.Serve("/audio/A0.mp3",
                {.body = audio_["A0"], .contentType = "audio/mpeg", .delayMs = 300});
  std::atomic<bool> askedEarly{false};
  const std::string answer = playInfo_["B1"];
  server_.Handle("/infoB", [&](const httplib::Request&, httplib::Response& response) {
    std::error_code error;
    const auto part = fs::file_size(directory_ / "A.mp3.part", error);
    askedEarly = !fs::exists(directory_ / "A.mp3") && (error || part < 200000);
    response.set_content(answer, "application/json");
  });
  table_.SetItemText(1, kColumnUrl, server_.Url("/infoB"));
  RunOptions options;
  options.session = session_.options();
  options.directory = Utf8ToAnsi(DirectoryText());
  DownloadRun run(&table_, PlanSongs(table_, {0, 1}, options.directory), options);
  run.Start();
  ASSERT_TRUE(run.Wait(20000));

  EXPECT_EQ(run.summary().saved, 2);
  EXPECT_EQ(RequestsFor("/infoB"), 1);
  EXPECT_TRUE(askedEarly);
  EXPECT_TRUE(ReadFile(directory_ / "B.mp3") == audio_["B1"]);
}

// A stop while one song waits for its cover on its own thread and the next one is fetched ends
// both within a second: the first is saved without its cover or not at all, never half.
TEST_F(DownloadCheckedSongsTest, AStopEndsAFinishingSongAndTheNextOneTogether) {
  const std::string audio = testing::SilentMpeg(300);
  server_.Serve("/covers/480/stuck.jpg",
                {.body = Jpeg(5000), .contentType = "image/jpeg", .delayMs = 20000});
  AddSongWithInfo("stuck", "S0", audio,
                  R"(,"img":")" + server_.Url("/covers/{size}/stuck.jpg") + "\"");
  AddSong("slow", "L1", true, 400000);
  testing::FileOptions trickle;
  trickle.bytesPerPiece = 4096;
  trickle.delayMs = 50;
  server_.ServeFile("/audio/L1.mp3", audio_["L1"], trickle);
  RunOptions options;
  options.session = session_.options();
  options.directory = Utf8ToAnsi(DirectoryText());
  DownloadRun run(&table_, PlanSongs(table_, {0, 1}, options.directory), options);
  run.Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((RequestsFor("/covers/480/stuck.jpg") == 0 || RequestsFor("/audio/L1.mp3") == 0) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(RequestsFor("/covers/480/stuck.jpg"), 1);
  ASSERT_GE(RequestsFor("/audio/L1.mp3"), 1);

  const auto stopped = std::chrono::steady_clock::now();
  run.Stop();
  EXPECT_TRUE(run.Wait(1000));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(1));
  EXPECT_EQ(run.summary().stopped, 2);
  EXPECT_EQ(run.summary().saved + run.summary().failed, 0);
  EXPECT_FALSE(fs::exists(directory_ / "slow.mp3"));
  // The first song had every byte when it asked for its cover: it is not saved without it.
  EXPECT_FALSE(fs::exists(directory_ / "stuck.mp3"));

  // The next run finishes it, cover and all, without asking for its audio again.
  server_.Serve("/covers/480/stuck.jpg", {.body = Jpeg(5000), .contentType = "image/jpeg"});
  const int audioAsked = RequestsFor("/audio/S0.mp3");
  DownloadRun again(&table_, PlanSongs(table_, {0}, options.directory), options);
  again.Start();
  ASSERT_TRUE(again.Wait(20000));
  EXPECT_EQ(again.summary().saved, 1);
  EXPECT_EQ(RequestsFor("/audio/S0.mp3"), audioAsked);
  const std::string saved = ReadFile(directory_ / "stuck.mp3");
  EXPECT_TRUE(saved.substr(LeadingTagSize(saved)) == audio);
  EXPECT_NE(saved.substr(0, LeadingTagSize(saved)).find("APIC"), std::string::npos);
}

// Each way an engine task ends is counted once, under its own figure: a stop is no failure.
TEST(RunSummaryTest, EachTaskEndIsCountedUnderItsOwnFigure) {
  struct Case {
    TaskOutcome engine;
    SongOutcome song;
    int RunSummary::*figure;
  };
  const Case cases[] = {
      {TaskOutcome::kSaved, SongOutcome::kSaved, &RunSummary::saved},
      {TaskOutcome::kPresent, SongOutcome::kPresent, &RunSummary::present},
      {TaskOutcome::kFailed, SongOutcome::kFailed, &RunSummary::failed},
      {TaskOutcome::kStopped, SongOutcome::kStopped, &RunSummary::stopped},
  };
  for (const Case& c : cases) {
    TaskResult result;
    result.outcome = c.engine;
    const SongReport report = ReportOfTask(3, result);
    EXPECT_EQ(report.outcome, c.song) << static_cast<int>(c.engine);
    RunSummary summary;
    summary.Add(report);
    EXPECT_EQ(summary.*c.figure, 1) << static_cast<int>(c.engine);
    EXPECT_EQ(
        summary.saved + summary.present + summary.failed + summary.handedOver + summary.stopped, 1)
        << static_cast<int>(c.engine);
    RunProgress progress;
    progress.ended = summary;
    EXPECT_EQ(progress.finished(), 1) << static_cast<int>(c.engine);
  }
}

// The user's lowest speed is read once into the run's session options, off (0) included, and a
// negative value counts as off rather than reaching the engine.
TEST(RunOptionsTest, TheLowestSpeedSettingReachesTheSessionOptions) {
  struct Case {
    std::optional<int> set;  // none: the setting's default
    int expected;
  };
  const Case cases[] = {
      {std::nullopt, kDefaultLowestSpeed},
      {0, 0},
      {50000, 50000},
      {-5, 0},
  };
  for (const Case& c : cases) {
    FixedDownloadSettings settings(Text("songs/"), false);
    if (c.set) settings.SetLowestSpeed(*c.set);
    SessionOptions session;
    session.lowestSpeed = 777;  // whatever the session held, the user's setting wins
    const RunOptions options = RunOptionsOf(settings, session, 1);
    EXPECT_EQ(options.session.lowestSpeed, c.expected) << c.set.value_or(-1);
  }
}

}  // namespace
}  // namespace gedan
