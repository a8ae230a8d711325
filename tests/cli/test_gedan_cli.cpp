// gedan-cli run as a process, as a user runs it.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "json/json_object.h"
#include "support/loopback_server.h"
#include "support/share_page.h"
#include "text/encoding.h"
#include "version.h"

extern char** environ;

namespace gedan {
namespace {

using testing::LoopbackServer;
using testing::SharePage;

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs gedan-cli with `args`, collecting both output streams until it ends. With `stdoutFile`, the
// standard output goes to that file instead.
CliRun RunCli(const std::vector<std::string>& args, const char* stdoutFile = nullptr) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFile != nullptr) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile, O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  std::vector<std::string> all = {GEDAN_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, GEDAN_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  CliRun run;
  if (spawned != 0) return run;

  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0 && poll(fds, 2, 30000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

class GedanCliTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("GEDAN_SERVICE_ORIGIN"); }
  LoopbackServer server_;
};

TEST_F(GedanCliTest, ListPrintsOneTabSeparatedUtf8LinePerSong) {
  server_.Serve("/share",
                {.body = SharePage(R"([{"hash":"A1","song_name":"晴天","album_id":"976"},)"
                                   R"({"hash":"B2","song_name":"Two Words","album_id":"5"}])")});
  setenv("GEDAN_SERVICE_ORIGIN", "http://svc.test", 1);

  const CliRun run = RunCli({"list", server_.Url("/share?id=1")});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "0\t晴天\tA1\t976\thttp://svc.test/yy/index.php?r=play/getdata&hash=A1&album_id=976&_=\n"
      "1\tTwo Words\tB2\t5\thttp://svc.test/yy/index.php?r=play/getdata&hash=B2&album_id=5&_=\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(GedanCliTest, NamesWithTabsOrLineBreaksStayInTheirField) {
  // A page's names may hold any character; each song still gets one line of five fields.
  server_.Serve("/share",
                {.body = SharePage(R"([{"hash":"A1","song_name":"a\tb\r\nc","album_id":"1"},)"
                                   R"({"hash":"B2","song_name":"d\ne","album_id":"2"}])")});
  setenv("GEDAN_SERVICE_ORIGIN", "http://svc.test", 1);

  const CliRun run = RunCli({"list", server_.Url("/share")});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "0\ta b  c\tA1\t1\thttp://svc.test/yy/index.php?r=play/getdata&hash=A1&album_id=1&_=\n"
            "1\td e\tB2\t2\thttp://svc.test/yy/index.php?r=play/getdata&hash=B2&album_id=2&_=\n");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST_F(GedanCliTest, ListJsonPrintsOneParsableObjectPerSongWhateverTheNames) {
  server_.Serve(
      "/share",
      {.body = SharePage(R"([{"hash":"A1","song_name":"say \"hi\" \\ C:\\x","album_id":"976"},)"
                         R"({"hash":"B2","song_name":"a\tb\u0001c\u001f\r\nd","album_id":"5"},)"
                         R"({"hash":"C3","song_name":"周杰伦 - 晴天 아이유","album_id":"7"}])")});
  setenv("GEDAN_SERVICE_ORIGIN", "http://svc.test", 1);

  const CliRun run = RunCli({"list", "--json", server_.Url("/share")});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0],
            R"({"index":0,"name":"say \"hi\" \\ C:\\x","hash":"A1","album_id":"976",)"
            R"("url":"http://svc.test/yy/index.php?r=play/getdata&hash=A1&album_id=976&_="})");
  const std::vector<std::string> names = {"say \"hi\" \\ C:\\x",
                                          "a\tb\x01"
                                          "c\x1f\r\nd",
                                          "周杰伦 - 晴天 아이유"};
  for (std::size_t k = 0; k < lines.size(); ++k) {
    for (char c : lines[k]) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << lines[k];
    JsonObject object;
    ASSERT_TRUE(object.Parse(Utf8ToAnsi(lines[k]))) << lines[k];
    EXPECT_EQ(object.GetNumber("index"), static_cast<double>(k));
    EXPECT_EQ(AnsiToUtf8(object.GetText("name")), names[k]) << lines[k];
    EXPECT_EQ(object.GetText("hash"),
              std::string(1, static_cast<char>('A' + k)) + std::to_string(k + 1));
  }
}

