// What a server says reaches the terminal as text, never as commands: a reason phrase, a page's
// title or a file name that carries "ESC ] 2 ; ... BEL" would set the terminal's title and
// "ESC [ 2 J" clear its screen. gedan-cli prints every such text with its control characters as
// spaces, on standard error as on standard output.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/loopback_server.h"
#include "support/one_answer_server.h"
#include "support/service_fake.h"
#include "support/share_page.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::LoopbackServer;
using testing::OneAnswerServer;
using testing::RunChild;
using testing::ServiceFake;
using testing::SharePage;

// Sets the terminal's title to "owned", then clears the screen.
constexpr const char* kHostile = "\x1b]2;owned\x07\x1b[2J";

// The bytes a terminal would obey: C0 controls but the line break, and the C1 controls (in UTF-8
// U+0080 to U+009F, "\xC2\x80" to "\xC2\x9F").
std::string CommandsIn(const std::string& text) {
  std::string found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F || c1) found += std::to_string(byte) + " ";
  }
  return found;
}

// Whether the text shows the server's words, their controls as spaces.
bool ShowsTheWords(const std::string& text) {
  return text.find(" ]2;owned  [2J") != std::string::npos;
}

// A whole answer whose status line's reason phrase carries kHostile.
std::string HostileAnswer(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " Not" + kHostile +
         "Found\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" + body;
}

class CliServerTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.Set("XDG_DATA_HOME", (temp_.path() / "data").string());
    environment_.Set("GEDAN_SERVICE_ORIGIN", "http://svc.test");
    environment_.Set("LANG", "C.UTF-8");
  }

  testing::TempDirectory temp_{"gedan-server-text"};
  testing::ScopedEnvironment environment_;
};

TEST_F(CliServerTextTest, AReasonPhraseReachesNoStreamAsCommands) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    // The command line, given the server's URL and a scratch folder.
    std::vector<std::string> (*args)(const std::string& url, const fs::path& dir);
  };
  const std::vector<Case> cases = {
      {"list, error status", 404, "<html>gone</html>",
       [](const std::string& url, const fs::path&) -> std::vector<std::string> {
         return {"list", url};
       }},
      {"list --json, error status", 404, "<html>gone</html>",
       [](const std::string& url, const fs::path&) -> std::vector<std::string> {
         return {"list", "--json", url};
       }},
      // A page that holds no song list says which status it came with.
      {"list, page without songs", 200, "<html><title>x</title>no songs</html>",
       [](const std::string& url, const fs::path&) -> std::vector<std::string> {
         return {"list", url};
       }},
      {"download, error status", 404, "<html>gone</html>",
       [](const std::string& url, const fs::path& dir) -> std::vector<std::string> {
         return {"download", url, "-d", dir.string(), "--no-archive"};
       }},
      {"get, error status", 404, "gone",
       [](const std::string& url, const fs::path& dir) -> std::vector<std::string> {
         return {"get", url, "-o", (dir / "f.bin").string(), "--retries", "0"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneAnswerServer server(HostileAnswer(c.status, c.body));
    const ChildResult run = RunChild(GEDAN_CLI_PATH, c.args(server.Url("/share"), temp_.path()));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(CommandsIn(run.err), "") << run.err;
    EXPECT_EQ(CommandsIn(run.out), "") << run.out;
    // The server chose the phrase: the status is told in our words, the phrase not at all.
    EXPECT_FALSE(ShowsTheWords(run.err)) << run.err;
    EXPECT_EQ(run.err.find("owned"), std::string::npos) << run.err;
  }
}

TEST_F(CliServerTextTest, PlaylistTitlesAndNamesFromAPageAreShownAsText) {
  ServiceFake service;
  environment_.Set("GEDAN_SERVICE_ORIGIN", service.Origin());
  service.AddSong("one", 1000);
  service.AddSong(std::string("two") + kHostile, 1000);
  // Raw and as character references: the title is decoded before it is shown.
  const std::string raw = service.AddPlaylist(std::string("Raw") + kHostile, {0});
  const std::string referenced = service.AddPlaylist("Ref&#x1b;]2;owned&#7;&#27;[2J&#x9b;", {0, 1});
  const fs::path dir = temp_.path() / "songs";
  const std::vector<std::string> args = {"download",   raw,      referenced, "-d",
                                         dir.string(), "--sync", "--m3u"};

  const auto check = [&args](const char* round) {
    SCOPED_TRACE(round);
    const ChildResult run = RunChild(GEDAN_CLI_PATH, args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(CommandsIn(run.err), "") << run.err;
    EXPECT_EQ(CommandsIn(run.out), "") << run.out;
    EXPECT_NE(run.err.find("Raw ]2;owned  [2J: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Ref ]2;owned  [2J : "), std::string::npos) << run.err;
    return run.err;
  };
  check("first run");
  // The next run names the song the first playlist gained.
  service.SetPlaylistSongs(0, {0, 1});
  const std::string second = check("second run");
  EXPECT_NE(second.find("+ two ]2;owned  [2J\n"), std::string::npos) << second;
}

TEST_F(CliServerTextTest, FileNamesFromAListOfUrlsAreShownAsText) {
  LoopbackServer server;
  server.ServeFile("/ok.bin", std::string(1000, 'x'));
  const fs::path list = temp_.path() / "urls.txt";
  // The last part of a URL's path names the file, percent escapes decoded: an ESC, a BEL.
  std::ofstream(list) << server.Url("/a%1b%5d2;owned%07%1b%5b2J.bin") << '\n'
                      << server.Url("/ok.bin") << '\n';

  for (const char* quiet : {"", "-q"}) {
    SCOPED_TRACE(*quiet ? "quiet" : "every event");
    std::vector<std::string> args = {
        "get", "-i", list.string(), "-d", (temp_.path() / "files").string(), "--retries", "0"};
    if (*quiet) args.push_back(quiet);
    const ChildResult run = RunChild(GEDAN_CLI_PATH, args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(CommandsIn(run.err), "") << run.err;
    EXPECT_NE(run.err.find("[0] a ]2;owned  [2J.bin: FAILED"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace gedan
