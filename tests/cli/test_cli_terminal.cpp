// gedan-cli as a user sees it: on a terminal of a given width (a pseudo-terminal), in Chinese
// under a Chinese locale, and with song names that hold escape sequences.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/terminal_text.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/service_fake.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::RunChild;
using testing::ServiceFake;

// gedan-cli on a pseudo-terminal `columns` wide, whose window a test may resize while it runs.
class PtyRun {
 public:
  PtyRun(const std::vector<std::string>& args, int columns) {
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      std::vector<char*> argv = {const_cast<char*>(GEDAN_CLI_PATH)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(GEDAN_CLI_PATH, argv.data());
      ::_exit(127);
    }
  }
  ~PtyRun() {
    if (master_ >= 0) ::close(master_);
  }

  bool started() const { return pid_ > 0; }

  void Resize(int columns) {
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &size);
  }

  // Reads for up to `ms`, or until the program has closed the terminal; true at its end.
  bool Read(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return true;  // EIO once the program has ended
      output.append(buffer, static_cast<std::size_t>(n));
    }
    return false;
  }

  int Wait() {
    while (!Read(1000)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string output;

 private:
  int master_ = -1;
  pid_t pid_ = -1;
};

// The pieces of terminal output that end up on one screen line: the text between line breaks,
// carriage returns and the cursor movements of the redraw.
std::vector<std::string> ScreenLines(const std::string& output) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      i += 2;
      while (i < output.size() && !(output[i] >= '@' && output[i] <= '~')) ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
      continue;
    }
    line.push_back(c);
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class CliTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.Set("GEDAN_SERVICE_ORIGIN", service_.Origin());
    environment_.Set("XDG_DATA_HOME", (root_ / "data").string());
  }

  // Songs slow enough for a second or more of live lines.
  void AddSlowSongs(std::size_t size = 4000000) {
    service_.AddSong("周杰伦 - 晴天 (Live at the Taipei Arena, remastered edition) 😀😀😀", size, 200,
                     32 * 1024);
    service_.AddSong(std::string(150, 'n'), size, 200, 32 * 1024);
  }

  std::vector<std::string> DownloadArgs() {
    return {"download", service_.ShareUrl(), "-d", (root_ / "songs").string(), "-j",
            "2",        "--no-archive"};
  }

  ServiceFake service_;
  testing::TempDirectory temp_{"gedan-cli-terminal"};
  const fs::path root_ = temp_.path();
  testing::ScopedEnvironment environment_;
};

TEST_F(CliTerminalTest, LiveLinesFitTheTerminalAtEveryWidth) {
  AddSlowSongs();
  for (const int columns : {60, 80, 120}) {
    SCOPED_TRACE(columns);
    fs::remove_all(root_ / "songs");
    PtyRun run(DownloadArgs(), columns);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.Wait(), 0) << run.output;
    int live = 0;
    for (const std::string& line : ScreenLines(run.output)) {
      live += line.find("B/s") != std::string::npos;
      // The summary and the songs' outcome lines are written once and may wrap; live lines not.
      if (line.find("B/s") != std::string::npos) {
        EXPECT_LT(cli::DisplayColumns(line), columns) << line;
      }
    }
    EXPECT_GT(live, 0) << run.output;
  }
}

// A song whose server keeps saying it is busy says so on its live line while it is tried again,
// in the terminal's language; the line still fits.
TEST_F(CliTerminalTest, ASongTriedAgainSaysWhyOnItsLiveLine) {
  service_.AddSong("busy", 1000, 503);
  testing::ScopedEnvironment locale;
  locale.Set("LANG", "zh_CN.UTF-8");
  std::vector<std::string> args = DownloadArgs();
  args.insert(args.end(), {"--retries", "3", "--retry-wait", "300"});
  PtyRun run(args, 80);
  ASSERT_TRUE(run.started());
  EXPECT_NE(run.Wait(), 0) << run.output;
  bool said = false;
  for (const std::string& line : ScreenLines(run.output)) {
    if (line.find("重试 ") == std::string::npos) continue;
    said = said || line.find("：服务器返回 HTTP 503") != std::string::npos;
    EXPECT_LT(cli::DisplayColumns(line), 80) << line;
  }
  EXPECT_TRUE(said) << run.output;
}

