// The download engine against the loopback server: bytes, parts, faults, the state protocol and
// the ".part" file.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "engine/download_engine.h"
#include "engine/task_setup.h"
#include "support/disk_faults.h"
#include "support/files.h"
#include "support/loopback_server.h"
#include "support/one_answer_server.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::FileOptions;
using testing::LoopbackServer;

// Wraps the support helper that makes the body served for a size; tests keep the returned string
// and compare the saved file against it byte for byte.
std::string Pattern(std::size_t size) {
  return testing::PatternBytes(size);
}

// Reads in binary mode; a file that does not exist gives an empty string, since the unopened
// stream yields an empty iterator range.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is flushed and closed at the end of the statement, so the bytes are on disk
// before the engine looks at the path.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One report exactly as the callback got it; `value` and `value2` mean different things per state,
// e.g. a total-size report carries -1 in `value` when the server gave no size.
struct Report {
  int state;
  int connection;
  std::int64_t value;
  std::int64_t value2;
};

// Records every state report; answers state 18 with `answer` (and a new path for kPathChanged).
class Recorder {
 public:
  // The callback captures `this`, so the Recorder must outlive every task given it. Reports arrive
  // from engine threads, hence the lock. Only the target-exists state gets `answer`; for
  // kPathChanged the new path is set on the task before returning, so the engine sees it. Every
  // other state gets 0.
  StateCallback Callback() {
    return
        [this](int state, int connection, std::int64_t value, std::int64_t value2, Download* task) {
          std::lock_guard lock(mutex_);
          reports_.push_back({state, connection, value, value2});
          if (state == kStateTargetExists) {
            if (answer == kPathChanged) SetTaskPath(task, newPath);
            return answer;
          }
          return 0;
        };
  }
  // Returns a copy taken under the lock, so callers may walk it while the engine keeps reporting.
  std::vector<Report> Reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  std::vector<int> States() const {
    std::vector<int> states;
    for (const Report& report : Reports()) states.push_back(report.state);
    return states;
  }
  // Built on States(), so each call takes a fresh snapshot; two Count calls may see different
  // report lists if the task is still running.
  int Count(int state) const {
    int count = 0;
    for (int s : States()) count += s == state ? 1 : 0;
    return count;
  }

  // Read by the callback on an engine thread without the lock, so tests set it before adding the
  // task. The default numbers the new file, as AnExistingTargetGetsTheFirstFreeNumberedName relies
  // on.
  int answer = kSaveNumbered;
  // Used only when `answer` is kPathChanged.
  Text newPath;

 private:
  // Mutable so the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
};

// Each test gets a fresh temporary folder, its own engine, a loopback server and a recorder. The
// third SetNetworkOptions argument is the retry count: 3 gives the four attempts
// AnUnreachableServerFailsAfterTheRetries counts.
class DownloadEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short retry waits keep the fault cases quick.
    SetNetworkOptions(0, 20, 3);
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a string
    // literal.
    char pattern[] = "/tmp/gedan-engine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    download_ = CreateDownload();
  }
  // The engine goes first, so its task ends and its ".part" files are closed before the folder is
  // removed; the options then go back to zeros so later tests do not inherit the short waits.
  void TearDown() override {
    DestroyDownload(download_);
    fs::remove_all(dir_);
    SetNetworkOptions(0, 0, 0);
  }

  // Builds a task for `path` on the fixture's server, saved under the temporary folder with the
  // fixture recorder's callback; tests change `url`, the callback or other fields on the copy
  // afterwards.
  TaskParam Param(const std::string& path, const std::string& file, int connections = 1) {
    TaskParam param;
    param.url = server_.Url(path);
    param.localPath = (dir_ / file).string();
    param.connections = connections;
    param.receiveTimeout = 3000;
    param.stateCallback = recorder_.Callback();
    return param;
  }

  // Runs one task to its end.
  TaskResult Fetch(const TaskParam& param) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
    // yields a value; the result is read either way.
    EXPECT_TRUE(AddTask(download_, param));
    EXPECT_TRUE(WaitTask(download_, 60000));
    return GetTaskResult(download_);
  }

  // Sorted names in the temporary folder, used to show that no ".part" or ".part.ctl" file is left
  // behind.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The Range header of each request for `path`, in arrival order; a request without one adds an
  // empty string, which APlainAnswerThatNamesAPartIsAskedForWhole expects for its second request.
  std::vector<std::string> RangesAsked(const std::string& path) const {
    std::vector<std::string> ranges;
    for (const auto& request : server_.Requests()) {
      if (request.path == path) ranges.push_back(request.Header("Range"));
    }
    return ranges;
  }

  // Declared first, so it is destroyed after the engine TearDown has already destroyed.
  LoopbackServer server_;
  fs::path dir_;
  Download* download_ = nullptr;
  Recorder recorder_;
};

// `closeOnceAfter` is the byte count after which the server drops the connection once;
// std::size_t(-1) is larger than any body here, so the connection is never dropped. `writeBlock`
// is passed to the task as it stands.
struct SizeCase {
  const char* name;
  std::size_t size;
  int connections;
  FileOptions::Ranges ranges;
  std::size_t closeOnceAfter;
  int writeBlock = 0;
};

// Runs the same check for each SizeCase listed in the instantiation below.
class BytesArrive : public DownloadEngineTest, public ::testing::WithParamInterface<SizeCase> {};

// Lets gtest show a case by its name instead of dumping the struct's bytes.
void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << c.name;
}

