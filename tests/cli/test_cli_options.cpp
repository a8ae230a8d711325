// The options users of other download tools expect of gedan-cli: a config file, file name
// templates, a rate limit, request lines, a dry run and the recap of what failed, each run as a
// user runs it against a loopback fake of the service.

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/rate.h"
#include "download/name_template.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/loopback_server.h"
#include "support/service_fake.h"
#include "text/encoding.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::FilesIn;
using testing::ReadFile;
using testing::RunChild;
using testing::ServiceFake;

// Runs the CLI as a user would, against a loopback fake of the service. Data and config
// directories point into the temp folder, so the default config file is one the test writes.
class CliOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.Set("GEDAN_SERVICE_ORIGIN", service_.Origin());
    environment_.Set("XDG_DATA_HOME", (root_ / "data").string());
    // With XDG_CONFIG_HOME here, the CLI reads its default config from configFile_, as the error
    // messages below confirm.
    environment_.Set("XDG_CONFIG_HOME", (root_ / "config").string());
  }

  // std::ofstream truncates by default, so each call replaces the whole file.
  void WriteConfig(const std::string& text) {
    fs::create_directories(configFile_.parent_path());
    std::ofstream(configFile_) << text;
  }

  // An empty link falls back to the fake's share page. --retries 1 and --retry-wait 50 apply to
  // every download, and extra options come after them.
  ChildResult Download(std::vector<std::string> extra, std::string link = {}) {
    std::vector<std::string> args = {"download",     link.empty() ? service_.ShareUrl() : link,
                                     "-d",           dir_.string(),
                                     "--retries",    "1",
                                     "--retry-wait", "50"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunChild(GEDAN_CLI_PATH, args);
  }

  ServiceFake service_;
  testing::TempDirectory temp_{"gedan-cli-options"};
  const fs::path root_ = temp_.path();
  const fs::path configFile_ = root_ / "config" / "gedan" / "gedan-cli.conf";
  fs::path dir_ = root_ / "songs";
  testing::ScopedEnvironment environment_;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- the config file ----

TEST_F(CliOptionsTest, AConfigLineThatIsNoOptionForAnyCommandNamesItsFileAndLine) {
  // Each case pairs a config text with the message expected for its offending line. The message
  // starts with the bare file name, gedan-cli.conf.
  struct Case {
    std::string text;
    std::string complaint;
  };
  const Case cases[] = {
      {"--retries 3\n\n--foo\n", "gedan-cli.conf:3: unknown option '--foo'"},
      {"# comment\nmusic\n", "gedan-cli.conf:2: 'music' is no option"},
      {"--retries\n", "gedan-cli.conf:1: option '--retries' needs a value"},
      {"--m3u yes\n", "gedan-cli.conf:1: option '--m3u' takes no value"},
      {"list: -j 4\n", "gedan-cli.conf:1: unknown option '-j'"},
      {"play: --m3u\n", "gedan-cli.conf:1: unknown command 'play'"},
      // What names the work of one run has no place in a standing file.
      {"-i urls.txt\n", "gedan-cli.conf:1: unknown option '-i'"},
      {"--help\n", "gedan-cli.conf:1: unknown option '--help'"},
  };
  // The fake needs a song so that the share page resolves.
  service_.AddSong("one", 1000);
  for (const Case& c : cases) {
    WriteConfig(c.text);
    // Every command reads the file, whether the line is for it or not.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"list", service_.ShareUrl()},
          std::vector<std::string>{"download", service_.ShareUrl(), "-d", dir_.string()}}) {
      const ChildResult run = RunChild(GEDAN_CLI_PATH, command);
      EXPECT_EQ(run.exitCode, 2) << c.text << run.err;
      // substr(14) drops "gedan-cli.conf", which is 14 characters, so the message must begin with
      // the full path followed by ":line: …".
      EXPECT_TRUE(Has(run.err, configFile_.string() + c.complaint.substr(14))) << c.text << run.err;
    }
  }
  // No song folder shows that download stopped at the config, before writing anything.
  EXPECT_FALSE(fs::exists(dir_));

  // --no-config reads no file, not even a broken one.
  const ChildResult skipped =
      RunChild(GEDAN_CLI_PATH, {"list", service_.ShareUrl(), "--no-config"});
  // With --no-config, the broken file still in place has no effect.
  EXPECT_EQ(skipped.exitCode, 0) << skipped.err;
}

