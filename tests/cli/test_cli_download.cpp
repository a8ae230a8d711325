// gedan-cli download and get -i run as processes against a loopback fake of the service.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "json/json_object.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/loopback_server.h"
#include "support/service_fake.h"
#include "text/encoding.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ChildResult;
using testing::FilesIn;
using testing::Lines;
using testing::ReadFile;
using testing::RunChild;
using testing::ServiceFake;
using testing::SilentMpeg;

class CliDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.Set("GEDAN_SERVICE_ORIGIN", service_.Origin());
    // The default download archive lives here, never among the user's data.
    environment_.Set("XDG_DATA_HOME", (root_ / "data").string());
  }

  ChildResult Download(std::vector<std::string> extra) {
    std::vector<std::string> args = {
        "download", service_.ShareUrl(), "-d", dir_.string(), "--retry-wait",
        "50",       "--retries",         "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunChild(GEDAN_CLI_PATH, args);
  }

  ServiceFake service_;
  testing::TempDirectory temp_{"gedan-cli"};
  const fs::path root_ = temp_.path();
  fs::path dir_ = root_ / "songs";
  testing::ScopedEnvironment environment_;
};

TEST_F(CliDownloadTest, SavesEverySongOrASelectionUnderTheWindowsNames) {
  service_.AddSong("周杰伦 - 晴天", 700000);
  service_.AddSong("a/b:c", 10);
  service_.AddSong("Song Three", 2 << 20);

  const ChildResult all = Download({});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(FilesIn(dir_),
            (std::set<std::string>{"周杰伦 - 晴天.mp3", "a_b_c.mp3", "Song Three.mp3"}));
  EXPECT_EQ(ReadFile(dir_ / "周杰伦 - 晴天.mp3"), service_.Audio(0));
  EXPECT_EQ(ReadFile(dir_ / "a_b_c.mp3"), service_.Audio(1));
  EXPECT_EQ(ReadFile(dir_ / "Song Three.mp3"), service_.Audio(2));
  EXPECT_NE(all.err.find("3 done, 0 failed"), std::string::npos) << all.err;

  dir_ = root_ / "some";
  const ChildResult some = Download({"-s", "0,2"});
  EXPECT_EQ(some.exitCode, 0) << some.err;
  EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"周杰伦 - 晴天.mp3", "Song Three.mp3"}));
}

// Two gedan processes on one folder at once, each saving another of two songs that share a name:
// no file ever holds bytes of both. The one that comes second finds the file in use (and fails the
// song, saying so) or, once the first is done, recorded as the other song (and numbers its own).
TEST_F(CliDownloadTest, TwoProcessesOnOneFolderNeverMixTwoSongsInOneFile) {
  service_.AddSong("Dup", 400000, 200, 16 * 1024);
  service_.AddSong("Dup", 450000, 200, 16 * 1024);
  const auto args = [&](const char* selection) {
    return std::vector<std::string>{"download", service_.ShareUrl(), "-d",        dir_.string(),
                                    "-s",       selection,           "--retries", "0"};
  };
  ChildProcess first(GEDAN_CLI_PATH, args("0"));
  ChildProcess second(GEDAN_CLI_PATH, args("1"));
  const ChildResult a = first.Wait();
  const ChildResult b = second.Wait();

  int songsInFiles = 0;
  for (const std::string& name : FilesIn(dir_)) {
    const std::string bytes = ReadFile(dir_ / name);
    const bool one = bytes == service_.Audio(0) || bytes == service_.Audio(1);
    EXPECT_TRUE(one) << name << " holds neither song's bytes\n" << a.err << b.err;
    songsInFiles += one ? 1 : 0;
  }
  for (const ChildResult* run : {&a, &b}) {
    if (run->exitCode == 0) continue;
    EXPECT_NE(run->err.find("in use by another gedan"), std::string::npos) << run->err;
  }
  EXPECT_EQ(songsInFiles, (a.exitCode == 0) + (b.exitCode == 0)) << a.err << b.err;
}

