/*
 * Tests StartProgram by running /bin/sh with a script that prints each argument on its own line
 * into a file, then checking that the file holds the arguments byte for byte and that a command
 * substitution inside one never ran. A second test checks that StartProgram returns false when the
 * program cannot be started. ReadWhenWritten waits for the script's file, because the program runs
 * on its own while the test goes on.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "frontend/shell.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;

std::string ReadWhenWritten(const fs::path& file) {
  // Polls every 10 ms, 500 times at most, so a program that never writes fails the test after
  // about 5 s instead of hanging.
  for (int i = 0; i < 500 && !fs::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(StartProgramTest, HandsArgumentsOverAsTheyAreWithoutAShell) {
  std::string templ = (fs::temp_directory_path() / "gedan-shell-XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const fs::path root = templ;
  const fs::path out = root / "args";
  // Each argument on a line of its own; a shell reading them would expand, split or run them.
  const std::string hostile = " a;b $(touch " + (root / "pwned").string() + ") `x` 'q\" |c &";
  ASSERT_TRUE(
      StartProgram("/bin/sh", {"-c", "printf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"",
                               out.string(), hostile, "http://h/p?a=1&b=2"}));
  EXPECT_EQ(ReadWhenWritten(out), hostile + "\nhttp://h/p?a=1&b=2\n");
  // If the $(touch ...) piece had reached a shell, this file would exist.
  EXPECT_FALSE(fs::exists(root / "pwned"));
  fs::remove_all(root);
}

TEST(StartProgramTest, SaysSoWhenTheProgramCannotBeStarted) {
  EXPECT_FALSE(StartProgram("gedan-no-such-program-here", {"x"}));
  EXPECT_FALSE(StartProgram("/nonexistent/dir/prog", {}));
}

}  // namespace
}  // namespace gedan