TEST_F(GedanCliTest, ListThatCannotBeWrittenSaysSoAndFails) {
  server_.Serve("/share", {.body = SharePage(R"([{"hash":"A1","song_name":"x","album_id":"1"}])")});
  const CliRun run = RunCli({"list", server_.Url("/share")}, "/dev/full");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
}

TEST_F(GedanCliTest, EmptyListPrintsNothingAndSucceeds) {
  server_.Serve("/share", {.body = SharePage("[]")});
  const CliRun run = RunCli({"list", server_.Url("/share")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(GedanCliTest, FailuresSayWhyOnStandardErrorAndExitNonZero) {
  server_.Serve("/gone", {.status = 404, .body = "<html>no</html>"});
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string complaint;  // part of the message on stderr
  };
  const std::vector<Case> cases = {
      // The HTTP client's failure texts are numbered from 700.
      {{"list", "http://127.0.0.1:1/share"}, 1, "cannot fetch http://127.0.0.1:1/share: 7"},
      {{"list", server_.Url("/gone")}, 1, "holds no song list (HTTP 404"},
      {{"list"}, 2, "list takes one share link"},
      {{"list", "a", "b"}, 2, "list takes one share link"},
      {{"fetch"}, 2, "unknown command 'fetch'"},
      {{}, 2, "Usage: gedan-cli"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0]);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.err.find(c.complaint), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(GedanCliTest, HelpAndVersion) {
  const CliRun help = RunCli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("list SHARE_LINK"), std::string::npos);
  EXPECT_EQ(RunCli({"-h"}).out, help.out);

  const CliRun version = RunCli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("gedan-cli ") + GEDAN_VERSION + "\n");
}

// A temporary folder for the files `get` writes.
class GedanCliGetTest : public GedanCliTest {
 protected:
  void SetUp() override {
    GedanCliTest::SetUp();
    char pattern[] = "/tmp/gedan-cli-get-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

TEST_F(GedanCliGetTest, GetSavesTheFileOverSeveralConnections) {
  std::string bytes(3 * 1024 * 1024 + 11, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  server_.ServeFile("/song.mp3", bytes);
  const std::string target = (dir_ / "歌.mp3").string();

  const CliRun run = RunCli({"get", server_.Url("/song.mp3"), "-o", target, "-x", "3"});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Read("歌.mp3") == bytes);
  EXPECT_NE(run.err.find("saved"), std::string::npos) << run.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(GedanCliGetTest, GetKeepsAnExistingFileAndSaysSo) {
  server_.ServeFile("/song.mp3", "new bytes");
  std::ofstream(dir_ / "a.mp3") << "old";
  const CliRun run = RunCli({"get", server_.Url("/song.mp3"), "-o", (dir_ / "a.mp3").string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Read("a.mp3"), "old");
  EXPECT_NE(run.err.find("already present"), std::string::npos) << run.err;
}

TEST_F(GedanCliGetTest, GetFailuresSayWhyInOneLine) {
  server_.ServeFile("/gone", "", {.status = 404});
  int deadPort = 0;
  {
    LoopbackServer closed;
    deadPort = closed.port();
  }
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string said;
  };
  const std::string out = (dir_ / "x.mp3").string();
  const std::vector<Case> cases = {
      {{"get", server_.Url("/gone"), "-o", out}, 1, "HTTP 404"},
      {{"get", "http://127.0.0.1:" + std::to_string(deadPort) + "/x", "-o", out, "--retries", "1",
        "--retry-wait", "10"},
       1,
       "cannot download"},
      {{"get", server_.Url("/gone")}, 2, "-o FILE"},
      {{"get", "-o", out}, 2, "URL"},
      {{"get", server_.Url("/gone"), "-o", out, "-x", "0"}, 2, "-x"},
      {{"get", "mms://host/a", "-o", out}, 2, "not an http"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args[1] << ": " << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace gedan