TEST_F(CliOptionsTest, ConfigOptionsGoFirstSoThatTheCommandLineWins) {
  service_.AddSong("周杰伦 - 晴天", 30000);
  // Whitespace around a line is ignored, --limit-rate=10M uses the = form, and the quoted
  // "{title}" is a value applied to download only.
  WriteConfig(
      "# every command that knows them\n"
      "--retries 1\n"
      "  -j 2  \n"
      "--limit-rate=10M\n"
      "download: -o \"{title}\"\n");

  // The config's -o "{title}" keeps only the part after " - ", giving 晴天.mp3.
  const ChildResult titled = Download({});
  EXPECT_EQ(titled.exitCode, 0) << titled.err;
  EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"晴天.mp3"}));

  fs::remove_all(dir_);
  // A command-line -o comes after the config's options and replaces it.
  const ChildResult artist = Download({"-o", "{artist}"});
  EXPECT_EQ(artist.exitCode, 0) << artist.err;
  EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"周杰伦.mp3"}));

  // list and get URL -o FILE know neither -j nor download's -o: the lines leave them alone.
  const ChildResult list = RunChild(GEDAN_CLI_PATH, {"list", service_.ShareUrl()});
  // list must succeed even though the config holds -j and a download-only -o.
  EXPECT_EQ(list.exitCode, 0) << list.err;
  const fs::path file = root_ / "one.mp3";
  // get with -o FILE must not be disturbed by the config's download-only -o.
  const ChildResult get = RunChild(
      GEDAN_CLI_PATH, {"get", service_.server().Url("/audio/S0.mp3"), "-o", file.string()});
  EXPECT_EQ(get.exitCode, 0) << get.err;
  EXPECT_EQ(ReadFile(file), service_.Audio(0));
}

TEST_F(CliOptionsTest, ConfigNamesAnotherFileOrNone) {
  service_.AddSong("Artist - Title", 30000);
  // The default config holds an unknown option, so any run that read it would exit with status 2.
  WriteConfig("--bogus\n");
  const fs::path other = root_ / "other.conf";
  std::ofstream(other) << "-o {title}\n";

  // --config reads only the named file, whose -o {title} then applies.
  const ChildResult named = Download({"--config", other.string()});
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"Title.mp3"}));

  fs::remove_all(dir_);
  // --no-config leaves the default name, which is the song's full name.
  const ChildResult none = Download({"--no-config"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"Artist - Title.mp3"}));

  // What a named file cannot be: missing, a folder, or endless (read no further than a config).
  fs::remove_all(dir_);
  // A missing file and a directory both count as unreadable. /dev/zero never ends, so reading
  // stops at the 256 KiB cap and reports the size.
  for (const auto& [file, says] : std::vector<std::pair<std::string, std::string>>{
           {(root_ / "missing.conf").string(), "cannot read the config file"},
           {root_.string(), "cannot read the config file"},
           {"/dev/zero", "is larger than 256 KiB"}}) {
    const ChildResult refused = Download({"--config", file});
    EXPECT_EQ(refused.exitCode, 2) << file << ": " << refused.err;
    EXPECT_TRUE(Has(refused.err, says)) << refused.err;
    // A refused config means no song is written.
    EXPECT_FALSE(fs::exists(dir_ / "Artist - Title.mp3")) << file;
  }
}

// ---- file name templates ----

std::string Utf8(const Text& text) {
  // Converts from the ANSI Text that NameTemplate returns back to UTF-8 for comparison.
  return AnsiToUtf8(text);
}