// Beyond the bytes, the case must leave only the final file (no ".part" or record), report exactly
// one total size and one task end even across broken connections, and end with a report carrying
// the full size.
TEST_P(BytesArrive, TheFileHasTheServersBytesAndNothingElseIsLeft) {
  const SizeCase& c = GetParam();
  const std::string bytes = Pattern(c.size);
  FileOptions options;
  options.ranges = c.ranges;
  options.closeOnceAfter = c.closeOnceAfter;
  server_.ServeFile("/song.mp3", bytes, options);
  TaskParam param = Param("/song.mp3", "song.mp3", c.connections);
  param.writeBlock = c.writeBlock;
  TaskResult result = Fetch(param);
  EXPECT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
  EXPECT_EQ(result.total, static_cast<std::int64_t>(c.size));
  // Comparing as a bool keeps a mismatch from printing megabytes of body.
  EXPECT_EQ(ReadFile(dir_ / "song.mp3") == bytes, true);
  EXPECT_EQ(Files(), std::vector<std::string>{"song.mp3"});
  EXPECT_EQ(GetDoneLength(download_), static_cast<std::int64_t>(c.size));
  std::vector<Report> reports = recorder_.Reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().state, kStateTaskOver);
  EXPECT_EQ(reports.back().value, static_cast<std::int64_t>(c.size));
  EXPECT_EQ(recorder_.Count(kStateTaskOver), 1);
  EXPECT_EQ(recorder_.Count(kStateTotalSize), 1);
}

// Break points sit five bytes past a MiB boundary so they do not line up with a write block;
// "Empty" checks a zero-byte body still yields a saved file; the lambda names each instance by its
// case name.
INSTANTIATE_TEST_SUITE_P(
    Cases, BytesArrive,
    ::testing::Values(SizeCase{"Small", 1000, 3, FileOptions::Ranges::kHonour, std::size_t(-1)},
                      SizeCase{"Medium", 300 * 1024, 1, FileOptions::Ranges::kHonour,
                               std::size_t(-1)},
                      SizeCase{"MultiPart", 5 * 1024 * 1024 + 7, 3, FileOptions::Ranges::kHonour,
                               std::size_t(-1)},
                      SizeCase{"IgnoredRanges", 2 * 1024 * 1024, 3, FileOptions::Ranges::kIgnore,
                               std::size_t(-1)},
                      SizeCase{"AdvertisedButWhole", 2 * 1024 * 1024, 3,
                               FileOptions::Ranges::kAdvertiseOnly, std::size_t(-1)},
                      SizeCase{"ClosedMidBodyOneConnection", 3 * 1024 * 1024, 1,
                               FileOptions::Ranges::kHonour, 1024 * 1024 + 5},
                      SizeCase{"ClosedMidBodyThreeConnections", 3 * 1024 * 1024, 3,
                               FileOptions::Ranges::kHonour, 2 * 1024 * 1024 + 5},
                      SizeCase{"ClosedMidBodyNoRanges", 3 * 1024 * 1024, 2,
                               FileOptions::Ranges::kIgnore, 1024 * 1024 + 5},
                      SizeCase{"Empty", 0, 3, FileOptions::Ranges::kHonour, std::size_t(-1)},
                      // Gathered reads, written a MiB at a time, and a part that ends between.
                      SizeCase{"GatheredMultiPart", 5 * 1024 * 1024 + 7, 3,
                               FileOptions::Ranges::kHonour, std::size_t(-1), 1024 * 1024},
                      SizeCase{"GatheredClosedMidBody", 3 * 1024 * 1024, 2,
                               FileOptions::Ranges::kHonour, 2 * 1024 * 1024 + 5, 1024 * 1024},
                      SizeCase{"GatheredIgnoredRanges", 3 * 1024 * 1024, 3,
                               FileOptions::Ranges::kIgnore, 1024 * 1024 + 5, 1024 * 1024},
                      // Each read of a receive written on its own, parts ending inside a read.
                      SizeCase{"ReadsWrittenAsTheyCome", 5 * 1024 * 1024 + 7, 3,
                               FileOptions::Ranges::kHonour, 2 * 1024 * 1024 + 5, kWriteAsRead}),
    [](const ::testing::TestParamInfo<SizeCase>& param) { return std::string(param.param.name); });

