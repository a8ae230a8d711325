// What the engine promises whatever a server does: a file is saved only with exactly the bytes of
// one version of it, or the task fails with a reason. Hostile answers over one and three
// connections, resumes after every kind of stop against a file that changed meanwhile, and a
// second writer at each step of the finish.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "engine/download_engine.h"
#include "engine/part_file.h"
#include "engine/task_setup.h"
#include "support/files.h"
#include "support/loopback_server.h"
#include "support/raw_answer_server.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::RawAnswerServer;
using testing::RawRequest;

using testing::PatternBytes;
using testing::ReadFile;

std::vector<std::string> Files(const fs::path& dir) {
  const auto names = testing::FilesIn(dir);
  return {names.begin(), names.end()};
}

// The part of a file of `size` bytes a request asks for: [first, last], the whole file when it
// asks for none. False for a range past the file.
bool Asked(const RawRequest& request, std::size_t size, std::size_t& first, std::size_t& last) {
  first = 0;
  last = size - 1;
  const std::string range = request.Header("Range");
  return range.empty() || testing::ReadByteRange(range, size, first, last);
}

std::string Chunked(const std::string& body) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += 100000) {
    const std::string piece = body.substr(at, 100000);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// An honest answer to `request` for `bytes`, with `extra` header lines (each ending in CR LF).
std::string Honest(const RawRequest& request, const std::string& bytes,
                   const std::string& extra = "") {
  std::size_t first = 0;
  std::size_t last = 0;
  if (!Asked(request, bytes.size(), first, last))
    return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n";
  const std::string body = bytes.substr(first, last - first + 1);
  if (request.Header("Range").empty())
    return "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
  return "HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nContent-Range: bytes " +
         std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(bytes.size()) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// A connection that breaks in the middle of the whole file: a file fetched over one connection is
// asked for whole, so only a break makes it ask for a later part. A bounded first part is
// answered whole.
std::string BrokenWhenWhole(const RawRequest& request, const std::string& answer) {
  if (request.Header("Range") != "bytes=0-") return answer;
  const std::size_t body = answer.find("\r\n\r\n") + 4;
  return answer.substr(0, body + (answer.size() - body) / 2);
}

class EngineTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNetworkOptions(0, 20, 3);
    download_ = CreateDownload();
  }
  void TearDown() override {
    DestroyDownload(download_);
    SetNetworkOptions(0, 0, 0);
  }

  TaskParam Param(const std::string& url, const std::string& file, int connections = 1) {
    TaskParam param;
    param.url = url;
    param.localPath = (dir_ / file).string();
    param.connections = connections;
    param.receiveTimeout = 3000;
    param.audioOnly = true;
    return param;
  }

  TaskResult Fetch(const TaskParam& param) {
    EXPECT_TRUE(AddTask(download_, param));
    EXPECT_TRUE(WaitTask(download_, 60000));
    return GetTaskResult(download_);
  }

  testing::TempDirectory temp_{"gedan-trust"};
  const fs::path dir_ = temp_.path();
  Download* download_ = nullptr;
};

// Past the first request's bounded piece by a MiB: a file split over three connections.
constexpr std::size_t kSize = engine::kFirstRangeBytes + 1024 * 1024 + 7;

struct HostileCase {
  const char* name;
  // Makes the server's answers; each case keeps its own state.
  std::function<RawAnswerServer::Answer()> server;
  std::string saved;        // the bytes the file must hold, or empty
  std::string reason = {};  // the start of the failure's detail, when it must fail
};

class HostileAnswers : public EngineTrustTest,
                       public ::testing::WithParamInterface<std::tuple<HostileCase, int>> {};

void PrintTo(const std::tuple<HostileCase, int>& c, std::ostream* out) {
  *out << std::get<0>(c).name << " over " << std::get<1>(c);
}