// Templates are checked by direct calls to NameTemplate, without running the CLI.
TEST(NameTemplate, ExpandsEveryFieldCleanedAndFoldersFromTheTemplateOnly) {
  struct Case {
    const char* pattern;
    SongNameFields fields;
    const char* folder;
    const char* name;
  };
  // The cases show the field order: full name, hash, playlist, index. Artist and title come from
  // splitting the name at " - ".
  const SongNameFields song{Utf8ToAnsi("周杰伦 - 晴天"), "AB12", Utf8ToAnsi("夏日"), 7};
  // {index:03} pads 7 to 007, while a width of 2 does not truncate 123. {{ and }} are literal
  // braces, and ':' becomes '_'. A folder part left empty, or equal to "..", becomes "_", and a
  // '/' inside a value becomes '_'.
  const Case cases[] = {
      {"{artist} - {title}", song, "", "周杰伦 - 晴天"},
      {"{index:03} {title}", song, "", "007 晴天"},
      {"{index}.{name}", song, "", "7.周杰伦 - 晴天"},
      {"{playlist}/{artist}/{hash}", song, "夏日/周杰伦", "AB12"},
      {"{{{title}}}", song, "", "{晴天}"},
      {"a:b/{title}", song, "a_b", "晴天"},
      // A name without " - " is all title, as the tags read it.
      {"{artist}/{title}", {"Solo", "", "", 1}, "_", "Solo"},
      // A value never climbs out of the folder nor makes one of its own.
      {"{artist}/{title}", {".. - a/b", "", "", 1}, "_", "a_b"},
      {"{playlist}/{name}", {"x", "", "..", 1}, "_", "x"},
      {"{index:2}", {"x", "", "", 123}, "", "123"},
  };
  for (const Case& c : cases) {
    NameTemplateProblem problem;
    // Parse returns an empty optional and fills problem when the pattern is refused.
    const auto names = NameTemplate::Parse(c.pattern, &problem);
    ASSERT_TRUE(names.has_value()) << c.pattern << " " << problem.what;
    // Expand splits the result into the folder, made only of the template's own '/' parts, and the
    // file name without an extension.
    const SongPlace place = names->Expand(c.fields);
    EXPECT_EQ(Utf8(place.folder), c.folder) << c.pattern;
    EXPECT_EQ(Utf8(place.name), c.name) << c.pattern;
  }
}

TEST(NameTemplate, RefusesWhatWouldLeaveTheFolderOrNameNothing) {
  struct Case {
    const char* pattern;
    NameTemplateProblem::Kind kind;
  };
  // A width is allowed only on index, and a three-digit width is refused. Empty parts from "//" or
  // a trailing '/' count as kEmpty, and '.' or '..' parts as kParentFolder.
  const Case cases[] = {
      {"", NameTemplateProblem::kEmpty},
      {"{album}", NameTemplateProblem::kUnknownField},
      {"{name:03}", NameTemplateProblem::kUnknownField},
      {"{title", NameTemplateProblem::kUnclosedField},
      {"{index:x}", NameTemplateProblem::kBadWidth},
      {"{index:123}", NameTemplateProblem::kBadWidth},
      {"/music/{name}", NameTemplateProblem::kAbsolute},
      {"../{name}", NameTemplateProblem::kParentFolder},
      {"a/../{name}", NameTemplateProblem::kParentFolder},
      {"./{name}", NameTemplateProblem::kParentFolder},
      {"a//{name}", NameTemplateProblem::kEmpty},
      {"{name}/", NameTemplateProblem::kEmpty},
  };
  for (const Case& c : cases) {
    NameTemplateProblem problem;
    EXPECT_FALSE(NameTemplate::Parse(c.pattern, &problem).has_value()) << c.pattern;
    EXPECT_EQ(problem.kind, c.kind) << c.pattern;
  }
}