// The first request asks for a bounded piece, so that its connection ends cleanly and fetches the
// rest of its share over the same connection: three connections, each used to its end. (The
// server is paced like a link of some MB/s: on a faster one the rest would stay on one
// connection.)
TEST_F(DownloadEngineTest, PartsAreFetchedOverSeveralConnectionsByRange) {
  // With K for kFirstRangeBytes the file is 4K bytes: the first request asks for [0, K), and the
  // other three start at K, K + share and K + 2·share, where share is a third of the whole file
  // (4K/3), so the last range is the shortest.
  constexpr std::size_t kFirst = engine::kFirstRangeBytes;
  const std::string bytes = Pattern(4 * kFirst);
  FileOptions paced;
  paced.bytesPerPiece = 64 * 1024;
  paced.delayMs = 5;
  server_.ServeFile("/big", bytes, paced);
  TaskResult result = Fetch(Param("/big", "big.bin", 3));
  ASSERT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
  EXPECT_TRUE(ReadFile(dir_ / "big.bin") == bytes);
  std::vector<std::string> ranges = RangesAsked("/big");
  auto range = [](std::size_t from, std::size_t end) {
    return "bytes=" + std::to_string(from) + "-" + std::to_string(end - 1);
  };
  // Exactly four requests: the bounded first piece and the three ranges after it.
  ASSERT_EQ(ranges.size(), 4u);
  EXPECT_EQ(ranges[0], range(0, kFirst));
  // The shares of the other connections and the rest of the first one's: these go out at about
  // the same time, in any order.
  const std::size_t share = bytes.size() / 3;
  std::vector<std::string> expected = {range(kFirst, kFirst + share),
                                       range(kFirst + share, kFirst + 2 * share),
                                       range(kFirst + 2 * share, bytes.size())};
  // Only the tail is sorted: the bounded first request must stay first, while the other three may
  // arrive in any order.
  std::sort(ranges.begin() + 1, ranges.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(std::vector<std::string>(ranges.begin() + 1, ranges.end()), expected);
  // No connection was cut: four answers came over at most three connections.
  EXPECT_LE(server_.ConnectionCount(), 3u);
  // Three connections each start, fetch one first part and end; the single later part is the first
  // connection's second request.
  EXPECT_EQ(recorder_.Count(kStateConnectionStarts), 3);
  EXPECT_EQ(recorder_.Count(kStateFirstPart), 3);
  EXPECT_EQ(recorder_.Count(kStateLaterPart), 1);
  EXPECT_EQ(recorder_.Count(kStateConnectionEnded), 3);
}

TEST_F(DownloadEngineTest, ServersThatSendTheWholeFileAreReadOverOneConnection) {
  // The loop covers both servers that return the whole file; each iteration has its own server and
  // engine, and although three connections are asked for, exactly one request reaches the server.
  for (auto ranges : {FileOptions::Ranges::kIgnore, FileOptions::Ranges::kAdvertiseOnly}) {
    LoopbackServer server;
    const std::string bytes = Pattern(3 * 1024 * 1024);
    server.ServeFile("/f", bytes, {.ranges = ranges});
    TaskParam param = Param("/f", "whole.bin", 3);
    // Point the task at this loop's own server instead of the fixture's.
    param.url = server.Url("/f");
    // Its own engine, whose idle connection closes before the server stops.
    Download* download = CreateDownload();
    ASSERT_TRUE(AddTask(download, param));
    ASSERT_TRUE(WaitTask(download, 60000));
    TaskResult result = GetTaskResult(download);
    DestroyDownload(download);
    ASSERT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
    EXPECT_TRUE(ReadFile(dir_ / "whole.bin") == bytes);
    EXPECT_EQ(server.Requests().size(), 1u);
    // Removed so the next iteration does not find an existing target, which would be saved under a
    // numbered name and fail the byte check.
    fs::remove(dir_ / "whole.bin");
  }
}

// Some servers answer a range with the bytes asked for under a plain 200 and a Content-Range (the
// loopback server's canned answers do). A 200 is the whole file from its first byte, so such an
// answer contradicts itself: the file is asked for once more, without a range.
TEST_F(DownloadEngineTest, APlainAnswerThatNamesAPartIsAskedForWhole) {
  const std::string bytes = Pattern(3 * 1024 * 1024);
  // A canned answer rather than ServeFile, so the range request is answered with a plain 200 plus
  // Content-Range.
  server_.Serve("/labelled", {.body = bytes, .contentType = "audio/mpeg"});
  const TaskResult result = Fetch(Param("/labelled", "labelled.mp3", 3));
  ASSERT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
  EXPECT_EQ(result.total, static_cast<std::int64_t>(bytes.size()));
  EXPECT_TRUE(ReadFile(dir_ / "labelled.mp3") == bytes);
  const std::string first = "bytes=0-" + std::to_string(engine::kFirstRangeBytes - 1);
  // The bounded first request, then the same file asked for once more with no Range header, which
  // RangesAsked records as "".
  EXPECT_EQ(RangesAsked("/labelled"), (std::vector<std::string>{first, ""}));
}

// A single-connection fetch of 50000 bytes: the second report carries 0 and 50000 in its two
// values, and the last three carry the size in `value`.
TEST_F(DownloadEngineTest, OneTaskReportsItsStatesInOrder) {
  server_.ServeFile("/a.mp3", Pattern(50000));
  Fetch(Param("/a.mp3", "a.mp3"));
  std::vector<Report> reports = recorder_.Reports();
  ASSERT_EQ(recorder_.States(), (std::vector<int>{5, 6, 3, 8, 4}));
  EXPECT_EQ(reports[1].value, 0);
  EXPECT_EQ(reports[1].value2, 50000);
  EXPECT_EQ(reports[2].value, 50000);
  EXPECT_EQ(reports[3].value, 50000);
  EXPECT_EQ(reports[4].value, 50000);
}

// With one connection the first request is open-ended ("bytes=0-"), not the bounded piece used
// with several; after the drop at 1048576 bytes the retry asks for 1048576 through 2097151, the
// last byte of the 2 MiB file.
TEST_F(DownloadEngineTest, ABrokenConnectionIsRetriedFromWhereItStopped) {
  const std::string bytes = Pattern(2 * 1024 * 1024);
  server_.ServeFile("/r", bytes, {.closeOnceAfter = 1024 * 1024});
  TaskResult result = Fetch(Param("/r", "r.bin"));
  ASSERT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
  EXPECT_TRUE(ReadFile(dir_ / "r.bin") == bytes);
  // One connection asks for the whole file at once, and after the break for the rest.
  EXPECT_EQ(recorder_.States(), (std::vector<int>{5, 6, 3, 9, 5, 7, 8, 4}));
  EXPECT_EQ(RangesAsked("/r"), (std::vector<std::string>{"bytes=0-", "bytes=1048576-2097151"}));
}

TEST_F(DownloadEngineTest, AnErrorStatusFailsAtOnceAndLeavesNothing) {
  // An error status ends the task on its first answer although three connections were asked for:
  // one request, no file of any kind left.
  server_.ServeFile("/gone", "", {.status = 404});
  TaskResult result = Fetch(Param("/gone", "gone.mp3", 3));
  EXPECT_EQ(result.outcome, TaskOutcome::kFailed);
  EXPECT_EQ(result.error, TaskError::kHttpStatus);
  EXPECT_EQ(result.httpStatus, 404);
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(recorder_.States(), (std::vector<int>{5, 9, 4}));
}

// The loop keeps only the last total-size report, so the check is that the final one gave -1; the
// last report still carries the real byte count once the body has ended.
TEST_F(DownloadEngineTest, AnAnswerWithoutSizeIsReadToItsEnd) {
  const std::string bytes = Pattern(700 * 1024 + 3);
  server_.ServeFile("/live", bytes, {.noSize = true});
  TaskResult result = Fetch(Param("/live", "live.bin", 3));
  ASSERT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
  EXPECT_TRUE(ReadFile(dir_ / "live.bin") == bytes);
  std::vector<Report> reports = recorder_.Reports();
  bool sawUnknownSize = false;
  for (const Report& report : reports) {
    if (report.state == kStateTotalSize) sawUnknownSize = report.value == -1;
  }
  EXPECT_TRUE(sawUnknownSize);
  EXPECT_EQ(reports.back().value, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(Files(), std::vector<std::string>{"live.bin"});
}

// A server that honours ranges but never tells the size ("bytes 0-999/*"): the bounded first
// request is followed by one for the rest, and a file that ends right where the first piece did
// is told by the 416 that answers the second.
TEST_F(DownloadEngineTest, RangesOfAFileOfUnknownSizeAreReadToItsEnd) {
  // Three sizes: 1000 bytes ends inside the bounded first piece, so nothing more is asked; exactly
  // kFirst bytes fill that piece, so the rest is asked for and the 416 marks the end; a larger
  // file gets its remainder from the second request.
  constexpr std::size_t kFirst = engine::kFirstRangeBytes;
  const std::string head = "bytes=0-" + std::to_string(kFirst - 1);
  const std::string rest = "bytes=" + std::to_string(kFirst) + "-";
  const struct {
    std::size_t size;
    std::vector<std::string> ranges;
  } cases[] = {
      {1000, {head}},
      {kFirst, {head, rest}},
      {kFirst + 188 * 1024 + 3, {head, rest}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string bytes = Pattern(c.size);
    const std::string path = "/unsized" + std::to_string(c.size);
    server_.Handle(path, [bytes](const httplib::Request& request, httplib::Response& response) {
      // The parsed ranges are cleared so the handler's own 206 body and Content-Range go out as
      // written.
      const_cast<httplib::Request&>(request).ranges.clear();
      std::size_t first = 0;
      std::size_t last = 0;
      // No Range header, or one it cannot read, gets the whole body under a plain 200.
      if (!testing::ReadByteRange(request.get_header_value("Range"), bytes.size(), first, last)) {
        response.set_content(bytes, "application/octet-stream");
      } else if (first >= bytes.size()) {
        response.status = 416;
      } else {
        response.status = 206;
        response.set_header("Content-Range",
                            "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/*");
        response.set_content(bytes.substr(first, last - first + 1), "application/octet-stream");
      }
    });
    const std::string name = "unsized" + std::to_string(c.size);
    const TaskResult result = Fetch(Param(path, name, 3));
    ASSERT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
    EXPECT_EQ(result.total, static_cast<std::int64_t>(c.size));
    EXPECT_TRUE(ReadFile(dir_ / name) == bytes);
    EXPECT_EQ(RangesAsked(path), c.ranges);
  }
}

TEST_F(DownloadEngineTest, AContradictingContentRangeIsNeverWritten) {
  const std::string bytes = Pattern(1024 * 1024);
  // Every request, including one asking from byte 0, is answered with a range starting at byte 10;
  // the mismatch fails the task as a bad response and not even a ".part" file is kept.
  server_.Handle("/liar", [&](const httplib::Request& request, httplib::Response& response) {
    const_cast<httplib::Request&>(request).ranges.clear();
    response.status = 206;
    response.set_header("Content-Range", "bytes 10-1048575/1048576");
    response.set_content(bytes.substr(10), "application/octet-stream");
  });
  TaskResult result = Fetch(Param("/liar", "liar.bin", 1));
  EXPECT_EQ(result.outcome, TaskOutcome::kFailed);
  EXPECT_EQ(result.error, TaskError::kBadResponse);
  EXPECT_TRUE(Files().empty());
}

// Giving up leaves the existing file untouched and sends no request; the target-exists report
// carries 4, the length of "mine".
TEST_F(DownloadEngineTest, AnExistingTargetIsLeftAloneWhenTheCallbackGivesUp) {
  server_.ServeFile("/s.mp3", Pattern(1000));
  WriteFile(dir_ / "s.mp3", "mine");
  recorder_.answer = kGiveUp;
  TaskResult result = Fetch(Param("/s.mp3", "s.mp3"));
  EXPECT_EQ(result.outcome, TaskOutcome::kPresent);
  EXPECT_EQ(ReadFile(dir_ / "s.mp3"), "mine");
  EXPECT_EQ(Files(), std::vector<std::string>{"s.mp3"});
  EXPECT_EQ(recorder_.States(), (std::vector<int>{5, 18, 9, 4}));
  EXPECT_EQ(recorder_.Reports()[1].value, 4);
  EXPECT_TRUE(server_.Requests().empty());
}

// Both the plain name and its "(1)" form are taken, so the first free numbered name is "s(2).mp3";
// the existing files stay as they were.
TEST_F(DownloadEngineTest, AnExistingTargetGetsTheFirstFreeNumberedName) {
  const std::string bytes = Pattern(1000);
  server_.ServeFile("/s.mp3", bytes);
  WriteFile(dir_ / "s.mp3", "mine");
  WriteFile(dir_ / "s(1).mp3", "mine too");
  TaskResult result = Fetch(Param("/s.mp3", "s.mp3"));
  ASSERT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
  EXPECT_EQ(result.finalPath, (dir_ / "s(2).mp3").string());
  EXPECT_TRUE(ReadFile(dir_ / "s(2).mp3") == bytes);
  EXPECT_EQ(ReadFile(dir_ / "s.mp3"), "mine");
  EXPECT_EQ(ReadFile(dir_ / "s(1).mp3"), "mine too");
}

// The callback sets the new path on the task before answering kPathChanged; the song is saved
// there and the existing file is not touched.
TEST_F(DownloadEngineTest, TheCallbackMayChooseAnotherPath) {
  const std::string bytes = Pattern(1000);
  server_.ServeFile("/s.mp3", bytes);
  WriteFile(dir_ / "s.mp3", "mine");
  recorder_.answer = kPathChanged;
  recorder_.newPath = (dir_ / "other.mp3").string();
  TaskResult result = Fetch(Param("/s.mp3", "s.mp3"));
  ASSERT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
  EXPECT_TRUE(ReadFile(dir_ / "other.mp3") == bytes);
  EXPECT_EQ(ReadFile(dir_ / "s.mp3"), "mine");
}

// A server that sends slowly, so that a task can be caught in the middle.
void ServeSlowly(LoopbackServer& server, const std::string& path, const std::string& bytes) {
  // One 64 KiB piece every 20 ms is about 3.2 MB/s, so an 8 MiB file takes seconds and a test can
  // act while it is still running.
  server.ServeFile(path, bytes, {.delayMs = 20, .bytesPerPiece = 64 * 1024});
}

// Polls every 5 ms, at most 1000 times (about five seconds), and reports whether `atLeast` bytes
// were reached.
bool WaitForBytes(Download* download, std::int64_t atLeast) {
  for (int i = 0; i < 1000 && GetDoneLength(download) < atLeast; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return GetDoneLength(download) >= atLeast;
}

// A separate engine and recorder so destruction happens mid-transfer inside the test; it must
// return within two seconds, report the task's end exactly once, and keep the ".part" file and its
// record without producing the final file.
TEST_F(DownloadEngineTest, DestroyingStopsATransferAndKeepsThePartFile) {
  ServeSlowly(server_, "/slow", Pattern(8 * 1024 * 1024));
  Recorder recorder;
  TaskParam param = Param("/slow", "slow.mp3", 3);
  param.stateCallback = recorder.Callback();
  Download* download = CreateDownload();
  ASSERT_TRUE(AddTask(download, param));
  ASSERT_TRUE(WaitForBytes(download, 300 * 1024));
  auto before = std::chrono::steady_clock::now();
  DestroyDownload(download);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  std::vector<int> states = recorder.States();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), kStateTaskOver);
  EXPECT_EQ(recorder.Count(kStateTaskOver), 1);
  EXPECT_FALSE(fs::exists(dir_ / "slow.mp3"));
  EXPECT_TRUE(fs::exists(dir_ / "slow.mp3.part"));
  EXPECT_TRUE(fs::exists(dir_ / "slow.mp3.part.ctl"));
}

// After a stop at 1 MiB the same parameters are fetched again; the first request of the second
// task (index firstRequests) must be a range whose start, parsed after the six characters of
// "bytes=", is above 0.
TEST_F(DownloadEngineTest, AStoppedTaskIsResumedWithRangesByALaterOne) {
  const std::string bytes = Pattern(8 * 1024 * 1024);
  ServeSlowly(server_, "/slow", bytes);
  TaskParam param = Param("/slow", "slow.mp3", 3);
  ASSERT_TRUE(AddTask(download_, param));
  ASSERT_TRUE(WaitForBytes(download_, 1024 * 1024));
  StopTask(download_);
  EXPECT_EQ(GetTaskResult(download_).outcome, TaskOutcome::kStopped);
  EXPECT_FALSE(IsBusy(download_));
  const std::size_t firstRequests = server_.Requests().size();

  server_.ServeFile("/slow", bytes);  // fast now
  TaskResult result = Fetch(param);
  ASSERT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
  EXPECT_TRUE(ReadFile(dir_ / "slow.mp3") == bytes);
  EXPECT_EQ(Files(), std::vector<std::string>{"slow.mp3"});
  std::vector<std::string> ranges = RangesAsked("/slow");
  ASSERT_GT(ranges.size(), firstRequests);
  const std::string& resumed = ranges[firstRequests];
  ASSERT_EQ(resumed.rfind("bytes=", 0), 0u) << resumed;
  EXPECT_GT(std::stoll(resumed.substr(6)), 0) << resumed;
}

// Gathered bytes (a write block larger than the song: nothing would reach the file before its
// end) are written when the task is stopped or fails, and the record beside the ".part" file
// counts exactly those: the next task asks for the first byte missing and the song comes out whole.
TEST_F(DownloadEngineTest, GatheredBytesAreWrittenWhenATaskEndsEarlyAndTheResumeIsExact) {
  // A 64 MiB write block is larger than the 4 MiB song. The failed case uses kNoRetry so the drop
  // at breakAt ends the task: kept is 1572869 bytes, and the resume must ask from 1572869 − 65536
  // = 1507333 to 4194303.
  const std::string bytes = Pattern(4 * 1024 * 1024);
  const std::size_t breakAt = 1536 * 1024 + 5;
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "failed");
    const std::string path = stop ? "/stopped" : "/failed";
    const std::string name = stop ? "stopped.mp3" : "failed.mp3";
    if (stop) {
      ServeSlowly(server_, path, bytes);
    } else {
      server_.ServeFile(path, bytes, {.closeOnceAfter = breakAt});
      SetNetworkOptions(0, 20, kNoRetry);
    }
    TaskParam param = Param(path, name, 1);
    param.writeBlock = 64 << 20;
    ASSERT_TRUE(AddTask(download_, param));
    if (stop) {
      ASSERT_TRUE(WaitForBytes(download_, 1024 * 1024));
      StopTask(download_);
    } else {
      ASSERT_TRUE(WaitTask(download_, 60000));
    }
    const TaskResult ended = GetTaskResult(download_);
    EXPECT_EQ(ended.outcome, stop ? TaskOutcome::kStopped : TaskOutcome::kFailed);
    const std::string kept = ReadFile(dir_ / (name + ".part"));
    // More than the first piece, which its own end wrote.
    EXPECT_GE(kept.size(), 1024u * 1024u);
    if (!stop) {
      EXPECT_EQ(kept.size(), breakAt);
    }
    EXPECT_EQ(static_cast<std::int64_t>(kept.size()), ended.done);
    EXPECT_TRUE(kept == bytes.substr(0, kept.size()));

    // Retries and a fast server are restored before the resume, so the second task finishes the
    // song.
    SetNetworkOptions(0, 20, 3);
    server_.ServeFile(path, bytes);
    const std::size_t before = RangesAsked(path).size();
    ASSERT_EQ(Fetch(param).outcome, TaskOutcome::kSaved);
    const std::vector<std::string> ranges = RangesAsked(path);
    ASSERT_GT(ranges.size(), before);
    // From a little before the kept end: those bytes confirm the kept ones are of this file.
    EXPECT_EQ(ranges[before], "bytes=" + std::to_string(kept.size() - 64 * 1024) + "-" +
                                  std::to_string(bytes.size() - 1));
    EXPECT_TRUE(ReadFile(dir_ / name) == bytes);
  }
}

