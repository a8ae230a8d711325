/*
 * Tests the checks made before a run. PrepareFolder must create the target folder, including
 * nested non-ASCII ones, prove it can take a file, remove its trial file, and give a reason when
 * it fails. FindExternalHelper must search PATH in order and skip a match that cannot be executed.
 * Each test works in a fresh temporary directory from the fixture.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "download/download_checked_songs.h"
#include "download/run_preflight.h"
#include "support/files.h"
#include "text/encoding.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::FilesIn;

class RunPreflightTest : public ::testing::Test {
 protected:
  testing::TempDirectory temp_{"gedan-preflight"};
  // Declared after temp_, so temp_ is built first and its path can be copied here.
  const fs::path root_ = temp_.path();
};

TEST_F(RunPreflightTest, AFolderIsMadeAndMustTakeFiles) {
  // A regular file, so making a folder at it or beneath it must fail.
  std::ofstream(root_ / "a file") << "x";
  struct Case {
    fs::path folder;
    bool usable;
    const char* why;  // a part of the reason
  };
  const Case cases[] = {
      {root_, true, ""},
      {root_ / "歌曲" / "新歌单", true, ""},
      {root_ / "a file" / "songs", false, "cannot make the folder"},
      {root_ / "a file", false, "cannot make the folder"},
      // A folder that is there but takes no file, whoever runs the test.
      {"/proc/self", false, "cannot write in the folder /proc/self: "},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.folder.string());
    std::string why;
    // PrepareFolder takes the local encoding, so the UTF-8 path is converted first.
    EXPECT_EQ(PrepareFolder(Utf8ToAnsi(test.folder.string()), &why), test.usable);
    // An empty expected reason always matches, since find("") returns 0.
    EXPECT_NE(why.find(test.why), std::string::npos) << why;
    EXPECT_EQ(fs::is_directory(test.folder), test.usable || test.folder == "/proc/self");
  }
  // The trial file is gone.
  EXPECT_EQ(FilesIn(root_), (std::set<std::string>{"a file", "歌曲"}));
  EXPECT_TRUE(FilesIn(root_ / "歌曲" / "新歌单").empty());
}

TEST_F(RunPreflightTest, TheHelperIsLookedForOnThePath) {
  const std::string saved = ::getenv("PATH") != nullptr ? ::getenv("PATH") : "";
  const fs::path empty = root_ / "empty";
  const fs::path bin = root_ / "bin";
  fs::create_directories(empty);
  fs::create_directories(bin);
  // Not executable: not a program that could be started.
  std::ofstream(empty / kExternalProgram) << "#!/bin/sh\n";
  ::setenv("PATH", (empty.string() + ":" + bin.string()).c_str(), 1);
  // The only copy lacks execute permission, so the result is empty rather than its path.
  EXPECT_EQ(FindExternalHelper(), "");
  std::ofstream(bin / kExternalProgram) << "#!/bin/sh\n";
  fs::permissions(bin / kExternalProgram, fs::perms::owner_all);
  // The earlier PATH entry still holds the non-executable copy, which is passed over.
  EXPECT_EQ(FindExternalHelper(), (bin / kExternalProgram).string());
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_NE(ExternalHelperMissing().find(kExternalProgram), std::string::npos);
}

}  // namespace
}  // namespace gedan