// Two songs in a playlist named 夏日, in the order 1, 0, so Plain gets index 1 and 歌手甲 - 晴天 gets
// index 2.
TEST_F(CliOptionsTest, OutputTemplateMakesFoldersInsideDirAndTheM3uFollows) {
  service_.AddSong("歌手甲 - 晴天", 30000);
  service_.AddSong("Plain", 20000);
  const std::string link = service_.AddPlaylist("夏日", {1, 0});

  const ChildResult run = Download({"-o", "{playlist}/{index:02} {artist}/{title}", "--m3u"}, link);

  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Plain has no " - ", so its artist is empty and the folder "01 " keeps its trailing space.
  EXPECT_EQ(ReadFile(dir_ / "夏日" / "01 " / "Plain.mp3"), service_.Audio(1));
  EXPECT_EQ(ReadFile(dir_ / "夏日" / "02 歌手甲" / "晴天.mp3"), service_.Audio(0));
  // The playlist file sits in dir_, named after the playlist, and lists paths relative to dir_.
  const std::string m3u = ReadFile(dir_ / "夏日.m3u8");
  EXPECT_TRUE(Has(m3u, "夏日/01 /Plain.mp3")) << m3u;
  EXPECT_TRUE(Has(m3u, "夏日/02 歌手甲/晴天.mp3")) << m3u;

  // Run again: both are found where the template put them.
  const ChildResult again = Download({"-o", "{playlist}/{index:02} {artist}/{title}"}, link);
  // The second run, without --m3u, finds both songs under their template paths and reports them as
  // present.
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(Has(again.err, "2 already present")) << again.err;
}

TEST_F(CliOptionsTest, ABadTemplateIsAUsageErrorBeforeAnythingIsFetched) {
  service_.AddSong("one", 1000);
  for (const char* pattern : {"{album}", "/abs/{name}", "../{name}", "{title"}) {
    // Each bad pattern fails with status 2.
    const ChildResult run = Download({"-o", pattern});
    EXPECT_EQ(run.exitCode, 2) << pattern << run.err;
  }
  // No request reached the server and no folder was made, so the template is checked before any
  // fetch.
  EXPECT_TRUE(service_.server().Requests().empty());
  EXPECT_FALSE(fs::exists(dir_));
}

// ---- --limit-rate ----

TEST(Rate, ReadsBytesPerSecondWithBinaryUnits) {
  // Units are binary (K = 1024), and lowercase k is accepted. 500K is 512000 and 1.5M is 1572864.
  // 0 is accepted, while an empty string, a unit alone, a negative, a two-letter unit, 2G and a
  // second decimal point are refused.
  struct Case {
    const char* text;
    std::int64_t bytes;  // -1: refused
  };
  const Case cases[] = {
      {"2000", 2000},     {"500K", 512000}, {"500k", 512000}, {"2M", 2097152}, {"1.5M", 1572864},
      {"1G", 1073741824}, {"0", 0},         {"", -1},         {"K", -1},       {"5Q", -1},
      {"-1", -1},         {"1MB", -1},      {"2G", -1},       {"1.5.1", -1},
  };
  for (const Case& c : cases) {
    const std::optional<std::int64_t> rate = cli::ParseRate(c.text);
    EXPECT_EQ(rate.value_or(-1), c.bytes) << c.text;
  }
}

TEST(Rate, AConnectionKeptSlowOnPurposeIsNeverTooSlow) {
  // 256 KiB over 4 connections gives 64 KiB each, while 3 bytes over 8 connections still gives 1,
  // not 0.
  EXPECT_EQ(cli::RateShare(256 * 1024, 4), 64 * 1024);
  EXPECT_EQ(cli::RateShare(3, 8), 1);
  // These checks fix LowestSpeedUnder's results: 1024 stays 1024 under 100000, becomes 500 under
  // 1000, and 0 stays 0.
  EXPECT_EQ(cli::LowestSpeedUnder(1024, 100000), 1024);
  EXPECT_EQ(cli::LowestSpeedUnder(1024, 1000), 500);
  EXPECT_EQ(cli::LowestSpeedUnder(0, 1000), 0);
  // ReceiveBlockUnder gives 6553 for a 64 KiB share and 1024 for a share of 100. It gives 16384
  // when the first argument is 16384 and the share is far larger.
  EXPECT_EQ(cli::ReceiveBlockUnder(256 * 1024, 64 * 1024), 6553);
  EXPECT_EQ(cli::ReceiveBlockUnder(256 * 1024, 100), 1024);
  EXPECT_EQ(cli::ReceiveBlockUnder(16384, 1 << 30), 16384);
}