// 200 KiB of 'x' with no record beside it: the engine asks from byte 0 and the result has only the
// server's 100 KiB.
TEST_F(DownloadEngineTest, APartFileWithoutControlFileIsReplaced) {
  const std::string bytes = Pattern(100 * 1024);
  server_.ServeFile("/p", bytes);
  WriteFile(dir_ / "p.mp3.part", std::string(200 * 1024, 'x'));
  TaskResult result = Fetch(Param("/p", "p.mp3"));
  ASSERT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
  EXPECT_TRUE(ReadFile(dir_ / "p.mp3") == bytes);
  EXPECT_EQ(RangesAsked("/p"), std::vector<std::string>{"bytes=0-"});
}

// The stopped task leaves a record for a 4 MiB file; the server now has a 3 MiB + 1 file whose
// first byte differs, and the saved file must be the new one.
TEST_F(DownloadEngineTest, AChangedFileIsFetchedAgainFromTheStart) {
  const std::string old = Pattern(4 * 1024 * 1024);
  ServeSlowly(server_, "/c", old);
  TaskParam param = Param("/c", "c.bin", 2);
  ASSERT_TRUE(AddTask(download_, param));
  ASSERT_TRUE(WaitForBytes(download_, 512 * 1024));
  StopTask(download_);
  ASSERT_TRUE(fs::exists(dir_ / "c.bin.part.ctl"));

  std::string changed = Pattern(3 * 1024 * 1024 + 1);
  changed[0] = 'z';
  server_.ServeFile("/c", changed);
  TaskResult result = Fetch(param);
  ASSERT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
  EXPECT_TRUE(ReadFile(dir_ / "c.bin") == changed);
}