TEST_P(HostileAnswers, SaveExactlyOneVersionOrFailWithTheReason) {
  const auto& [c, connections] = GetParam();
  RawAnswerServer server(c.server());
  const TaskResult result = Fetch(Param(server.Url("/song.mp3"), "song.mp3", connections));
  if (!c.saved.empty()) {
    ASSERT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
    EXPECT_TRUE(ReadFile(dir_ / "song.mp3") == c.saved);
    EXPECT_EQ(Files(dir_), std::vector<std::string>{"song.mp3"});
  } else {
    EXPECT_EQ(result.outcome, TaskOutcome::kFailed);
    EXPECT_EQ(std::string(result.detail).substr(0, c.reason.size()), c.reason) << result.detail;
    EXPECT_FALSE(fs::exists(dir_ / "song.mp3"));
  }
}

const std::string kOld = PatternBytes(kSize);
const std::string kNew = PatternBytes(kSize, 77);

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileAnswers,
    ::testing::Combine(
        ::testing::Values(
            HostileCase{"Honest",
                        [] { return [](const RawRequest& r) { return Honest(r, kOld); }; }, kOld},
            // libcurl alone reads the framing: a Content-Length beside chunked coding, and a
            // later "identity" line, change nothing of the bytes.
            HostileCase{"ChunkedWithALengthAndAnIdentityLine",
                        [] {
                          return [](const RawRequest& r) {
                            std::string answer = Honest(r, kOld,
                                                        "Transfer-Encoding: chunked\r\n"
                                                        "Transfer-Encoding: identity\r\n");
                            const std::size_t split = answer.find("\r\n\r\n") + 4;
                            return answer.substr(0, split) + Chunked(answer.substr(split));
                          };
                        },
                        kOld},
            HostileCase{"GzipContentCoding",
                        [] {
                          return [](const RawRequest& r) {
                            return Honest(r, kOld, "Content-Encoding: gzip\r\n");
                          };
                        },
                        "", "the server sent the audio compressed (gzip)"},
            HostileCase{"GzipTransferCoding",
                        [] {
                          return [](const RawRequest& r) {
                            std::string answer =
                                Honest(r, kOld, "Transfer-Encoding: gzip, chunked\r\n");
                            const std::size_t split = answer.find("\r\n\r\n") + 4;
                            return answer.substr(0, split) + Chunked(answer.substr(split));
                          };
                        },
                        "", "the server sent the file in a transfer coding"},
            // A 200 is the file from its first byte; one naming a later part is asked again.
            HostileCase{"PlainAnswerNamingAPart",
                        [] {
                          return [](const RawRequest& r) {
                            std::string answer = Honest(r, kOld);
                            if (answer.starts_with("HTTP/1.1 206"))
                              answer.replace(0, 27, "HTTP/1.1 200 OK");
                            return answer;
                          };
                        },
                        kOld},
            HostileCase{"RangeLongerThanItsLength",
                        [] {
                          return [](const RawRequest& r) {
                            std::string answer = Honest(r, kOld);
                            const std::size_t at = answer.find("Content-Length: ") + 16;
                            const std::size_t end = answer.find("\r\n", at);
                            const long length = std::stol(answer.substr(at, end - at));
                            answer.replace(at, end - at, std::to_string(length - 1));
                            answer.pop_back();
                            return answer;
                          };
                        },
                        "", "the answer's length"},
            HostileCase{"HeaderLineOfAMegabyte",
                        [] {
                          return [](const RawRequest& r) {
                            return Honest(r, kOld, "X-Junk: " + std::string(1 << 20, 'j') + "\r\n");
                          };
                        },
                        "", "the server sent a header line longer than 100 KiB"},
            // Edges of a CDN that hold different versions: the file starts over once, then
            // the task gives up rather than mix them (one connection meets a later part when
            // its first answer breaks).
            HostileCase{"EveryLaterPartAnotherVersion",
                        [] {
                          return [](const RawRequest& r) {
                            const bool first = r.Header("Range").starts_with("bytes=0-");
                            return BrokenWhenWhole(
                                r, Honest(r, first ? kOld : kNew,
                                          first ? "ETag: \"v1\"\r\n" : "ETag: \"v2\"\r\n"));
                          };
                        },
                        "", std::string(kFileChanged)},
            HostileCase{"LaterPartsOfAnotherSize",
                        [] {
                          return [](const RawRequest& r) {
                            const bool first = r.Header("Range").starts_with("bytes=0-");
                            return BrokenWhenWhole(r, Honest(r, first ? kOld : kOld + "more"));
                          };
                        },
                        "", std::string(kFileChanged)},
            // The file changes once, after the first answer: If-Range brings the new one whole.
            HostileCase{"FileChangesOnceWhileFetched",
                        [] {
                          auto answers = std::make_shared<std::atomic<int>>(0);
                          return [answers](const RawRequest& r) {
                            const bool changed = answers->fetch_add(1) > 0;
                            const std::string etag = changed ? "\"v2\"" : "\"v1\"";
                            const std::string ifRange = r.Header("If-Range");
                            RawRequest whole = r;
                            if (!ifRange.empty() && ifRange != etag) whole.head = "GET\r\n\r\n";
                            return BrokenWhenWhole(
                                r, Honest(whole, changed ? kNew : kOld, "ETag: " + etag + "\r\n"));
                          };
                        },
                        kNew}),
        ::testing::Values(1, 3)),
    [](const ::testing::TestParamInfo<std::tuple<HostileCase, int>>& param) {
      return std::string(std::get<0>(param.param).name) + "_x" +
             std::to_string(std::get<1>(param.param));
    });