// Lower bounds only: a busy machine may take longer, never less.
TEST_F(CliOptionsTest, LimitRateHoldsTheWholeRunUnderIt) {
  // 1 MiB at 256 KiB/s needs 4 s even with -x 4 sharing the limit. The test asks for at least 3 s
  // to leave slack.
  const std::string mebibyte(1 << 20, 'a');
  service_.server().ServeFile("/big.bin", mebibyte);
  const auto started = std::chrono::steady_clock::now();
  const ChildResult get =
      RunChild(GEDAN_CLI_PATH, {"get", service_.server().Url("/big.bin"), "-o",
                                (root_ / "big.bin").string(), "-x", "4", "--limit-rate", "256K"});
  const double getSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(get.exitCode, 0) << get.err;
  EXPECT_EQ(ReadFile(root_ / "big.bin"), mebibyte);
  EXPECT_GE(getSeconds, 3.0);

  // Two songs at once, two connections each: together they stay under the limit.
  service_.AddSong("one", 512 * 1024);
  service_.AddSong("two", 512 * 1024);
  const auto begun = std::chrono::steady_clock::now();
  const ChildResult run = Download({"-j", "2", "-x", "2", "--limit-rate", "256K"});
  const double runSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"one.mp3", "two.mp3"}));
  EXPECT_GE(runSeconds, 3.0);

  // A rate that ParseRate refuses is a usage error.
  const ChildResult bad = Download({"--limit-rate", "fast"});
  EXPECT_EQ(bad.exitCode, 2) << bad.err;
}

// ---- -v ----

TEST_F(CliOptionsTest, VerboseTellsEveryRequestAndTheStatusOfItsAnswer) {
  // AddSong returns the song's index, which gives the hash for its audio URL.
  const int song = service_.AddSong("one", 30000);
  const std::string audio = service_.server().Url("/audio/" + service_.Song(song).hash + ".mp3");
  const std::string playInfo = service_.server().Url("/yy/index.php");

  const ChildResult run = Download({"-v"});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  // "> GET" lines tell each request, and "< URL: status line" lines tell each answer.
  EXPECT_TRUE(Has(run.err, "> GET " + service_.ShareUrl())) << run.err;
  EXPECT_TRUE(Has(run.err, "< " + service_.ShareUrl() + ": HTTP/1.1 200")) << run.err;
  EXPECT_TRUE(Has(run.err, "> GET " + playInfo)) << run.err;
  EXPECT_TRUE(Has(run.err, "< " + playInfo)) << run.err;
  EXPECT_TRUE(Has(run.err, "> GET " + audio)) << run.err;
  // The "HTTP/1.1 20" prefix accepts either 200 or 206 for the audio.
  EXPECT_TRUE(Has(run.err, "< " + audio + ": HTTP/1.1 20")) << run.err;

  // A failing answer names its status; without -v no request is told.
  const ChildResult missing =
      RunChild(GEDAN_CLI_PATH, {"list", service_.server().Url("/nothing.html"), "--verbose"});
  EXPECT_TRUE(Has(missing.err, service_.server().Url("/nothing.html") + ": HTTP/1.1 404"))
      << missing.err;
  const ChildResult quiet = Download({});
  EXPECT_FALSE(Has(quiet.err, "> GET")) << quiet.err;
}

// ---- --dry-run ----