// Whatever size the file has on the server now, a record of another size is never trusted: the
// song starts again from 0 and ends with the server's bytes, on this run already.
TEST_F(DownloadEngineTest, ARecordOfAnotherSizeStartsTheFileAgain) {
  // Sizes below and above the recorded 4 MiB, from 100 bytes to 9 MiB. The folder is emptied each
  // round so only this round's record exists, and the first byte is changed so even a shared
  // prefix would not match the old bytes.
  const std::string old = Pattern(4 * 1024 * 1024);
  for (const std::size_t size : {std::size_t{100}, std::size_t{1536 * 1024},
                                 std::size_t{3 * 1024 * 1024 + 1}, std::size_t{9 * 1024 * 1024}}) {
    SCOPED_TRACE(size);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ServeSlowly(server_, "/s", old);
    TaskParam param = Param("/s", "s.bin", 3);
    ASSERT_TRUE(AddTask(download_, param));
    // The record is written about once a second while the parts fill.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(dir_ / "s.bin.part.ctl") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    StopTask(download_);
    ASSERT_TRUE(fs::exists(dir_ / "s.bin.part.ctl"));

    std::string now = Pattern(size);
    now[0] = 'n';
    server_.ServeFile("/s", now);
    TaskResult result = Fetch(param);
    ASSERT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
    EXPECT_TRUE(ReadFile(dir_ / "s.bin") == now);
  }
}