TEST_F(CliTerminalTest, ANarrowerWindowGetsNarrowerLinesAtOnce) {
  AddSlowSongs(8000000);
  PtyRun run(DownloadArgs(), 120);
  ASSERT_TRUE(run.started());
  for (int i = 0; i < 100 && run.output.find("B/s") == std::string::npos; ++i) run.Read(20);
  run.Resize(60);
  run.Read(200);
  const std::size_t resized = run.output.size();
  EXPECT_EQ(run.Wait(), 0) << run.output;
  int live = 0;
  for (const std::string& line : ScreenLines(run.output.substr(resized))) {
    if (line.find("B/s") == std::string::npos) continue;
    ++live;
    EXPECT_LT(cli::DisplayColumns(line), 60) << line;
  }
  EXPECT_GT(live, 0) << run.output;
}

TEST_F(CliTerminalTest, GetEndsWithTheAverageSpeed) {
  service_.AddSong("one", 1600000, 200, 32 * 1024);
  PtyRun run({"get", service_.server().Url("/audio/S0.mp3"), "-o", (root_ / "one.mp3").string()},
             80);
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.Wait(), 0) << run.output;
  std::string last;
  for (const std::string& line : ScreenLines(run.output))
    if (line.find("B/s") != std::string::npos) last = line;
  EXPECT_NE(last.find("1.5 MiB/1.5 MiB"), std::string::npos) << run.output;
  EXPECT_EQ(last.find(" 0 B/s"), std::string::npos) << last;
}

// Names come from a web page: none of what they hold may command the terminal, in any command.
TEST_F(CliTerminalTest, NamesCarryNoControlCharactersInAnyCommand) {
  service_.AddSong(
      "clear\x1b[2J\x1b]0;title\x07 c1\xC2\x9B"
      "31m del\x7F end",
      1000);
  auto controlFree = [](const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return false;
      if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
          static_cast<unsigned char>(text[i + 1]) <= 0x9F)
        return false;
    }
    return true;
  };
  const ChildResult list = RunChild(GEDAN_CLI_PATH, {"list", service_.ShareUrl()});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("clear [2J ]0;title  c1 31m del  end"), std::string::npos) << list.out;
  EXPECT_TRUE(controlFree(list.out)) << list.out;

  const ChildResult download =
      RunChild(GEDAN_CLI_PATH, {"download", service_.ShareUrl(), "-d", (root_ / "songs").string()});
  EXPECT_EQ(download.exitCode, 0) << download.err;
  EXPECT_NE(download.err.find("saved"), std::string::npos) << download.err;
  EXPECT_TRUE(controlFree(download.err)) << download.err;
}

// Under a Chinese locale the messages are Chinese, whether or not the system has the locale
// generated (LANGUAGE, or LANG alone); --json stays English for the scripts that read it.
TEST_F(CliTerminalTest, MessagesAreChineseUnderAChineseLocale) {
  service_.AddSong("one", 1000);
  struct Case {
    const char* lang;
    const char* language;
    const char* said;
  };
  const Case cases[] = {
      {"C.UTF-8", nullptr, "no share link given"},
      {"en_US.UTF-8", nullptr, "no share link given"},
      {"C.UTF-8", "zh_CN", "没有给出分享链接"},
      {"zh_CN.UTF-8", nullptr, "没有给出分享链接"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    testing::ScopedEnvironment locale;
    locale.Set("LANG", c.lang);
    locale.Set("LANGUAGE", c.language);
    const ChildResult usage = RunChild(GEDAN_CLI_PATH, {"download"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find(c.said), std::string::npos) << usage.err;
  }

  // A failure's reason is Chinese on the terminal too, and English in the JSON lines.
  const int page = service_.AddSong("page", 1000);
  service_.SetAudio(page, "<!DOCTYPE html><html><body>not here</body></html>");
  testing::ScopedEnvironment locale;
  locale.Set("LANG", "zh_CN.UTF-8");
  const ChildResult run = RunChild(GEDAN_CLI_PATH, {"download", service_.ShareUrl(), "-d",
                                                    (root_ / "songs").string(), "--json"});
  EXPECT_NE(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("1 首完成，1 首出错"), std::string::npos) << run.err;
  // The page is not kept for a next run, and not said to be.
  EXPECT_EQ(run.err.find("已保留"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[1] page：出错：服务返回的是网页，而不是音频"), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("\"state\":\"saved\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"error\":\"the service answered a web page, not audio\""),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("完成"), std::string::npos) << run.out;

  // The system's words for a failed call are translated too, never shown as question marks
  // (they would be: the system's own Chinese in a locale that is not generated).
  std::ofstream(root_ / "a file") << "x";
  const ChildResult refused = RunChild(GEDAN_CLI_PATH, {"download", service_.ShareUrl(), "-d",
                                                        (root_ / "a file" / "songs").string()});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("无法创建目录 "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("：不是目录"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find('?'), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace gedan