TEST_F(CliOptionsTest, DryRunTellsWhereSongsWouldGoAndWritesNothing) {
  service_.AddSong("kept", 30000);
  service_.AddSong("new one", 30000);
  const std::string link = service_.AddPlaylist("mix", {0, 1});

  // A dry run with a playlist template, --m3u and --sync only plans where each song would go.
  const ChildResult fresh =
      Download({"--dry-run", "--m3u", "--sync", "-o", "{playlist}/{name}"}, link);
  EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
  // Each planned song prints as "[index] name -> path".
  EXPECT_TRUE(Has(fresh.out, "[0] kept -> " + (dir_ / "mix" / "kept.mp3").string())) << fresh.out;
  EXPECT_TRUE(Has(fresh.out, "[1] new one -> " + (dir_ / "mix" / "new one.mp3").string()))
      << fresh.out;
  // No folder, no archive, no playlist file, no ".part", and no song asked for.
  EXPECT_FALSE(fs::exists(dir_));
  // root_/data is XDG_DATA_HOME, so its absence shows nothing was recorded there.
  EXPECT_FALSE(fs::exists(root_ / "data"));
  // Only the share page may be fetched: neither play info nor audio.
  for (const auto& request : service_.server().Requests()) {
    EXPECT_FALSE(request.path.starts_with("/audio/")) << request.path;
    EXPECT_FALSE(request.path.starts_with("/yy/")) << request.path;
  }

  // A file already at kept.mp3 with foreign content must be reported as present and left
  // untouched.
  fs::create_directories(dir_);
  std::ofstream(dir_ / "kept.mp3") << "mine";
  const ChildResult present = Download({"--dry-run", "--json"});
  EXPECT_EQ(present.exitCode, 0) << present.err;
  // --json reports each song's state: present for the existing file and planned for the other.
  EXPECT_TRUE(Has(present.out, "\"state\":\"present\"")) << present.out;
  EXPECT_TRUE(Has(present.out, "\"state\":\"planned\"")) << present.out;
  EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"kept.mp3"}));
  EXPECT_EQ(ReadFile(dir_ / "kept.mp3"), "mine");

  const ChildResult text = Download({"--dry-run"});
  // The text form tells a present song as "name: present (path)".
  EXPECT_TRUE(Has(text.out, "[0] kept: present (" + (dir_ / "kept.mp3").string() + ")"))
      << text.out;
}

// ---- the recap of failures ----