// The server in the inner scope is destroyed at once, leaving its port with no listener.
TEST_F(DownloadEngineTest, AnUnreachableServerFailsAfterTheRetries) {
  int port = 0;
  {
    LoopbackServer closed;  // a port nobody listens on any more
    port = closed.port();
  }
  TaskParam param = Param("/x", "x.bin");
  param.url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  TaskResult result = Fetch(param);
  EXPECT_EQ(result.outcome, TaskOutcome::kFailed);
  EXPECT_EQ(result.error, TaskError::kConnect);
  EXPECT_FALSE(result.detail.empty());
  // Three retries: four attempts, each a start and a failure.
  EXPECT_EQ(recorder_.States(), (std::vector<int>{5, 9, 5, 9, 5, 9, 5, 9, 4}));
  EXPECT_TRUE(Files().empty());
}

// Unsupported schemes and malformed addresses are refused at AddTask with no report and the engine
// stays idle; a second task added while the paced one runs is refused too, and its callback is
// never called.
TEST_F(DownloadEngineTest, RefusedTasksReportNothing) {
  server_.ServeFile("/slow", Pattern(4 * 1024 * 1024), {.delayMs = 50, .bytesPerPiece = 16384});
  for (const char* url : {"mms://host/a.wma", "rtsp://host/a", "http://", "http:///path", "",
                          "host/a.mp3", "file:///etc/passwd"}) {
    TaskParam param = Param("/a", "a.mp3");
    param.url = url;
    EXPECT_FALSE(AddTask(download_, param)) << url;
  }
  EXPECT_TRUE(recorder_.Reports().empty());
  EXPECT_FALSE(IsBusy(download_));

  Recorder other;
  TaskParam running = Param("/slow", "slow.bin");
  ASSERT_TRUE(AddTask(download_, running));
  TaskParam second = Param("/slow", "second.bin");
  second.stateCallback = other.Callback();
  EXPECT_TRUE(IsBusy(download_));
  EXPECT_FALSE(AddTask(download_, second));
  StopTask(download_);
  EXPECT_TRUE(other.Reports().empty());
}

// The Referer is the request's folder: "/dir/song.mp3?x=1" gives the server's URL for "/dir",
// without the file name or query.
TEST_F(DownloadEngineTest, RequestsCarryTheClientsHeadersAndAReferer) {
  server_.ServeFile("/dir/song.mp3", Pattern(100));
  Fetch(Param("/dir/song.mp3?x=1", "h.mp3"));
  ASSERT_FALSE(server_.Requests().empty());
  const testing::RecordedRequest request = server_.Requests().front();
  EXPECT_EQ(request.Header("User-Agent"),
            "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)");
  EXPECT_EQ(request.Header("Accept-Language"), "zh-cn");
  EXPECT_EQ(request.Header("Referer"), server_.Url("/dir"));
}