TEST_F(CliDownloadTest, LeavesPresentFilesAloneAndFailsOnlyTheSongThatFails) {
  service_.AddSong("kept", 5000);
  service_.AddSong("broken", 5000, 404);
  service_.AddSong("fine", 300000);
  fs::create_directories(dir_);
  std::ofstream(dir_ / "kept.mp3") << "mine";

  const ChildResult run = Download({});

  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(ReadFile(dir_ / "kept.mp3"), "mine");
  EXPECT_EQ(ReadFile(dir_ / "fine.mp3"), service_.Audio(2));
  EXPECT_FALSE(fs::exists(dir_ / "broken.mp3"));
  EXPECT_NE(run.err.find("[1] broken: FAILED"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("2 done (1 already present), 1 failed"), std::string::npos) << run.err;
}

TEST_F(CliDownloadTest, ParallelJobsGiveTheSameFiles) {
  for (int k = 0; k < 8; ++k) service_.AddSong("song " + std::to_string(k), 100000 + k * 40000);
  const ChildResult run = Download({"-j", "4", "-q"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(FilesIn(dir_).size(), 8u);
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(ReadFile(dir_ / ("song " + std::to_string(k) + ".mp3")), service_.Audio(k)) << k;
  // Quiet: nothing but the summary.
  EXPECT_EQ(run.err.find("saved ("), std::string::npos) << run.err;
}

// Songs that take a while to come, as over a real link, follow each other over the connection
// their worker has open, and do not leave it idle (and slow again) while a second set serves
// every other song: one worker with one connection per song opens one connection for the share
// page, one for the play information and one for the songs, however many songs there are.
TEST_F(CliDownloadTest, AWorkersSongsFollowEachOtherOverTheConnectionItHasOpen) {
  constexpr int kSongs = 6;
  for (int k = 0; k < kSongs; ++k)
    service_.AddSong("paced " + std::to_string(k), 400000, 200, 16 * 1024);
  const ChildResult run = Download({"-j", "1", "-x", "1", "-q", "--no-tags", "--no-archive"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (int k = 0; k < kSongs; ++k)
    EXPECT_EQ(ReadFile(dir_ / ("paced " + std::to_string(k) + ".mp3")), service_.Audio(k)) << k;
  EXPECT_LE(service_.server().ConnectionCount(), 3u);
}

TEST_F(CliDownloadTest, ExternalModeHandsTheSongsToTheHelperOnThePath) {
  service_.AddSong("x y", 10);
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  const fs::path log = root_ / "handed.txt";
  std::ofstream(bin / "xz.exe") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log.string() << "'\n";
  fs::permissions(bin / "xz.exe", fs::perms::owner_all);
  testing::ScopedEnvironment path;
  path.Set("PATH", testing::PathWith(bin));
  const ChildResult run = Download({"--external"});
  path.Restore();

  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string expected =
      dir_.string() + "/x%20y.mp3\n" + service_.server().Url("/audio/S0.mp3") + "\n";
  std::string handed;
  for (int i = 0; i < 300 && handed.size() < expected.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    handed = ReadFile(log);
  }
  EXPECT_EQ(handed, expected);
  EXPECT_TRUE(FilesIn(dir_).empty());
}

TEST_F(CliDownloadTest, AnInterruptedRunLeavesNoFinalFileAndTheNextOneCompletesIt) {
  // About 1.6 MB/s per connection, so the song takes a few seconds.
  service_.AddSong("slow", 6 << 20, 200, 32 * 1024);
  ChildProcess child(GEDAN_CLI_PATH, {"download", service_.ShareUrl(), "-d", dir_.string()});
  ASSERT_TRUE(child.started());
  for (int i = 0; i < 500 && !fs::exists(dir_ / "slow.mp3.part"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  child.Signal(SIGINT);
  const ChildResult stopped = child.Wait();

  EXPECT_EQ(stopped.exitCode, 130) << stopped.err;
  EXPECT_NE(stopped.err.find("stopped"), std::string::npos) << stopped.err;
  // The summary counts what the ".part" file keeps, not only what was saved.
  EXPECT_NE(stopped.err.find("kept for the next run"), std::string::npos) << stopped.err;
  EXPECT_FALSE(fs::exists(dir_ / "slow.mp3"));
  EXPECT_TRUE(fs::exists(dir_ / "slow.mp3.part"));

  const ChildResult rerun = Download({});
  EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
  EXPECT_EQ(ReadFile(dir_ / "slow.mp3"), service_.Audio(0));
  EXPECT_EQ(FilesIn(dir_), std::set<std::string>{"slow.mp3"});
}

// `get URL -o FILE` stops as `download` does: the engine's task is stopped, so the ".part" file
// and the record of its parts stay, and the next `get` asks only for the rest.
TEST_F(CliDownloadTest, AStoppedGetKeepsItsPartAndRecordAndTheNextOneResumesIt) {
  struct Case {
    const char* name;
    int signal;
    int exitCode;
    std::vector<std::string> extra;
  };
  const std::vector<Case> cases = {
      {"SIGINT", SIGINT, 130, {}},
      // Quiet, the command waits without drawing progress: the signal must still be seen.
      {"SIGTERM, quiet", SIGTERM, 143, {"-q"}},
  };
  std::string bytes(3 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LoopbackServer server;
    // About 800 KB/s per connection: the file takes a few seconds.
    server.ServeFile("/file.bin", bytes, {.delayMs = 20, .bytesPerPiece = 16 * 1024});
    const fs::path file = root_ / (std::string(c.name) + ".bin");
    const fs::path part = file.string() + ".part";
    const fs::path record = part.string() + ".ctl";
    std::vector<std::string> args = {"get", server.Url("/file.bin"), "-o", file.string(), "-x",
                                     "2"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());

    testing::ChildProcess child(GEDAN_CLI_PATH, args);
    ASSERT_TRUE(child.started());
    for (int i = 0; i < 500 && !fs::exists(part); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    child.Signal(c.signal);
    const ChildResult stopped = child.Wait();

    EXPECT_EQ(stopped.exitCode, c.exitCode) << stopped.err;
    EXPECT_NE(stopped.err.find("stopped; "), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("kept in " + part.string()), std::string::npos) << stopped.err;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(part));
    EXPECT_TRUE(fs::exists(record));

    const std::size_t asked = server.Requests().size();
    server.ServeFile("/file.bin", bytes);
    const ChildResult rerun = RunChild(GEDAN_CLI_PATH, args);
    EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
    EXPECT_EQ(ReadFile(file), bytes);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(record));
    // Resumed: no part of the file was asked for again from its start.
    const std::vector<testing::RecordedRequest> requests = server.Requests();
    ASSERT_GT(requests.size(), asked);
    for (std::size_t k = asked; k < requests.size(); ++k) {
      EXPECT_NE(requests[k].Header("Range"), "") << k;
      EXPECT_EQ(requests[k].Header("Range").find("bytes=0-"), std::string::npos)
          << requests[k].Header("Range");
    }
  }
}

TEST_F(CliDownloadTest, UsageErrorsSayWhyAndWriteNothing) {
  service_.AddSong("one", 10);
  service_.AddSong("two", 10);
  const std::vector<std::vector<std::string>> cases = {
      {"download"},
      {"download", service_.ShareUrl(), "--frobnicate"},
      {"download", "", "-d", dir_.string()},
      {"download", "not a link", "-d", dir_.string()},
      {"download", service_.ShareUrl(), "-d", dir_.string(), "-s", "1,x"},
      {"download", service_.ShareUrl(), "-d", dir_.string(), "-s", "0-5"},
      {"download", service_.ShareUrl(), "-d", dir_.string(), "-s", "1-0"},
      {"download", service_.ShareUrl(), "-d", dir_.string(), "-j", "0"},
      {"download", service_.ShareUrl(), "-d", dir_.string(), "-j"},
      {"get", "-d", dir_.string()},
  };
  for (const auto& args : cases) {
    const ChildResult run = RunChild(GEDAN_CLI_PATH, args);
    EXPECT_EQ(run.exitCode, 2) << args.back() << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(dir_)) << args.back();
  }
}

TEST_F(CliDownloadTest, EveryCommandExplainsItselfWithHelp) {
  for (const char* command : {"list", "download", "get"}) {
    const ChildResult run = RunChild(GEDAN_CLI_PATH, {command, "--help"});
    EXPECT_EQ(run.exitCode, 0) << command << ": " << run.err;
    EXPECT_TRUE(run.out.starts_with(std::string("Usage: gedan-cli ") + command)) << run.out;
  }
}

TEST_F(CliDownloadTest, GetListSavesEachUrlUnderTheLastPartOfItsPath) {
  service_.AddSong("a", 1000);
  service_.AddSong("b", 300000);
  const fs::path list = root_ / "urls.txt";
  std::ofstream(list) << "# songs\n\n  " << service_.server().Url("/audio/S0.mp3") << "\n"
                      << service_.server().Url("/audio/S1.mp3?x=1") << "\n";
  const ChildResult run = RunChild(
      GEDAN_CLI_PATH, {"get", "-i", list.string(), "-d", dir_.string(), "-j", "2", "-x", "2"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"S0.mp3", "S1.mp3"}));
  EXPECT_EQ(ReadFile(dir_ / "S0.mp3"), service_.Audio(0));
  EXPECT_EQ(ReadFile(dir_ / "S1.mp3"), service_.Audio(1));
}

// Paths are bytes: a folder, list or archive named in Latin-1 (or any bytes that are not UTF-8)
// is used exactly as given, by every command, and a rerun finds what the first run saved.
TEST_F(CliDownloadTest, PathsThatAreNotUtf8AreUsedExactlyAsGiven) {
  service_.AddSong("x", 1000);
  service_.AddSong("x", 2000);  // the same name: the second is claimed as "x (2).mp3"
  dir_ = root_ / "caf\xE9 \xFF";
  const fs::path archive = root_ / "arch\xE9.sqlite3";
  const ChildResult first = Download({"--archive", archive.string()});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(fs::is_regular_file(archive));
  EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"x.mp3", "x (2).mp3"}));
  const ChildResult again = Download({"--archive", archive.string()});
  EXPECT_NE(again.err.find("2 done (2 already present)"), std::string::npos) << again.err;

  const fs::path list = root_ / "urls \xE9.txt";
  std::ofstream(list) << service_.server().Url("/audio/S0.mp3") << "\n";
  const fs::path listed = root_ / "list \xA0";
  const ChildResult get =
      RunChild(GEDAN_CLI_PATH, {"get", "-i", list.string(), "-d", listed.string()});
  EXPECT_EQ(get.exitCode, 0) << get.err;
  EXPECT_EQ(ReadFile(listed / "S0.mp3"), service_.Audio(0));

  const fs::path one = root_ / "caf\xE9.bin";
  const ChildResult single =
      RunChild(GEDAN_CLI_PATH, {"get", service_.server().Url("/audio/S1.mp3"), "-o", one.string()});
  EXPECT_EQ(single.exitCode, 0) << single.err;
  EXPECT_EQ(ReadFile(one), service_.Audio(1));
}

// One line of `download --json`, read back by the project's JSON reader.
struct JsonEvent {
  std::string state;
  std::string name;  // UTF-8
  std::string hash;
  std::string path;  // UTF-8; "null" when null
  std::string error;
  double index = -1, done = -1, total = -1, speed = -1;
};

std::vector<JsonEvent> Events(const std::string& out) {
  std::vector<JsonEvent> events;
  for (const std::string& line : Lines(out)) {
    JsonObject object;
    EXPECT_TRUE(object.Parse(Utf8ToAnsi(line))) << line;
    JsonEvent event;
    event.state = object.GetText("state");
    event.name = AnsiToUtf8(object.GetText("name"));
    event.hash = object.GetText("hash");
    event.path = AnsiToUtf8(object.GetText("path", true));
    if (event.path != "null") event.path = AnsiToUtf8(object.GetText("path"));
    event.error = AnsiToUtf8(object.GetText("error", true));
    event.index = object.GetNumber("index");
    event.done = object.GetNumber("done");
    event.total = object.GetText("total", true) == "null" ? -1 : object.GetNumber("total");
    event.speed = object.GetNumber("speed");
    events.push_back(event);
  }
  return events;
}

const JsonEvent* Find(const std::vector<JsonEvent>& events, const std::string& hash,
                      const std::string& state) {
  for (const JsonEvent& event : events)
    if (event.hash == hash && event.state == state) return &event;
  return nullptr;
}

// A song the archive knows is skipped while its file is in the directory, even when the service
// has renamed it since; once the file is gone, the next run fetches it again.
TEST_F(CliDownloadTest, TheArchiveSkipsSavedSongsAcrossRuns) {
  service_.AddSong("周杰伦 - 晴天", 300000);
  service_.AddSong("other", 1000);

  const ChildResult first = Download({});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(fs::exists(root_ / "data" / "gedan" / "archive.sqlite3"));

  service_.Rename(0, "Jay Chou - Sunny Day");
  const ChildResult second = Download({"--json"});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.err.find("2 done (2 already present), 0 failed"), std::string::npos)
      << second.err;
  // A log tells of no start for a song that turns out present.
  EXPECT_EQ(second.err.find("started"), std::string::npos) << second.err;
  EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"周杰伦 - 晴天.mp3", "other.mp3"}));
  const std::vector<JsonEvent> events = Events(second.out);
  const JsonEvent* present = Find(events, "S0", "present");
  ASSERT_NE(present, nullptr) << second.out;
  EXPECT_EQ(present->path, (dir_ / "周杰伦 - 晴天.mp3").string());
  EXPECT_EQ(present->name, "Jay Chou - Sunny Day");

  fs::remove(dir_ / "周杰伦 - 晴天.mp3");
  const ChildResult third = Download({});
  EXPECT_EQ(third.exitCode, 0) << third.err;
  EXPECT_NE(third.err.find("2 done (1 already present), 0 failed"), std::string::npos) << third.err;
  EXPECT_EQ(ReadFile(dir_ / "Jay Chou - Sunny Day.mp3"), service_.Audio(0));

  // Another archive file, or none, knows nothing of these songs: the files found by name are
  // present all the same, and nothing is written to the default archive.
  const fs::path own = root_ / "own.sqlite3";
  fs::remove(dir_ / "other.mp3");
  const ChildResult elsewhere = Download({"--archive", own.string()});
  EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
  EXPECT_NE(elsewhere.err.find("2 done (1 already present)"), std::string::npos) << elsewhere.err;
  EXPECT_TRUE(fs::exists(own));
  fs::remove(dir_ / "other.mp3");
  fs::remove_all(root_ / "data");
  const ChildResult none = Download({"--no-archive"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_FALSE(fs::exists(root_ / "data"));
}

TEST_F(CliDownloadTest, ADamagedArchiveIsMovedAsideWithAMessageAndTheSongsAreSaved) {
  service_.AddSong("one", 1000);
  const fs::path archive = root_ / "archive.sqlite3";
  std::ofstream(archive) << std::string(8192, 'G');
  const ChildResult run = Download({"--archive", archive.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(dir_ / "one.mp3"), service_.Audio(0));
  // Told once, on standard error.
  const std::size_t told = run.err.find("gedan-cli: The download archive " + archive.string());
  EXPECT_NE(told, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("The download archive", told + 20), std::string::npos) << run.err;
  int aside = 0;
  for (const std::string& name : FilesIn(root_))
    aside += name.starts_with("archive.sqlite3.damaged-");
  EXPECT_EQ(aside, 1);
}

// Songs are tagged by default; --no-tags saves them as they came, --lrc adds the lyrics file,
// --id3v2.3 writes the older version of the tag, --no-cover leaves the picture out.
TEST_F(CliDownloadTest, TagsByDefaultNoTagsOnRequestAndLyricsFilesWithLrc) {
  const std::string audio = SilentMpeg(250);
  std::string cover(3000, 'p');
  cover.replace(0, 8, "\x89PNG\r\n\x1a\n");
  service_.AddSong("IU - 밤편지", 10);
  service_.SetAudio(0, audio);
  service_.SetDetails(0, "IU", "Palette", "[00:10.00]이 밤 그날의 반딧불을");
  service_.SetCover(0, cover, 200, "image/png");
  const std::string song = "IU - 밤편지.mp3";

  const ChildResult tagged = Download({});
  EXPECT_EQ(tagged.exitCode, 0) << tagged.err;
  const std::string file = ReadFile(dir_ / song);
  EXPECT_EQ(file.substr(0, 3), "ID3");
  EXPECT_GT(file.size(), audio.size() + cover.size());
  EXPECT_TRUE(file.ends_with(audio));
  EXPECT_NE(file.find(cover), std::string::npos);
  EXPECT_NE(file.find("Palette"), std::string::npos);
  EXPECT_EQ(FilesIn(dir_), std::set<std::string>{song});
  EXPECT_EQ(service_.server().Requests().back().path, service_.CoverPath(0));

  dir_ = root_ / "plain";
  const ChildResult plain = Download({"--no-tags"});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_TRUE(ReadFile(dir_ / song) == audio);

  dir_ = root_ / "lyrics";
  const ChildResult lyrics = Download({"--no-tags", "--lrc"});
  EXPECT_EQ(lyrics.exitCode, 0) << lyrics.err;
  EXPECT_TRUE(ReadFile(dir_ / song) == audio);
  EXPECT_EQ(ReadFile(dir_ / "IU - 밤편지.lrc"), "[00:10.00]이 밤 그날의 반딧불을\n");

  // For older players: ID3v2.3, its text in UTF-16 (with a byte-order mark, FF FE).
  dir_ = root_ / "v2.3";
  const ChildResult older = Download({"--id3v2.3"});
  EXPECT_EQ(older.exitCode, 0) << older.err;
  const std::string v23 = ReadFile(dir_ / song);
  EXPECT_EQ(v23.substr(0, 4), std::string("ID3\x03", 4));
  EXPECT_NE(v23.find(std::string("\xFF\xFEP\0a\0l\0", 8)), std::string::npos);
  EXPECT_TRUE(v23.ends_with(audio));

  // Tags without the picture: the cover is not even asked for.
  dir_ = root_ / "no cover";
  const std::size_t asked = service_.server().Requests().size();
  const ChildResult bare = Download({"--no-cover"});
  EXPECT_EQ(bare.exitCode, 0) << bare.err;
  const std::string uncovered = ReadFile(dir_ / song);
  EXPECT_EQ(uncovered.substr(0, 3), "ID3");
  EXPECT_EQ(uncovered.find(cover), std::string::npos);
  EXPECT_NE(uncovered.find("Palette"), std::string::npos);
  const std::vector<testing::RecordedRequest> requests = service_.server().Requests();
  for (std::size_t k = asked; k < requests.size(); ++k)
    EXPECT_NE(requests[k].path, service_.CoverPath(0));
}

// Scripts read one JSON object a line from standard output, whatever the songs are called; the
// human lines stay on standard error.
TEST_F(CliDownloadTest, JsonLinesTellEachSongsStatesOnStandardOutput) {
  const std::string hostile = "say \"hi\" \\ back\\slash 晴天 아이유 \x01\x1f";
  service_.AddSong(hostile, 200000);
  service_.AddSong("broken", 5000, 404);
  service_.AddSong("kept", 5000);
  fs::create_directories(dir_);
  std::ofstream(dir_ / "kept.mp3") << "mine";

  const ChildResult run = Download({"--json", "-j", "2"});

  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("2 done (1 already present), 1 failed"), std::string::npos) << run.err;
  for (char c : run.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << run.out;
  const std::vector<JsonEvent> events = Events(run.out);
  ASSERT_EQ(events.size(), 6u) << run.out;
  for (const std::string hash : {"S0", "S1", "S2"}) {
    const JsonEvent* started = Find(events, hash, "started");
    ASSERT_NE(started, nullptr) << hash;
    EXPECT_EQ(started->done, 0);
    EXPECT_EQ(started->path, "null");
  }
  const JsonEvent* saved = Find(events, "S0", "saved");
  ASSERT_NE(saved, nullptr) << run.out;
  EXPECT_EQ(saved->name, hostile);
  EXPECT_EQ(saved->index, 0);
  EXPECT_EQ(saved->done, 200000);
  EXPECT_EQ(saved->total, 200000);
  EXPECT_GT(saved->speed, 0);
  EXPECT_EQ(saved->error, "null");
  EXPECT_EQ(fs::path(saved->path).parent_path(), dir_);
  EXPECT_TRUE(ReadFile(saved->path) == service_.Audio(0));
  const JsonEvent* failed = Find(events, "S1", "failed");
  ASSERT_NE(failed, nullptr) << run.out;
  EXPECT_EQ(failed->index, 1);
  EXPECT_NE(failed->error.find("404"), std::string::npos) << failed->error;
  const JsonEvent* present = Find(events, "S2", "present");
  ASSERT_NE(present, nullptr) << run.out;
  EXPECT_EQ(present->path, (dir_ / "kept.mp3").string());
}

}  // namespace
}  // namespace gedan
