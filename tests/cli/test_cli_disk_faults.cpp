// gedan-cli download when the disk will not take the songs: a read-only or full file system, a
// directory path through a file or longer than the system takes, a file size limit, a directory
// that vanishes mid-run. Every song still ends saved or FAILED, the run ends with a failed exit,
// and no file is left under a song's name unless it is the whole song.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/disk_faults.h"
#include "support/environment.h"
#include "support/fault_service.h"
#include "support/files.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ChildResult;
using testing::FaultService;
using testing::ReadFile;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The disk's fault; and, when it is found before any song starts, the message the whole run
// fails with instead, and its exit code.
struct CliDiskCase {
  testing::DiskCase disk;
  std::string refusal = "";
  int exitCode = 1;
};

void PrintTo(const CliDiskCase& c, std::ostream* out) {
  *out << c.disk.name;
}

class CliDiskFaults : public ::testing::TestWithParam<CliDiskCase> {
 protected:
  std::unique_ptr<ChildProcess> Start(const FaultService& service, const fs::path& directory) {
    environment_.Set("GEDAN_SERVICE_ORIGIN", service.Origin());
    return std::make_unique<ChildProcess>(
        GEDAN_CLI_PATH,
        std::vector<std::string>{"download", service.ShareUrl(), "-d", directory.string(),
                                 "--retries", "1", "--retry-wait", "20"});
  }

  testing::TempDirectory temp_{"gedan-cli-disk"};
  const fs::path root_ = temp_.path();
  testing::ScopedEnvironment environment_;
};

TEST_P(CliDiskFaults, TheRunFailsTheSongsTheDiskRefusesAndGoesOnWithTheOthers) {
  const CliDiskCase& c = GetParam();
  const testing::DiskCase& d = c.disk;
  const testing::DiskCaseDirectory disk(d, root_);
  if (!disk.ready()) GTEST_SKIP() << disk.why();
  const fs::path& directory = disk.path();
  FaultService service({.seed = 3});
  for (const auto& [name, size] : d.songs) service.AddSong(name, size);

  std::unique_ptr<ChildProcess> child;
  {
    // The child inherits the limit (and SIGXFSZ ignored); this process has it only meanwhile.
    const auto limit = d.LimitFileSize();
    child = Start(service, directory);
  }
  const ChildResult run = child->Wait(60000);

  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  if (!c.refusal.empty()) {
    EXPECT_TRUE(Contains(run.err, c.refusal)) << run.err;
  } else {
    EXPECT_TRUE(Contains(run.err, std::to_string(d.saved.size()) + " done, " +
                                      std::to_string(d.songs.size() - d.saved.size()) + " failed"))
        << run.err;
  }
  for (int k = 0; k < static_cast<int>(d.songs.size()); ++k) {
    const std::string& name = d.songs[static_cast<std::size_t>(k)].first;
    const fs::path file = directory / (name + ".mp3");
    const std::string label = "[" + std::to_string(k) + "] " + name + ": ";
    if (d.saved.count(k) != 0) {
      EXPECT_TRUE(Contains(run.err, label + "saved (")) << run.err;
      EXPECT_EQ(ReadFile(file), service.Audio(k)) << k;
    } else {
      if (c.refusal.empty()) {
        EXPECT_TRUE(Contains(run.err, label + "FAILED: ")) << run.err;
      }
      std::error_code ignored;
      EXPECT_FALSE(fs::exists(file, ignored)) << k;
    }
  }
}

const std::string kLongName(200, 'n');

INSTANTIATE_TEST_SUITE_P(
    Cases, CliDiskFaults,
    ::testing::Values(CliDiskCase{.disk = {.name = "ReadOnlyDirectory",
                                           .songs = {{"a", 1000}},
                                           .saved = {},
                                           .mountOptions = "ro,size=64k"},
                                  .refusal = "cannot write into the directory",
                                  .exitCode = 2},
                      CliDiskCase{.disk = {.name = "DirectoryPathRunsThroughAFile",
                                           .songs = {{"a", 1000}},
                                           .saved = {},
                                           .prepare = testing::PathThroughAFile},
                                  .refusal = "cannot make the directory"},
                      CliDiskCase{
                          .disk = {.name = "PathLongerThanTheSystemTakes",
                                   .songs = {{"short", 20000}, {kLongName, 20000}, {"tiny", 10}},
                                   .saved = {0, 2},
                                   .prepare = testing::NearlyTooLongPath}},
                      CliDiskCase{.disk = {.name = "FullDisk",
                                           .songs = {{"a", 60000}, {"b", 60000}, {"big", 900000}},
                                           .saved = {0, 1},
                                           .mountOptions = "size=256k"}},
                      CliDiskCase{.disk = {.name = "FileTooLarge",
                                           .songs = {{"a", 60000}, {"big", 900000}, {"c", 250000}},
                                           .saved = {0, 2},
                                           .fileSizeLimit = 300000}}),
    [](const ::testing::TestParamInfo<CliDiskCase>& param) {
      return std::string(param.param.disk.name);
    });