// Every request after the first names the version its bytes must be of.
TEST_F(EngineTrustTest, EveryLaterRequestCarriesTheFirstAnswersVersion) {
  for (const std::string& validator :
       {std::string("ETag: \"v1\"\r\n"),
        std::string("Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n"),
        std::string("ETag: W/\"weak\"\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n")}) {
    RawAnswerServer server([&](const RawRequest& r) { return Honest(r, kOld, validator); });
    fs::remove(dir_ / "v.mp3");
    ASSERT_EQ(Fetch(Param(server.Url("/v.mp3"), "v.mp3", 3)).outcome, TaskOutcome::kSaved);
    const auto requests = server.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("If-Range"), "");
    const std::string expected =
        validator.starts_with("ETag: \"v1\"") ? "\"v1\"" : "Tue, 01 Dec 2026 10:00:00 GMT";
    for (std::size_t i = 1; i < requests.size(); ++i)
      EXPECT_EQ(requests[i].Header("If-Range"), expected) << validator;
  }
}

// Stops of every kind, then the file on the server changes (or not) before the next task.
struct ResumeCase {
  const char* name;
  bool crash;  // the record is as a killed program left it, not as a stop wrote it
  const char* etagBefore;
  const char* etagAfter;
  bool changes;  // the server's bytes differ after the stop (same length)
  const char* identityAfter;
  bool resumed;  // the next task went on from the kept bytes
};

class Resumes : public EngineTrustTest, public ::testing::WithParamInterface<ResumeCase> {};

void PrintTo(const ResumeCase& c, std::ostream* out) {
  *out << c.name;
}

