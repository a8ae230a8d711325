#pragma once

// Files and folders of the tests: a fresh folder of a test's own, removed afterwards, and what
// ended up in it.
//
//   class SongsTest : public ::testing::Test {
//     testing::TempDirectory temp_{"gedan-songs"};
//     const fs::path root_ = temp_.path();
//   };
//   EXPECT_EQ(FilesIn(root_), (std::set<std::string>{"a.mp3"}));
//   EXPECT_EQ(ReadFile(root_ / "a.mp3"), audio);

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace gedan::testing {

// `size` bytes that repeat nowhere a download could slip by (xorshift from `seed`): a piece
// written at the wrong offset, or a second version's byte, shows.
std::string PatternBytes(std::size_t size, std::uint32_t seed = 2463534242u);

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// The names of the entries of `directory`; none when it is no directory.
std::set<std::string> FilesIn(const std::filesystem::path& directory);

// A folder made under the system's temporary one, named `prefix`-XXXXXX, and removed with all
// it holds when this goes. Throws when no folder can be made.
class TempDirectory {
 public:
  explicit TempDirectory(const std::string& prefix = "gedan-test");
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace gedan::testing