// A folder inside one the user may not enter (another user's home) is a message and a usage
// exit, like a read-only one: never an exception that aborts the program. As root the program
// runs as nobody (from a copy nobody may run, wherever the build lives), for whom the test's own
// folder is closed; otherwise the folder is closed to this user.
TEST(CliDiskFaultsUnreachable, AFolderTheUserMayNotEnterIsAMessageAndExitTwo) {
  const testing::TempDirectory root("gedan-cli-closed");
  const testing::TempDirectory open("gedan-cli-open");
  const fs::path closed = root.path() / "closed";
  fs::create_directories(closed);
  FaultService service({.seed = 5});
  service.AddSong("a", 1000);
  testing::ScopedEnvironment environment;
  environment.Set("GEDAN_SERVICE_ORIGIN", service.Origin());
  std::vector<std::string> download = {
      GEDAN_CLI_PATH, "download", service.ShareUrl(), "-d", (closed / "songs").string(),
      "--no-archive"};
  std::vector<std::string> args(download.begin() + 1, download.end());
  std::string program = GEDAN_CLI_PATH;
  if (::geteuid() == 0) {
    fs::permissions(root.path(), fs::perms::owner_all);
    fs::permissions(open.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    download[0] = (open.path() / "gedan-cli").string();
    fs::copy_file(GEDAN_CLI_PATH, download[0]);
    program = "/usr/bin/setpriv";
    args = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    args.insert(args.end(), download.begin(), download.end());
  } else {
    fs::permissions(closed, fs::perms::none);
  }
  const ChildResult run = ChildProcess(program, args).Wait(60000);
  fs::permissions(closed, fs::perms::owner_all);
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_TRUE(Contains(run.err, "cannot make the directory")) << run.err;
  EXPECT_TRUE(Contains(run.err, "Permission denied")) << run.err;
  EXPECT_FALSE(Contains(run.err, "terminate")) << run.err;
}

TEST(CliDiskFaultsMidRun, ADirectoryThatVanishesFailsTheSongsThatNeedItAndTheRunEnds) {
  const testing::TempDirectory root("gedan-cli-vanish");
  const fs::path directory = root.path() / "songs";
  FaultService service({.seed = 4});
  service.AddSong("first", 5000);
  service.AddSong("slow", 2 << 20, 64 * 1024);
  service.AddSong("after", 5000);
  testing::ScopedEnvironment environment;
  environment.Set("GEDAN_SERVICE_ORIGIN", service.Origin());
  ChildProcess child(GEDAN_CLI_PATH, {"download", service.ShareUrl(), "-d", directory.string(),
                                      "--retries", "1", "--retry-wait", "20"});
  // The first song is named on its own thread while the next one is fetched: it is saved once
  // its name is there. A file the run makes meanwhile can keep the folder from going at once.
  for (int i = 0; i < 1000 &&
                  !(fs::exists(directory / "slow.mp3.part") && fs::exists(directory / "first.mp3"));
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::error_code error;
  for (int i = 0; i < 100 && fs::exists(directory); ++i) fs::remove_all(directory, error);
  const ChildResult run = child.Wait(60000);
  environment.Restore();

  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(Contains(run.err, "[0] first: saved (")) << run.err;
  EXPECT_TRUE(Contains(run.err, "[1] slow: FAILED: ")) << run.err;
  EXPECT_TRUE(Contains(run.err, "[2] after: FAILED: ")) << run.err;
  EXPECT_TRUE(Contains(run.err, "1 done, 2 failed")) << run.err;
  EXPECT_FALSE(fs::exists(directory));
}

}  // namespace
}  // namespace gedan
