// gedan-cli download when the disk will not take the songs: a read-only or full file system, a
// directory path through a file or longer than the system takes, a file size limit, a directory
// that vanishes mid-run. Every song still ends saved or FAILED, the run ends with a failed exit,
// and no file is left under a song's name unless it is the whole song.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/child_process.h"
#include "support/disk_faults.h"
#include "support/fault_service.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ChildResult;
using testing::FaultService;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct CliDiskCase {
  const char* name;
  std::vector<std::pair<std::string, std::size_t>> songs;
  std::set<int> saved;
  // The directory to save into, below the test's root; or a tmpfs mounted with `mountOptions`.
  std::function<fs::path(const fs::path& root)> prepare = nullptr;
  std::string mountOptions = "";
  std::size_t fileSizeLimit = 0;
  // A fault found before any song starts: the whole run fails with this message instead.
  std::string refusal = "";
  int exitCode = 1;
};

void PrintTo(const CliDiskCase& c, std::ostream* out) {
  *out << c.name;
}

class CliDiskFaults : public ::testing::TestWithParam<CliDiskCase> {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "gedan-cli-disk-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override {
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::unique_ptr<ChildProcess> Start(const FaultService& service, const fs::path& directory) {
    ::setenv("GEDAN_SERVICE_ORIGIN", service.Origin().c_str(), 1);
    return std::make_unique<ChildProcess>(
        GEDAN_CLI_PATH,
        std::vector<std::string>{"download", service.ShareUrl(), "-d", directory.string(),
                                 "--retries", "1", "--retry-wait", "20"});
  }

  fs::path root_;
};

TEST_P(CliDiskFaults, TheRunFailsTheSongsTheDiskRefusesAndGoesOnWithTheOthers) {
  const CliDiskCase& c = GetParam();
  std::unique_ptr<testing::TmpfsMount> mount;
  fs::path directory = root_ / "disk";
  if (!c.mountOptions.empty()) {
    mount = std::make_unique<testing::TmpfsMount>(directory, c.mountOptions);
    if (!mount->mounted()) GTEST_SKIP() << mount->why();
  } else if (c.prepare) {
    directory = c.prepare(root_);
  }
  FaultService service({.seed = 3});
  for (const auto& [name, size] : c.songs) service.AddSong(name, size);

  std::unique_ptr<ChildProcess> child;
  {
    // The child inherits the limit (and SIGXFSZ ignored); this process has it only meanwhile.
    std::unique_ptr<testing::FileSizeLimit> limit;
    if (c.fileSizeLimit > 0) limit = std::make_unique<testing::FileSizeLimit>(c.fileSizeLimit);
    child = Start(service, directory);
  }
  const ChildResult run = child->Wait(60000);

  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  if (!c.refusal.empty()) {
    EXPECT_TRUE(Contains(run.err, c.refusal)) << run.err;
  } else {
    EXPECT_TRUE(Contains(run.err, "saved " + std::to_string(c.saved.size()) +
                                      ", present 0, failed " +
                                      std::to_string(c.songs.size() - c.saved.size())))
        << run.err;
  }
  for (int k = 0; k < static_cast<int>(c.songs.size()); ++k) {
    const std::string& name = c.songs[static_cast<std::size_t>(k)].first;
    const fs::path file = directory / (name + ".mp3");
    const std::string label = "[" + std::to_string(k) + "] " + name + ": ";
    if (c.saved.count(k) != 0) {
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
    ::testing::Values(CliDiskCase{.name = "ReadOnlyDirectory",
                                  .songs = {{"a", 1000}},
                                  .saved = {},
                                  .mountOptions = "ro,size=64k",
                                  .refusal = "cannot write into the directory",
                                  .exitCode = 2},
                      CliDiskCase{.name = "DirectoryPathRunsThroughAFile",
                                  .songs = {{"a", 1000}},
                                  .saved = {},
                                  .prepare =
                                      [](const fs::path& root) {
                                        std::ofstream(root / "plain") << "a file, not a folder";
                                        return root / "plain" / "songs";
                                      },
                                  .refusal = "cannot make the directory"},
                      CliDiskCase{.name = "PathLongerThanTheSystemTakes",
                                  .songs = {{"short", 20000}, {kLongName, 20000}, {"tiny", 10}},
                                  .saved = {0, 2},
                                  .prepare =
                                      [](const fs::path& root) {
                                        return testing::DeepDirectory(root, 3950);
                                      }},
                      CliDiskCase{.name = "FullDisk",
                                  .songs = {{"a", 60000}, {"b", 60000}, {"big", 900000}},
                                  .saved = {0, 1},
                                  .mountOptions = "size=256k"},
                      CliDiskCase{.name = "FileTooLarge",
                                  .songs = {{"a", 60000}, {"big", 900000}, {"c", 250000}},
                                  .saved = {0, 2},
                                  .fileSizeLimit = 300000}),
    [](const ::testing::TestParamInfo<CliDiskCase>& param) {
      return std::string(param.param.name);
    });

TEST(CliDiskFaultsMidRun, ADirectoryThatVanishesFailsTheSongsThatNeedItAndTheRunEnds) {
  std::string templ = (fs::temp_directory_path() / "gedan-cli-vanish-XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const fs::path root = templ;
  const fs::path directory = root / "songs";
  FaultService service({.seed = 4});
  service.AddSong("first", 5000);
  service.AddSong("slow", 2 << 20, 64 * 1024);
  service.AddSong("after", 5000);
  ::setenv("GEDAN_SERVICE_ORIGIN", service.Origin().c_str(), 1);
  ChildProcess child(GEDAN_CLI_PATH, {"download", service.ShareUrl(), "-d", directory.string(),
                                      "--retries", "1", "--retry-wait", "20"});
  for (int i = 0; i < 1000 && !fs::exists(directory / "slow.mp3.part"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  fs::remove_all(directory);
  const ChildResult run = child.Wait(60000);
  ::unsetenv("GEDAN_SERVICE_ORIGIN");

  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(Contains(run.err, "[0] first: saved (")) << run.err;
  EXPECT_TRUE(Contains(run.err, "[1] slow: FAILED: ")) << run.err;
  EXPECT_TRUE(Contains(run.err, "[2] after: FAILED: ")) << run.err;
  EXPECT_TRUE(Contains(run.err, "saved 1, present 0, failed 2")) << run.err;
  EXPECT_FALSE(fs::exists(directory));
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace gedan
