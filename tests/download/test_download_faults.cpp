// The download engine and the download button's work under faults of the network and of the
// disk, in process: a misbehaving service (support/fault_service.h) and file systems that refuse,
// fill up or vanish. Whatever happens, a song is saved with its exact bytes or reported failed,
// nothing is left under a final name that is not the whole song, and nothing leaks.

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/memory_song_table.h"
#include "catalogue/play_info_url.h"
#include "download/download_checked_songs.h"
#include "engine/download_engine.h"
#include "support/disk_faults.h"
#include "support/environment.h"
#include "support/fault_service.h"
#include "support/files.h"
#include "text/encoding.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::DiskCase;
using testing::Fault;
using testing::FaultMix;
using testing::FaultService;
using testing::FilesIn;
using testing::ReadFile;

// Waits up to two seconds for `count` to come back to `expected` (server threads close their
// side of a connection a moment after the client closed its own).
int SettlesAt(int expected, const std::function<int()>& count) {
  int now = count();
  for (int i = 0; i < 200 && now != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = count();
  }
  return now;
}

class FaultsTest : public ::testing::Test {
 protected:
  // The service's songs as rows of `table`, all checked, and the service the one to ask.
  void FillTable(FaultService& service, MemorySongTable& table) {
    environment_.Set("GEDAN_SERVICE_ORIGIN", service.Origin());
    for (int k = 0; k < service.SongCount(); ++k) {
      const int row = table.InsertItem();
      table.SetItemText(row, kColumnIndex, std::to_string(row));
      table.SetItemText(row, kColumnName, Utf8ToAnsi(service.Name(k)));
      table.SetItemText(row, kColumnHash, "F" + std::to_string(k));
      table.SetItemText(row, kColumnUrl, PlayInfoUrl("F" + std::to_string(k), "1"));
      table.SetCheckState(row, 1);
    }
  }

  static SessionOptions QuickRetries() {
    SessionOptions options;
    options.pacing = false;
    options.retryIntervalMs = 10;
    options.retryCount = 2;
    return options;
  }

  testing::TempDirectory temp_{"gedan-faults"};
  const fs::path root_ = temp_.path();
  testing::ScopedEnvironment environment_;
};

// The outcome of each row, as the run reported it.
struct Reports {
  std::mutex mutex;
  std::map<int, SongReport> byRow;
  int duplicates = 0;

  SongReportHandler Handler() {
    return [this](const SongReport& report) {
      std::lock_guard lock(mutex);
      if (!byRow.emplace(report.row, report).second) ++duplicates;
    };
  }
};

// Each song is reported once: saved, its row "下载完成" and unchecked, its exact bytes under its
// name; or failed, its row still checked with no file of that name, and "出错任务" when the engine
// ran (a play-info answer without a usable play URL leaves the row as it was). Returns the bytes
// lost: of songs neither saved whole nor reported failed.
std::int64_t CheckRows(const FaultService& service, const MemorySongTable& table,
                       const fs::path& directory, Reports& reports, int* saved, int* failed) {
  std::int64_t lost = 0;
  *saved = 0;
  *failed = 0;
  EXPECT_EQ(reports.duplicates, 0);
  for (int k = 0; k < service.SongCount(); ++k) {
    const fs::path file = directory / (service.Name(k) + ".mp3");
    const Text status = table.GetItemText(k, kColumnStatus);
    auto it = reports.byRow.find(k);
    if (it == reports.byRow.end()) {
      ADD_FAILURE() << "song " << k << " was never reported";
      lost += static_cast<std::int64_t>(service.Audio(k).size());
      continue;
    }
    const SongReport& report = it->second;
    if (report.outcome == SongOutcome::kSaved) {
      ++*saved;
      EXPECT_EQ(status, kStatusDone) << k;
      EXPECT_EQ(table.GetCheckState(k), 0) << k;
      if (ReadFile(file) != service.Audio(k)) {
        ADD_FAILURE() << "song " << k << " is saved with other bytes than the service's";
        lost += static_cast<std::int64_t>(service.Audio(k).size());
      }
      continue;
    }
    EXPECT_EQ(report.outcome, SongOutcome::kFailed) << k;
    ++*failed;
    EXPECT_EQ(status, kStatusFailed) << k << ": " << report.why;
    EXPECT_EQ(table.GetCheckState(k), 1) << k;
    EXPECT_FALSE(fs::exists(file)) << "a failed song left a file under its name: " << k;
  }
  return lost;
}