TEST_P(Resumes, GoOnOnlyFromBytesOfTheSameFile) {
  const ResumeCase& c = GetParam();
  std::atomic<bool> changed{false};
  std::atomic<bool> slow{true};
  RawAnswerServer server([&](const RawRequest& r) {
    const bool after = changed.load();
    const std::string etag = after ? c.etagAfter : c.etagBefore;
    const std::string& bytes = after && c.changes ? kNew : kOld;
    const std::string ifRange = r.Header("If-Range");
    RawRequest asked = r;
    if (!ifRange.empty() && ifRange != etag) asked.head = "GET\r\n\r\n";
    std::string answer = Honest(asked, bytes, etag.empty() ? "" : "ETag: " + etag + "\r\n");
    if (slow && answer.size() > 600000) {
      // The first task is stopped (or killed) after some 600 KB.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      answer.resize(600000);
    }
    return answer;
  });
  TaskParam param = Param(server.Url("/r.mp3"), "r.mp3", 1);
  param.identity = "song a";
  SetNetworkOptions(0, 20, kNoRetry);
  const TaskResult first = Fetch(param);
  ASSERT_NE(first.outcome, TaskOutcome::kSaved);
  ASSERT_TRUE(fs::exists(dir_ / "r.mp3.part"));
  ASSERT_TRUE(fs::exists(dir_ / "r.mp3.part.ctl"));
  if (c.crash) {
    // A killed program wrote its record a second or so before: it counts fewer bytes than the
    // file holds.
    std::string record = ReadFile(dir_ / "r.mp3.part.ctl");
    const std::size_t at = record.find("part 0 ") + 7;
    const std::size_t end = record.find(' ', at);
    record.replace(at, end - at, std::to_string(std::stol(record.substr(at, end - at)) - 4096));
    std::ofstream(dir_ / "r.mp3.part.ctl", std::ios::binary | std::ios::trunc) << record;
  }
  changed = true;
  slow = false;
  SetNetworkOptions(0, 20, 3);
  param.identity = c.identityAfter;
  const std::size_t before = server.Requests().size();
  const TaskResult second = Fetch(param);
  ASSERT_EQ(second.outcome, TaskOutcome::kSaved) << second.detail;
  EXPECT_TRUE(ReadFile(dir_ / "r.mp3") == (c.changes ? kNew : kOld));
  EXPECT_EQ(Files(dir_), std::vector<std::string>{"r.mp3"});
  const auto requests = server.Requests();
  ASSERT_GT(requests.size(), before);
  const std::string range = requests[before].Header("Range");
  EXPECT_EQ(!range.empty() && !range.starts_with("bytes=0-"), c.resumed) << range;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Resumes,
    ::testing::Values(
        ResumeCase{"StoppedSameFile", false, "\"v1\"", "\"v1\"", false, "song a", true},
        ResumeCase{"KilledSameFile", true, "\"v1\"", "\"v1\"", false, "song a", true},
        ResumeCase{"StoppedNewVersion", false, "\"v1\"", "\"v2\"", true, "song a", true},
        ResumeCase{"KilledNewVersion", true, "\"v1\"", "\"v2\"", true, "song a", true},
        // Without a validator only the kept bytes can tell: the overlap is compared.
        ResumeCase{"StoppedNoValidatorSameFile", false, "", "", false, "song a", true},
        ResumeCase{"StoppedNoValidatorChanged", false, "", "", true, "song a", true},
        ResumeCase{"KilledNoValidatorChanged", true, "", "", true, "song a", true},
        // The first answer had an ETag, the resumed one has none.
        ResumeCase{"ValidatorGoneAndChanged", false, "\"v1\"", "", true, "song a", true},
        // A ".part" left by another file is never continued.
        ResumeCase{"AnotherFilesPart", false, "\"v1\"", "\"v1\"", false, "song b", false}),
    [](const ::testing::TestParamInfo<ResumeCase>& param) {
      return std::string(param.param.name);
    });