// A kept-alive connection serves the next task, also after a large file whose rest came over it.
TEST_F(DownloadEngineTest, ConnectionsAreReusedAcrossTasks) {
  // Each size fetches three files in turn over one engine and must use one connection in all; the
  // engine is destroyed and recreated so its kept-alive connection closes before this iteration's
  // server leaves scope.
  const struct {
    std::size_t size;
    std::size_t connections;
  } cases[] = {{1024 * 1024, 1}, {2 * 1024 * 1024 + 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    LoopbackServer server;
    const std::string bytes = Pattern(c.size);
    for (int i = 0; i < 3; ++i) server.ServeFile("/f" + std::to_string(i), bytes);
    for (int i = 0; i < 3; ++i) {
      TaskParam param =
          Param("/f" + std::to_string(i), std::to_string(c.size) + "-" + std::to_string(i));
      param.url = server.Url("/f" + std::to_string(i));
      TaskResult result = Fetch(param);
      ASSERT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
      EXPECT_TRUE(ReadFile(param.localPath) == bytes);
    }
    EXPECT_EQ(server.ConnectionCount(), c.connections);
    // Its kept-alive connection ends before the server does.
    DestroyDownload(download_);
    download_ = CreateDownload();
  }
}

// A large body meets a server that stops sending, and a disk that fills up. Each fails with its
// own reason and keeps exactly the bytes it counts.
TEST_F(DownloadEngineTest, ALargeBodyStallsAndFillsTheDiskWithItsOwnReason) {
  // kNoRetry makes each failure final, so the result shows the first cause. The canned answer
  // promises the full Content-Length but its first piece holds only `sent` bytes; with a 1000 ms
  // receive timeout the task fails in under five seconds and keeps exactly `sent` bytes.
  SetNetworkOptions(0, 20, kNoRetry);
  const std::string bytes = Pattern(4 * 1024 * 1024);
  {
    SCOPED_TRACE("stall");
    const std::size_t sent = 1536 * 1024;
    testing::OneAnswerServer server(
        {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" +
             bytes.substr(0, sent),
         bytes.substr(sent)},
        3000);
    TaskParam param = Param("/stall", "stall.mp3");
    param.url = server.Url("/stall");
    param.receiveTimeout = 1000;
    param.sendTimeout = 1000;
    const auto before = std::chrono::steady_clock::now();
    const TaskResult result = Fetch(param);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(result.outcome, TaskOutcome::kFailed);
    EXPECT_EQ(result.error, TaskError::kTransfer);
    EXPECT_EQ(std::string(result.detail), "no data for 1000 ms");
    const std::string kept = ReadFile(dir_ / "stall.mp3.part");
    EXPECT_EQ(kept.size(), sent);
    EXPECT_EQ(result.done, static_cast<std::int64_t>(sent));
    EXPECT_TRUE(kept == bytes.substr(0, kept.size()));
  }
  {
    SCOPED_TRACE("disk full");
    // A 2 MiB filesystem cannot hold the 4 MiB song; where mounting is impossible the rest is
    // skipped after the stall part has already run. The ".part" file holds at least the counted
    // bytes, and those match the server's.
    testing::TmpfsMount disk(dir_ / "small", "size=2m");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    server_.ServeFile("/full", bytes);
    const TaskResult result = Fetch(Param("/full", "small/full.mp3"));
    EXPECT_EQ(result.outcome, TaskOutcome::kFailed);
    EXPECT_EQ(result.error, TaskError::kFile);
    EXPECT_EQ(std::string(result.detail), "cannot write the part file: No space left on device");
    EXPECT_FALSE(fs::exists(dir_ / "small" / "full.mp3"));
    const std::string kept = ReadFile(dir_ / "small" / "full.mp3.part");
    EXPECT_GE(kept.size(), static_cast<std::size_t>(result.done));
    EXPECT_TRUE(kept.substr(0, result.done) == bytes.substr(0, result.done));
  }
}

// The first task's callback adds the second through the Download pointer it is given, from its
// task-end report; `added` is atomic since it is set on the engine's thread, and the wait allows
// about 2.5 seconds.
TEST_F(DownloadEngineTest, TheNextTaskMayBeAddedFromTheLastReport) {
  server_.ServeFile("/one", Pattern(1000));
  server_.ServeFile("/two", Pattern(2000));
  std::atomic<bool> added{false};
  TaskParam second = Param("/two", "two.bin");
  TaskParam first = Param("/one", "one.bin");
  first.stateCallback = [&](int state, int, std::int64_t, std::int64_t, Download* task) {
    if (state == kStateTaskOver) added = AddTask(task, second);
    return 0;
  };
  ASSERT_TRUE(AddTask(download_, first));
  for (int i = 0; i < 500 && !added; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(added);
  ASSERT_TRUE(WaitTask(download_, 30000));
  EXPECT_EQ(GetTaskResult(download_).outcome, TaskOutcome::kSaved);
  EXPECT_EQ(fs::file_size(dir_ / "two.bin"), 2000u);
}

// A task that never completes its file never reaches the hook.
TEST_F(DownloadEngineTest, ATaskWithoutItsFileNeverReachesTheHook) {
  // A 404 ends the task before any file is complete, so the rename hook must never be called.
  server_.ServeFile("/missing.mp3", "", {.status = 404});
  bool called = false;
  TaskParam param = Param("/missing.mp3", "missing.mp3");
  param.beforeRename = [&called](int&, const std::string&, Text&) {
    called = true;
    return FinishAnswer::kRename;
  };
  EXPECT_EQ(Fetch(param).outcome, TaskOutcome::kFailed);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace gedan

namespace gedan {
namespace {

// What a song's address answers, in turn: status, Content-Type and body ("" with `audio` set: the
// song's bytes).
struct Answer {
  // `audio` takes precedence over `body`: when set, the handler sends the song's bytes whatever
  // `body` holds.
  int status;
  std::string contentType;
  std::string body;
  bool audio = false;
};

// `saved` tells whether the sequence of answers should end in a saved song or in the web-page
// failure.
struct SongAnswerCase {
  const char* name;
  std::vector<Answer> answers;
  bool saved;
};

void PrintTo(const SongAnswerCase& c, std::ostream* out) {
  *out << c.name;
}

class SongAnswers : public DownloadEngineTest,
                    public ::testing::WithParamInterface<SongAnswerCase> {};

// A web page is never saved as a song, whatever its status line says; a busy server is asked
// again, as after a broken connection.
TEST_P(SongAnswers, OnlyAudioIsSavedAndABusyServerIsAskedAgain) {
  // `asked` counts requests and picks the answer; past the list the last answer repeats. It is
  // atomic since the handler may run on server threads. A saved case must use exactly as many
  // requests as there are answers.
  const std::string audio = Pattern(40 * 1024);
  const std::vector<Answer> answers = GetParam().answers;
  std::atomic<std::size_t> asked{0};
  server_.Handle("/song.mp3", [&](const httplib::Request&, httplib::Response& response) {
    const Answer& answer = answers[std::min(asked++, answers.size() - 1)];
    response.status = answer.status;
    response.set_content(answer.audio ? audio : answer.body, answer.contentType);
  });
  TaskParam param = Param("/song.mp3", "song.mp3");
  param.audioOnly = true;
  const TaskResult result = Fetch(param);
  if (GetParam().saved) {
    ASSERT_EQ(result.outcome, TaskOutcome::kSaved) << result.detail;
    EXPECT_TRUE(ReadFile(dir_ / "song.mp3") == audio);
    EXPECT_EQ(asked.load(), answers.size());
  } else {
    EXPECT_EQ(result.outcome, TaskOutcome::kFailed);
    EXPECT_EQ(result.detail, std::string(kWebPageNotAudio));
    EXPECT_TRUE(Files().empty());
  }
}

// Leading line break and spaces before the doctype, so the page is recognised even when the markup
// does not start the body.
const std::string kPage = "\r\n  <!DOCTYPE html>\n<html><body>song not found</body></html>";

// Cases: an empty audio body, audio bytes labelled text/html, HTML under an audio type, an HTML
// tag under a binary type, and busy statuses (429, 502, 503, 504) before a real audio answer.
INSTANTIATE_TEST_SUITE_P(
    Engine, SongAnswers,
    ::testing::Values(
        SongAnswerCase{"empty", {{200, "audio/mpeg", ""}}, false},
        SongAnswerCase{"text_html", {{200, "text/html; charset=utf-8", "", true}}, false},
        SongAnswerCase{"html_body", {{200, "audio/mpeg", kPage}}, false},
        SongAnswerCase{
            "html_tag_body", {{200, "application/octet-stream", "<HTML lang=zh>"}}, false},
        SongAnswerCase{
            "503_then_audio", {{503, "text/plain", "busy"}, {200, "audio/mpeg", "", true}}, true},
        SongAnswerCase{"429_502_504_then_audio",
                       {{429, "text/plain", "slow down"},
                        {502, "text/html", kPage},
                        {504, "text/plain", ""},
                        {200, "audio/flac", "", true}},
                       true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// With kNoRetry a 503 is asked for once; with three retries it is asked four more times, 1 + 4 in
// all, while a 410 is never retried.
TEST_F(DownloadEngineTest, NoRetryMeansOneRequestAndOtherErrorsFailAtOnce) {
  server_.ServeFile("/busy.mp3", "", {.status = 503});
  server_.ServeFile("/gone.mp3", "", {.status = 410});
  SetNetworkOptions(0, 20, kNoRetry);
  TaskResult result = Fetch(Param("/busy.mp3", "busy.mp3"));
  EXPECT_EQ(result.outcome, TaskOutcome::kFailed);
  EXPECT_EQ(result.httpStatus, 503);
  EXPECT_EQ(RangesAsked("/busy.mp3").size(), 1u);

  SetNetworkOptions(0, 20, 3);
  result = Fetch(Param("/busy.mp3", "busy.mp3"));
  EXPECT_EQ(RangesAsked("/busy.mp3").size(), 1u + 4u);
  result = Fetch(Param("/gone.mp3", "gone.mp3"));
  EXPECT_EQ(result.httpStatus, 410);
  EXPECT_EQ(RangesAsked("/gone.mp3").size(), 1u);
}

// Files planted under the names the engine writes: nothing is written through them, and the song
// fails with its reason.
TEST_F(DownloadEngineTest, NothingIsWrittenThroughPlantedFiles) {
  // Each case plants something under a name the engine writes. The task must fail as a file error
  // with the expected reason, the file outside must still read "precious", and no regular file may
  // appear at the target.
  const std::string bytes = Pattern(30 * 1024);
  server_.ServeFile("/s.mp3", bytes);
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  WriteFile(outside / "victim", "precious");
  struct Case {
    const char* name;
    std::function<void(const fs::path& target)> plant;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"symlinked part",
       [&](const fs::path& t) { fs::create_symlink(outside / "victim", t.string() + ".part"); },
       "is a symbolic link"},
      {"hard-linked part",
       [&](const fs::path& t) {
         // A resumable record beside it, so that the file would be written in place.
         fs::create_hard_link(outside / "victim", t.string() + ".part");
         // A record that matches the served size, so the hard-linked ".part" file would otherwise
         // be resumed and written in place.
         WriteFile(t.string() + ".part.ctl",
                   "gedan-parts 1\ntotal 30720\nvalidator \"\"\npart 0 8 30720\nend\n");
       },
       "has other names"},
      {"folder at the target", [&](const fs::path& t) { fs::create_directories(t); },
       "is not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir_ / (std::string(c.name) + ".mp3");
    c.plant(target);
    const TaskResult result = Fetch(Param("/s.mp3", target.filename().string()));
    EXPECT_EQ(result.outcome, TaskOutcome::kFailed);
    EXPECT_EQ(result.error, TaskError::kFile);
    EXPECT_NE(result.detail.find(c.reason), std::string::npos) << result.detail;
    EXPECT_EQ(ReadFile(outside / "victim"), "precious");
    EXPECT_FALSE(fs::is_regular_file(target));
  }
  // A symlinked record is removed, never followed.
  fs::create_symlink(outside / "victim", dir_ / "ok.mp3.part.ctl");
  // The symlinked record is removed, not followed, and the fetch saves the song normally.
  ASSERT_EQ(Fetch(Param("/s.mp3", "ok.mp3")).outcome, TaskOutcome::kSaved);
  EXPECT_EQ(ReadFile(outside / "victim"), "precious");
  EXPECT_TRUE(ReadFile(dir_ / "ok.mp3") == bytes);
}

}  // namespace
}  // namespace gedan