TEST_F(FaultsTest, ManySongsThroughOneSessionUnderFaultsLoseNothingAndLeakNothing) {
  constexpr int kSongs = 48;
  FaultService service({.seed = 20240611, .mix = FaultMix::Rough()});
  for (int k = 0; k < kSongs; ++k) {
    const std::size_t size = k % 3 == 0   ? 1 + k * 37
                             : k % 3 == 1 ? 30000 + k * 1999
                                          : 200000 + k * 7001;
    service.AddSong((k % 4 == 0 ? "歌曲 " : "song ") + std::to_string(k), size);
  }
  MemorySongTable table;
  FillTable(service, table);
  const fs::path directory = root_ / "songs";
  const FixedDownloadSettings settings(Utf8ToAnsi(directory.string()), false);

  // A first song through a session of its own starts what lives as long as the process (the
  // server's threads, curl's global state), so that the counts below compare like with like.
  {
    MemorySongTable one;
    FaultService warm({.seed = 1});
    warm.AddSong("warm", 1000);
    FillTable(warm, one);
    DownloadSession session(&one, QuickRetries());
    DownloadCheckedSongs(one, FixedDownloadSettings(Utf8ToAnsi((root_ / "warm").string()), false),
                         session);
    environment_.Set("GEDAN_SERVICE_ORIGIN", service.Origin());
  }
  const int descriptors = SettlesAt(testing::OpenDescriptors(), testing::OpenDescriptors);
  const int threads = SettlesAt(testing::Threads(), testing::Threads);

  RunSummary first;
  Reports firstReports;
  {
    DownloadSession session(&table, QuickRetries());
    first = DownloadCheckedSongs(table, settings, session, firstReports.Handler());
  }
  int saved = 0;
  int failed = 0;
  const std::int64_t lost = CheckRows(service, table, directory, firstReports, &saved, &failed);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(first.saved, saved);
  EXPECT_EQ(first.failed, failed);
  EXPECT_EQ(saved + failed, kSongs);
  // Each request of a song draws a fault; a song no longer than a task's first piece makes one,
  // and so does a song whose rest follows quickly on its first connection (two in all).
  EXPECT_GT(service.InjectedTotal(), kSongs / 4) << service.CountText();
  EXPECT_EQ(SettlesAt(descriptors, testing::OpenDescriptors), descriptors);
  EXPECT_EQ(SettlesAt(threads, testing::Threads), threads);

  // The failed rows are still checked: a run without faults takes exactly those.
  service.SetMix(FaultMix::None());
  RunSummary second;
  Reports secondReports;
  {
    DownloadSession session(&table, QuickRetries());
    second = DownloadCheckedSongs(table, settings, session, secondReports.Handler());
  }
  EXPECT_EQ(second.saved, failed);
  EXPECT_EQ(second.failed, 0);
  EXPECT_EQ(secondReports.byRow.size(), static_cast<std::size_t>(failed));
  for (int k = 0; k < kSongs; ++k) {
    EXPECT_EQ(table.GetItemText(k, kColumnStatus), kStatusDone) << k;
    EXPECT_EQ(ReadFile(directory / (service.Name(k) + ".mp3")), service.Audio(k)) << k;
  }
  std::set<std::string> expected;
  for (int k = 0; k < kSongs; ++k) expected.insert(service.Name(k) + ".mp3");
  EXPECT_EQ(FilesIn(directory), expected);
  EXPECT_EQ(SettlesAt(descriptors, testing::OpenDescriptors), descriptors);
  EXPECT_EQ(SettlesAt(threads, testing::Threads), threads);

  std::cout << "[faults] " << kSongs << " songs in process: faults injected "
            << service.InjectedTotal() << " (" << service.CountText() << "); saved " << saved
            << ", failed " << failed << "; the second run saved " << second.saved
            << "; bytes lost: " << lost << "; descriptors " << descriptors << ", threads "
            << threads << " before and after\n";
}

