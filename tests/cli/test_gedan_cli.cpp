// gedan-cli run as a process, as a user runs it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "json/json_object.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/loopback_server.h"
#include "support/share_page.h"
#include "text/encoding.h"
#include "version.h"

namespace gedan {
namespace {

using testing::ChildResult;
using testing::Lines;
using testing::LoopbackServer;
using testing::RunChild;
using testing::SharePage;

// Runs gedan-cli with `args`; with `stdoutFile`, its standard output goes to that file.
ChildResult RunCli(const std::vector<std::string>& args, const char* stdoutFile = nullptr) {
  // Each call starts a fresh process that inherits this process's environment, which is how a
  // setenv in a test reaches the program.
  return RunChild(GEDAN_CLI_PATH, args, stdoutFile);
}

class GedanCliTest : public ::testing::Test {
 protected:
  // Cleared before every test so an origin set by an earlier test, or by the shell, never reaches
  // a run that expects none.
  void SetUp() override { unsetenv("GEDAN_SERVICE_ORIGIN"); }
  // One loopback server per test: Serve registers a canned answer for a path, and Url gives that
  // path's address on the server's port.
  LoopbackServer server_;
};

TEST_F(GedanCliTest, ListPrintsOneTabSeparatedUtf8LinePerSong) {
  server_.Serve("/share",
                {.body = SharePage(R"([{"hash":"A1","song_name":"晴天","album_id":"976"},)"
                                   R"({"hash":"B2","song_name":"Two Words","album_id":"5"}])")});
  // The play URL on each line is built from this origin and not from the share page's host, so the
  // expected text can name svc.test though nothing listens there.
  setenv("GEDAN_SERVICE_ORIGIN", "http://svc.test", 1);

  const ChildResult run = RunCli({"list", server_.Url("/share?id=1")});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Five tab-separated fields per song: row index from 0, name, hash, album id and play URL, with
  // nothing after the final "_=".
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

  const ChildResult run = RunCli({"list", server_.Url("/share")});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Tab, CR and LF each become one space, so "a\tb\r\nc" gives "a" space "b" space space "c", and
  // no field can spill into the next one or the next line.
  EXPECT_EQ(run.out,
            "0\ta b  c\tA1\t1\thttp://svc.test/yy/index.php?r=play/getdata&hash=A1&album_id=1&_=\n"
            "1\td e\tB2\t2\thttp://svc.test/yy/index.php?r=play/getdata&hash=B2&album_id=2&_=\n");
}

TEST_F(GedanCliTest, ListJsonPrintsOneParsableObjectPerSongWhateverTheNames) {
  server_.Serve(
      "/share",
      {.body = SharePage(R"([{"hash":"A1","song_name":"say \"hi\" \\ C:\\x","album_id":"976"},)"
                         R"({"hash":"B2","song_name":"a\tb\u0001c\u001f\r\nd","album_id":"5"},)"
                         R"({"hash":"C3","song_name":"周杰伦 - 晴天 아이유","album_id":"7"}])")});
  setenv("GEDAN_SERVICE_ORIGIN", "http://svc.test", 1);

  const ChildResult run = RunCli({"list", "--json", server_.Url("/share")});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // Stops here when the count is wrong, before lines[0] is read or the loop indexes names.
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0],
            R"({"index":0,"name":"say \"hi\" \\ C:\\x","hash":"A1","album_id":"976",)"
            R"("url":"http://svc.test/yy/index.php?r=play/getdata&hash=A1&album_id=976&_="})");
  const std::vector<std::string> names = {"say \"hi\" \\ C:\\x",
                                          "a\tb\x01"
                                          "c\x1f\r\nd",
                                          "周杰伦 - 晴天 아이유"};
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Every byte, including UTF-8 lead and continuation bytes, must be at least 0x20, so a control
    // character in a name may only appear in escaped form.
    for (char c : lines[k]) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << lines[k];
    JsonObject object;
    // JsonObject works on internal text, so the UTF-8 line is converted before parsing and the
    // name is converted back before comparing.
    ASSERT_TRUE(object.Parse(Utf8ToAnsi(lines[k]))) << lines[k];
    EXPECT_EQ(object.GetNumber("index"), static_cast<double>(k));
    EXPECT_EQ(AnsiToUtf8(object.GetText("name")), names[k]) << lines[k];
    // The hashes are A1, B2 and C3; for k = 2, 'A' + 2 gives 'C' and k + 1 gives 3.
    EXPECT_EQ(object.GetText("hash"),
              std::string(1, static_cast<char>('A' + k)) + std::to_string(k + 1));
  }
}

TEST_F(GedanCliTest, ListThatCannotBeWrittenSaysSoAndFails) {
  server_.Serve("/share", {.body = SharePage(R"([{"hash":"A1","song_name":"x","album_id":"1"}])")});
  // /dev/full opens but fails every write, so the listing cannot reach its output and the program
  // must say so instead of exiting 0.
  const ChildResult run = RunCli({"list", server_.Url("/share")}, "/dev/full");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
}