TEST_F(CliOptionsTest, FailedSongsAreListedAgainAfterTheSummaryEvenWhenQuiet) {
  // The third argument is a status the fake answers for that song, so songs 1 and 3 fail and 0 and
  // 2 succeed.
  service_.AddSong("fine", 20000);
  service_.AddSong("broken", 20000, 404);
  service_.AddSong("also fine", 20000);
  service_.AddSong("gone", 20000, 403);

  // The recap must appear both with and without -q.
  for (const bool quiet : {false, true}) {
    fs::remove_all(dir_);
    const ChildResult run = Download(quiet ? std::vector<std::string>{"-q", "-j", "2"}
                                           : std::vector<std::string>{"-j", "2"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The summary must come before the recap in stderr.
    const std::size_t summary = run.err.find("2 failed");
    const std::size_t recap = run.err.find("gedan-cli: failed:\n");
    ASSERT_NE(summary, std::string::npos) << run.err;
    ASSERT_NE(recap, std::string::npos) << run.err;
    EXPECT_LT(summary, recap) << run.err;
    const std::string after = run.err.substr(recap);
    EXPECT_TRUE(Has(after, "  [1] broken: ")) << run.err;
    EXPECT_TRUE(Has(after, "  [3] gone: ")) << run.err;
    // "fine" also matches "also fine", so neither successful song may appear in the recap.
    EXPECT_FALSE(Has(after, "fine")) << run.err;
  }
  // In the reader's language, punctuation included.
  environment_.Set("LANG", "zh_CN.UTF-8");
  // With a zh_CN locale, the recap heading and the separator after the name use full-width colons.
  environment_.Set("LANGUAGE", "zh_CN");
  fs::remove_all(dir_);
  const ChildResult chinese = Download({"-q"});
  EXPECT_TRUE(Has(chinese.err, "gedan-cli: 出错的歌曲：\n  [1] broken：")) << chinese.err;
  // Restores an English locale for the runs below.
  environment_.Set("LANG", "C.UTF-8");
  environment_.Set("LANGUAGE", "");

  // No failure, no recap; and get -i has one too.
  const ChildResult clean = Download({"-s", "0,2"});
  // -s 0,2 selects only the two songs that succeed, so no recap appears.
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_FALSE(Has(clean.err, "failed:")) << clean.err;
  // A URL list for get -i: the first URL exists and the second answers 404.
  const fs::path list = root_ / "urls.txt";
  std::ofstream(list) << service_.server().Url("/audio/S0.mp3") << "\n"
                      << service_.server().Url("/missing.mp3") << "\n";
  const ChildResult get = RunChild(GEDAN_CLI_PATH, {"get", "-i", list.string(), "-d",
                                                    (root_ / "got").string(), "--retries", "0"});
  EXPECT_EQ(get.exitCode, 1) << get.err;
  const std::size_t recap = get.err.find("gedan-cli: failed:\n");
  ASSERT_NE(recap, std::string::npos) << get.err;
  // The recap counts input lines from 0 and names the file from the URL's last segment.
  EXPECT_TRUE(Has(get.err.substr(recap), "  [1] missing.mp3: ")) << get.err;
}

// ---- completions ----

// The options a command's help names: the start of each line that starts with "-".
std::set<std::string> HelpOptions(const std::string& command) {
  // Parses the help output: a line counts if its first non-space character is '-' and it is
  // indented at most 6 spaces. The names run up to the first double space and are separated by ",
  // ". An argument after a space is dropped, so "  -o, --output FILE  …" gives -o and --output.
  const ChildResult help = RunChild(GEDAN_CLI_PATH, {command, "--help"});
  std::set<std::string> options;
  for (const std::string& line : testing::Lines(help.out)) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line[start] != '-' || start > 6) continue;
    // When no double space follows, npos - start makes substr take the rest of the line.
    const std::string names = line.substr(start, line.find("  ", start) - start);
    std::size_t at = 0;
    while (at < names.size()) {
      const std::size_t comma = names.find(", ", at);
      const std::string name = names.substr(at, comma - at);
      options.insert(name.substr(0, name.find(' ')));
      if (comma == std::string::npos) break;
      at = comma + 2;
    }
  }
  return options;
}

// True only for a whole-name match, where neither neighbour is a letter, digit, '-', '.' or '_'.
// So "--retry" does not match inside "--retry-wait", and "-o" does not match inside "--output".
bool Mentions(const std::string& text, const std::string& word) {
  const auto isNameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
  };
  // Searching again from at + 1 finds later occurrences after a match rejected at a name boundary.
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !isNameChar(text[at - 1])) && (end == text.size() || !isNameChar(text[end])))
      return true;
  }
  return false;
}

// Every option that each command's help lists must appear in all three completion scripts of the
// source tree.
TEST(Completions, KnowEveryOptionOfEveryCommand) {
  const fs::path folder = fs::path(GEDAN_SOURCE_DIR) / "packaging" / "completions";
  const std::string bash = ReadFile(folder / "gedan-cli.bash");
  const std::string zsh = ReadFile(folder / "_gedan-cli");
  const std::string fish = ReadFile(folder / "gedan-cli.fish");
  for (const char* command : {"list", "download", "get"}) {
    const std::set<std::string> options = HelpOptions(command);
    // A check that the help parsing found options at all, since an empty set would pass the loop.
    EXPECT_TRUE(options.contains("--config")) << command;
    for (const std::string& option : options) {
      EXPECT_TRUE(Mentions(bash, option)) << command << " " << option << " (bash)";
      EXPECT_TRUE(Mentions(zsh, option)) << command << " " << option << " (zsh)";
      // fish scripts name options as "-l name" for long options and "-s x" for short ones, so the
      // option is rewritten into that form before searching.
      const std::string fishName =
          option.starts_with("--") ? "-l " + option.substr(2) : "-s " + option.substr(1);
      EXPECT_TRUE(Mentions(fish, fishName)) << command << " " << option << " (fish)";
    }
  }
}

}  // namespace
}  // namespace gedan