// Stalls longer than the time-out, with the engine's own short time-outs: every stalled
// connection is given up and retried, and each task still ends saved or failed.
TEST_F(FaultsTest, StalledConnectionsAreGivenUpAndEveryTaskEnds) {
  FaultMix mix;
  mix.stall = 250;
  mix.reset = 100;
  mix.stallMs = 1200;
  FaultService service({.seed = 77, .mix = mix});
  constexpr int kTasks = 8;
  for (int k = 0; k < kTasks; ++k) service.AddSong("s" + std::to_string(k), 150000 + k * 10000);
  const fs::path directory = root_ / "stalls";
  fs::create_directories(directory);
  SetNetworkOptions(20480, 10, 3);
  Download* download = CreateDownload();
  int saved = 0;
  int failed = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int k = 0; k < kTasks; ++k) {
    TaskParam param;
    param.url = service.server().Url("/audio/F" + std::to_string(k) + ".mp3");
    param.localPath = (directory / ("s" + std::to_string(k) + ".mp3")).string();
    param.connections = 2;
    param.connectTimeout = 300;
    param.receiveTimeout = 300;
    param.sendTimeout = 300;
    param.stopWait = 100;
    ASSERT_TRUE(AddTask(download, param));
    ASSERT_TRUE(WaitTask(download, 30000)) << "task " << k << " never ended";
    const TaskResult result = GetTaskResult(download);
    const fs::path file = param.localPath;
    if (result.outcome == TaskOutcome::kSaved) {
      ++saved;
      EXPECT_EQ(ReadFile(file), service.Audio(k)) << k;
    } else {
      ++failed;
      EXPECT_EQ(result.outcome, TaskOutcome::kFailed) << k;
      EXPECT_FALSE(fs::exists(file)) << k;
    }
  }
  DestroyDownload(download);
  SetNetworkOptions(0, 0, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GT(service.Injected(Fault::kStall), 0) << service.CountText();
  EXPECT_EQ(saved + failed, kTasks);
  std::cout << "[faults] stalls: injected " << service.InjectedTotal() << " ("
            << service.CountText() << "); saved " << saved << ", failed " << failed << " in "
            << seconds << " s\n";
}

// A server that sends bytes after the body it promised leaves them on the kept-alive connection,
// where the next request over it reads them as its answer. That is no reason to give up the next
// task: it is retried over a new connection.
TEST_F(FaultsTest, GarbageLeftOnAKeptAliveConnectionDoesNotFailTheNextTask) {
  // Before the server: its handler threads may still be sending it when the test body ends.
  const std::string audio(5000, 'a');
  testing::LoopbackServer server;
  server.Handle("/long", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(audio.size(), "audio/mpeg",
                                  [&](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    sink.write(audio.data(), audio.size());
                                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                    return sink.write("XXXXXXXX", 8);
                                  });
  });
  server.ServeFile("/next", std::string(3000, 'b'));
  SetNetworkOptions(20480, 10, 2);
  Download* download = CreateDownload();
  for (const char* name : {"long", "next"}) {
    TaskParam param;
    param.url = server.Url(std::string("/") + name);
    param.localPath = (root_ / name).string();
    ASSERT_TRUE(AddTask(download, param));
    ASSERT_TRUE(WaitTask(download, 10000));
    const TaskResult result = GetTaskResult(download);
    EXPECT_EQ(result.outcome, TaskOutcome::kSaved) << name << ": " << result.detail;
  }
  DestroyDownload(download);
  SetNetworkOptions(0, 0, 0);
  EXPECT_EQ(ReadFile(root_ / "long"), audio);
  EXPECT_EQ(ReadFile(root_ / "next"), std::string(3000, 'b'));
}

// --- Disk faults -----------------------------------------------------------------------------

