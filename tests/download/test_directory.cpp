#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "download/directory.h"
#include "support/files.h"
#include "text/encoding.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;

// A fresh directory of its own under the system's temporary directory, removed afterwards.
class MakeDirectoryTest : public ::testing::Test {
 protected:
  // The path as internal text, as the download code hands it over.
  Text Path(const std::string& utf8Name) const { return Utf8ToAnsi((root_ / utf8Name).string()); }

  testing::TempDirectory temp_;
  const fs::path root_ = temp_.path();
};

TEST_F(MakeDirectoryTest, CreatesOneNewDirectory) {
  EXPECT_EQ(MakeDirectory(Path("songs")), MakeDirectoryResult::kMade);
  EXPECT_TRUE(fs::is_directory(root_ / "songs"));
}

TEST_F(MakeDirectoryTest, NamesTheDirectoryInUtf8) {
  EXPECT_EQ(MakeDirectory(Path("歌单")), MakeDirectoryResult::kMade);
  EXPECT_TRUE(fs::is_directory(root_ / "歌单"));
}

TEST_F(MakeDirectoryTest, TellsAnExistingDirectoryFromOneThatCannotBeMade) {
  ASSERT_EQ(MakeDirectory(Path("songs")), MakeDirectoryResult::kMade);
  EXPECT_EQ(MakeDirectory(Path("songs")), MakeDirectoryResult::kExists);
  EXPECT_EQ(MakeDirectory(Path("missing/songs")), MakeDirectoryResult::kFailed);
  EXPECT_FALSE(fs::exists(root_ / "missing"));
  EXPECT_EQ(MakeDirectory(""), MakeDirectoryResult::kFailed);
  std::ofstream(root_ / "plain") << "x";
  EXPECT_EQ(MakeDirectory(Path("plain")), MakeDirectoryResult::kFailed);
}

}  // namespace
}  // namespace gedan