// While the engine finishes a file, a second writer (another gedan on the same folder) finds the
// ".part" file locked at every step, and the name it would write under taken once the song is.
TEST_F(EngineTrustTest, ASecondWriterFindsTheFileHeldUntilTheSongIsNamed) {
  testing::LoopbackServer server;
  const std::string bytes = PatternBytes(300 * 1024);
  server.ServeFile("/f.mp3", bytes, {.etag = "\"v1\""});
  const std::string part = (dir_ / "f.mp3.part").string();
  std::vector<std::string> seen;
  std::mutex mutex;
  const auto secondWriter = [&](const char* step) {
    const bool named = fs::exists(dir_ / "f.mp3");
    const bool partThere = fs::exists(part);
    const int fd = engine::OpenPartForWriting(part, true);
    const int error = errno;
    std::string outcome = std::string(step) + ": ";
    if (fd >= 0) {
      outcome += "opened";
      ::close(fd);
    } else {
      outcome += error == EWOULDBLOCK ? "locked" : "error";
    }
    if (step == std::string("report")) {
      outcome = std::string(step) + ": " + (partThere ? "part left" : "no part") +
                (named ? ", named" : ", unnamed");
    }
    std::lock_guard lock(mutex);
    seen.push_back(outcome);
  };
  TaskParam param = Param(server.Url("/f.mp3"), "f.mp3", 2);
  param.bytesIn = [&] { secondWriter("bytes in"); };
  param.beforeRename = [&](int& fd, const std::string&, Text&) {
    secondWriter("hook");
    // The record says the file is complete while the hook works on it.
    std::lock_guard lock(mutex);
    seen.push_back(ReadFile(part + ".ctl").find("\ncomplete ") != std::string::npos
                       ? "record: complete"
                       : "record: not complete");
    return fd >= 0 ? FinishAnswer::kRename : FinishAnswer::kRefuse;
  };
  param.stateCallback = [&](int state, int, std::int64_t, std::int64_t, Download*) {
    if (state == kStateTaskOver) {
      secondWriter("report");
    }
    return 0;
  };
  ASSERT_EQ(Fetch(param).outcome, TaskOutcome::kSaved);
  EXPECT_EQ(seen, (std::vector<std::string>{"bytes in: locked", "hook: locked", "record: complete",
                                            "report: no part, named"}));
  EXPECT_TRUE(ReadFile(dir_ / "f.mp3") == bytes);
}

// The hook works on the held file; what it writes is what the final name gets, also when it
// writes a new file in the old one's place.
TEST_F(EngineTrustTest, TheHookWorksOnTheHeldFileAndMayReplaceIt) {
  testing::LoopbackServer server;
  const std::string bytes = PatternBytes(3 * 1024 * 1024 + 11);
  server.ServeFile("/tagged.mp3", bytes);
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    fs::remove(dir_ / "tagged.mp3");
    TaskParam param = Param(server.Url("/tagged.mp3"), "tagged.mp3", 3);
    std::string seen;
    param.beforeRename = [&](int& fd, const std::string& path, Text&) {
      seen = ReadFile(path);
      if (!replace)
        return ::pwrite(fd, "TAIL", 4, static_cast<off_t>(bytes.size())) == 4
                   ? FinishAnswer::kRename
                   : FinishAnswer::kRefuse;
      std::string copy = path + ".tag-XXXXXX";
      const int out = ::mkstemp(copy.data());
      const std::string tagged = "HEAD" + seen;
      if (out < 0 || ::flock(out, LOCK_EX | LOCK_NB) != 0 ||
          ::write(out, tagged.data(), tagged.size()) != static_cast<ssize_t>(tagged.size()) ||
          ::rename(copy.c_str(), path.c_str()) != 0)
        return FinishAnswer::kRefuse;
      ::close(fd);
      fd = out;
      return FinishAnswer::kRename;
    };
    ASSERT_EQ(Fetch(param).outcome, TaskOutcome::kSaved);
    EXPECT_TRUE(seen == bytes);
    EXPECT_TRUE(ReadFile(dir_ / "tagged.mp3") == (replace ? "HEAD" + bytes : bytes + "TAIL"));
    EXPECT_EQ(Files(dir_), std::vector<std::string>{"tagged.mp3"});
  }
}