class DiskFaults : public FaultsTest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(DiskFaults, EachSongEndsSavedOrFailedAndNoneIsLeftUnderItsNameHalfWritten) {
  const DiskCase& c = GetParam();
  const testing::DiskCaseDirectory disk(c, root_);
  if (!disk.ready()) GTEST_SKIP() << disk.why();
  const fs::path& directory = disk.path();
  FaultService service({.seed = 5});
  for (const auto& [name, size] : c.songs) service.AddSong(name, size);
  MemorySongTable table;
  FillTable(service, table);
  DownloadSession session(&table, QuickRetries());
  auto limit = c.LimitFileSize();
  const RunSummary run = DownloadCheckedSongs(
      table, FixedDownloadSettings(Utf8ToAnsi(directory.string()), false), session);
  limit.reset();

  EXPECT_EQ(run.saved + run.failed, static_cast<int>(c.songs.size()));
  for (int k = 0; k < static_cast<int>(c.songs.size()); ++k) {
    const fs::path file = directory / (c.songs[static_cast<std::size_t>(k)].first + ".mp3");
    if (c.saved.count(k) != 0) {
      EXPECT_EQ(table.GetItemText(k, kColumnStatus), kStatusDone) << k;
      EXPECT_EQ(ReadFile(file), service.Audio(k)) << k;
    } else {
      EXPECT_EQ(table.GetItemText(k, kColumnStatus), kStatusFailed) << k;
      std::error_code ignored;
      EXPECT_FALSE(fs::exists(file, ignored)) << k;
    }
  }
}

const std::string kLongName(200, 'n');

INSTANTIATE_TEST_SUITE_P(
    Cases, DiskFaults,
    ::testing::Values(DiskCase{.name = "ReadOnlyDirectory",
                               .songs = {{"a", 1000}, {"b", 50000}},
                               .saved = {},
                               .mountOptions = "ro,size=64k"},
                      DiskCase{.name = "DirectoryPathRunsThroughAFile",
                               .songs = {{"a", 1000}, {"b", 50000}},
                               .saved = {},
                               .prepare = testing::PathThroughAFile},
                      DiskCase{.name = "PathLongerThanTheSystemTakes",
                               .songs = {{"short", 20000}, {kLongName, 20000}, {"tiny", 10}},
                               .saved = {0, 2},
                               .prepare = testing::NearlyTooLongPath},
                      DiskCase{.name = "FullDisk",
                               .songs = {{"a", 60000}, {"b", 60000}, {"big", 600000}},
                               .saved = {0, 1},
                               .mountOptions = "size=256k"},
                      DiskCase{.name = "FileTooLarge",
                               .songs = {{"a", 60000}, {"big", 600000}, {"c", 250000}},
                               .saved = {0, 2},
                               .fileSizeLimit = 300000}),
    [](const ::testing::TestParamInfo<DiskCase>& param) { return std::string(param.param.name); });

// The directory disappears while a song is being written, between its first byte and its last.
TEST_F(FaultsTest, ADirectoryThatVanishesMidRunFailsTheSongsThatNeedIt) {
  FaultService service({.seed = 9});
  service.AddSong("first", 5000);
  service.AddSong("slow", 1 << 20, 32 * 1024);
  service.AddSong("after", 5000);
  MemorySongTable table;
  FillTable(service, table);
  const fs::path directory = root_ / "vanishing";
  DownloadSession session(&table, QuickRetries());
  std::thread remover([&] {
    // The first song is named on its own thread while the next one is fetched: it is saved
    // once its name is there.
    for (int i = 0; i < 1000 && !(fs::exists(directory / "slow.mp3.part") &&
                                  fs::exists(directory / "first.mp3"));
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A file the run makes meanwhile (a progress record) can keep the folder from going at once.
    std::error_code error;
    for (int i = 0; i < 100 && fs::exists(directory); ++i) fs::remove_all(directory, error);
  });
  const RunSummary run = DownloadCheckedSongs(
      table, FixedDownloadSettings(Utf8ToAnsi(directory.string()), false), session);
  remover.join();

  EXPECT_EQ(run.saved, 1);
  EXPECT_EQ(run.failed, 2);
  EXPECT_EQ(table.GetItemText(0, kColumnStatus), kStatusDone);
  EXPECT_EQ(table.GetItemText(1, kColumnStatus), kStatusFailed);
  EXPECT_EQ(table.GetItemText(2, kColumnStatus), kStatusFailed);
  EXPECT_FALSE(fs::exists(directory));
}

}  // namespace
}  // namespace gedan