TEST_F(GedanCliTest, EmptyListPrintsNothingAndSucceeds) {
  server_.Serve("/share", {.body = SharePage("[]")});
  const ChildResult run = RunCli({"list", server_.Url("/share")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(GedanCliTest, FailuresSayWhyOnStandardErrorAndExitNonZero) {
  // A 404 with an HTML body: the message must name the status and its meaning, not repeat the
  // body.
  server_.Serve("/gone", {.status = 404, .body = "<html>no</html>"});
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string complaint;  // part of the message on stderr
  };
  const std::vector<Case> cases = {
      // The cause in words; the status in its number and meaning, not the server's phrase.
      {{"list", "http://127.0.0.1:1/share"},
       1,
       "cannot fetch http://127.0.0.1:1/share: cannot connect to 127.0.0.1 (connection refused)\n"},
      {{"list", server_.Url("/gone")}, 1, ": the server answered HTTP 404 (not found)\n"},
      {{"list"}, 2, "no share link given"},
      {{"list", "http://a/", "http://b/"}, 2, "one share link only"},
      {{"list", "a"}, 2, "'a' is no http or https link"},
      {{"fetch"}, 2, "unknown command 'fetch'"},
      {{}, 2, "Usage: gedan-cli"},
  };
  // The trace names the first argument so a failing case can be told apart.
  for (const Case& c : cases) {
    const ChildResult run = RunCli(c.args);
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0]);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.err.find(c.complaint), std::string::npos) << run.err;
    // No failure prints anything on standard output, so a pipe reading the listing never gets a
    // partial line.
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(GedanCliTest, HelpAndVersion) {
  const ChildResult help = RunCli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("list SHARE_LINK"), std::string::npos);
  EXPECT_EQ(RunCli({"-h"}).out, help.out);

  const ChildResult version = RunCli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // GEDAN_VERSION comes from the shared version.h, so the test and the program agree on it.
  EXPECT_EQ(version.out, std::string("gedan-cli ") + GEDAN_VERSION + "\n");
}

// A temporary folder for the files `get` writes.
class GedanCliGetTest : public GedanCliTest {
 protected:
  std::string Read(const std::string& name) const { return testing::ReadFile(dir_ / name); }
  // temp_ is declared before dir_, so it is constructed first, and dir_'s initializer can read its
  // path.
  testing::TempDirectory temp_{"gedan-cli-get"};
  const std::filesystem::path dir_ = temp_.path();
};

TEST_F(GedanCliGetTest, GetSavesTheFileOverSeveralConnections) {
  // The size is 3 MiB plus 11 bytes, so it does not split evenly over three connections. The i /
  // 4096 term makes each 4096-byte block differ, so a block written at the wrong offset changes
  // the file.
  std::string bytes(3 * 1024 * 1024 + 11, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  server_.ServeFile("/song.mp3", bytes);
  const std::string target = (dir_ / "歌.mp3").string();

  const ChildResult run = RunCli({"get", server_.Url("/song.mp3"), "-o", target, "-x", "3"});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Read("歌.mp3") == bytes);
  EXPECT_NE(run.err.find("saved"), std::string::npos) << run.err;
  // A single entry in the folder means nothing was left beside the saved file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

// -q leaves the outcome alone: one line, no progress.
TEST_F(GedanCliGetTest, GetQuietSaysOnlyHowItEnded) {
  server_.ServeFile("/song.mp3", std::string(100000, 'q'));
  const ChildResult run =
      RunCli({"get", server_.Url("/song.mp3"), "-o", (dir_ / "q.mp3").string(), "-q"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Read("q.mp3"), std::string(100000, 'q'));
  EXPECT_TRUE(run.err.starts_with("gedan-cli: saved ")) << run.err;
  // One newline means the saved line is the only thing on standard error.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST_F(GedanCliGetTest, GetKeepsAnExistingFileAndSaysSo) {
  server_.ServeFile("/song.mp3", "new bytes");
  // The file already holds "old"; get must leave it as it is rather than write "new bytes".
  std::ofstream(dir_ / "a.mp3") << "old";
  const ChildResult run =
      RunCli({"get", server_.Url("/song.mp3"), "-o", (dir_ / "a.mp3").string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Read("a.mp3"), "old");
  EXPECT_NE(run.err.find("already present"), std::string::npos) << run.err;
}

TEST_F(GedanCliGetTest, GetFailuresSayWhyInOneLine) {
  server_.ServeFile("/gone", "", {.status = 404});
  int deadPort = 0;
  {
    // The port belonged to a server that is destroyed at the end of this block, so nothing listens
    // there any more.
    LoopbackServer closed;
    deadPort = closed.port();
  }
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string said;
  };
  const std::string out = (dir_ / "x.mp3").string();
  // Bad arguments exit 2, failed transfers exit 1; the retry options keep the dead-port case
  // short.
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
    const ChildResult run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args[1] << ": " << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    // No case, whether refused or failed, leaves the target file behind.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace gedan