// A file whose hook refused it, or that was stopped while the hook ran, keeps its bytes and a
// record that it is complete: the next task finishes it without asking the server for a byte.
TEST_F(EngineTrustTest, AFileNotFinishedIsFinishedByTheNextTaskWithoutATransfer) {
  testing::LoopbackServer server;
  const std::string bytes = PatternBytes(300 * 1024);
  server.ServeFile("/refused.mp3", bytes, {.etag = "\"v1\""});
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    fs::remove(dir_ / "refused.mp3");
    TaskParam param = Param(server.Url("/refused.mp3"), "refused.mp3", 2);
    param.beforeRename = [&](int&, const std::string&, Text& detail) {
      detail = "cannot write tags";
      return stop ? FinishAnswer::kStop : FinishAnswer::kRefuse;
    };
    const TaskResult result = Fetch(param);
    EXPECT_EQ(result.outcome, stop ? TaskOutcome::kStopped : TaskOutcome::kFailed);
    if (!stop) {
      EXPECT_EQ(std::string(result.detail), "cannot write tags");
    }
    EXPECT_EQ(Files(dir_), (std::vector<std::string>{"refused.mp3.part", "refused.mp3.part.ctl"}));

    int calls = 0;
    param.beforeRename = [&](int& fd, const std::string&, Text&) {
      ++calls;
      return ::pwrite(fd, "T", 1, static_cast<off_t>(bytes.size())) == 1 ? FinishAnswer::kRename
                                                                         : FinishAnswer::kRefuse;
    };
    const std::size_t before = server.Requests().size();
    ASSERT_EQ(Fetch(param).outcome, TaskOutcome::kSaved);
    EXPECT_EQ(server.Requests().size(), before);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ReadFile(dir_ / "refused.mp3") == bytes + "T");
    EXPECT_EQ(Files(dir_), std::vector<std::string>{"refused.mp3"});
  }
}

// A server that trickles, or drops every connection, does not hold a task: a connection slower
// than the lowest pace is dropped, and a task that brought too little over its window (twice the
// connection's) fails with the reason of its last try, whatever retries it had left.
TEST_F(EngineTrustTest, ATaskThatBringsTooLittleFailsWithItsLastTry) {
  const struct {
    const char* name;
    RawAnswerServer::Answer answer;
    int pace;
    const char* reason;
    const char* lastTry;
  } cases[] = {
      {"drops every connection", [](const RawRequest&) { return std::string(); }, 0,
       "stalled: 0 B in 4 s; last try: ", ""},
      {"trickles", [](const RawRequest& r) { return Honest(r, kOld); }, 200,
       "stalled: ", "; last try: slower than 4096 B/s for 2 s"},
      {"a header line every second",
       [](const RawRequest&) {
         std::string answer = "HTTP/1.1 200 OK\r\n";
         for (int i = 0; i < 8; ++i) {
           std::this_thread::sleep_for(std::chrono::seconds(1));
           answer += "X-Wait: " + std::to_string(i) + "\r\n";
         }
         return answer;
       },
       0, "stalled: 0 B in 4 s; last try: ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetNetworkOptions(0, 300, 0);  // the default retries: hundreds
    RawAnswerServer server(c.answer, c.pace);
    TaskParam param = Param(server.Url("/dead.mp3"), "dead.mp3");
    param.lowestSpeed = 4096;
    param.lowestSpeedTime = 2;
    const auto before = std::chrono::steady_clock::now();
    const TaskResult result = Fetch(param);
    const auto took = std::chrono::steady_clock::now() - before;
    const std::string detail = result.detail;
    EXPECT_EQ(result.outcome, TaskOutcome::kFailed);
    EXPECT_EQ(result.error, TaskError::kTransfer);
    EXPECT_TRUE(detail.starts_with(c.reason)) << detail;
    EXPECT_NE(detail.find(c.lastTry), std::string::npos) << detail;
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_GE(took, std::chrono::seconds(4));
  }
}

}  // namespace
}  // namespace gedan
