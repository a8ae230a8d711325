// gedan-cli download and get -i run as processes against a loopback fake of the service.

#include <algorithm>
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
#include <stdlib.h>

#include "support/child_process.h"
#include "support/service_fake.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ChildResult;
using testing::RunChild;
using testing::ServiceFake;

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

class CliDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "gedan-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    dir_ = root_ / "songs";
    ::setenv("GEDAN_SERVICE_ORIGIN", service_.Origin().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  ChildResult Download(std::vector<std::string> extra) {
    std::vector<std::string> args = {
        "download", service_.ShareUrl(), "-d", dir_.string(), "--retry-wait",
        "50",       "--retries",         "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunChild(GEDAN_CLI_PATH, args);
  }

  ServiceFake service_;
  fs::path root_;
  fs::path dir_;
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
  EXPECT_NE(all.err.find("saved 3, present 0, failed 0"), std::string::npos) << all.err;

  dir_ = root_ / "some";
  const ChildResult some = Download({"-s", "0,2"});
  EXPECT_EQ(some.exitCode, 0) << some.err;
  EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"周杰伦 - 晴天.mp3", "Song Three.mp3"}));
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
  EXPECT_NE(run.err.find("saved 1, present 1, failed 1"), std::string::npos) << run.err;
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

TEST_F(CliDownloadTest, ExternalModeHandsTheSongsToTheHelperOnThePath) {
  service_.AddSong("x y", 10);
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  const fs::path log = root_ / "handed.txt";
  std::ofstream(bin / "xz.exe") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log.string() << "'\n";
  fs::permissions(bin / "xz.exe", fs::perms::owner_all);
  const std::string oldPath = ::getenv("PATH") != nullptr ? ::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  const ChildResult run = Download({"--external"});
  ::setenv("PATH", oldPath.c_str(), 1);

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
  EXPECT_FALSE(fs::exists(dir_ / "slow.mp3"));
  EXPECT_TRUE(fs::exists(dir_ / "slow.mp3.part"));

  const ChildResult rerun = Download({});
  EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
  EXPECT_EQ(ReadFile(dir_ / "slow.mp3"), service_.Audio(0));
  EXPECT_EQ(FilesIn(dir_), std::set<std::string>{"slow.mp3"});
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

}  // namespace
}  // namespace gedan
