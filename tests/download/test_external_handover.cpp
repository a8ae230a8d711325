// The external mode hands a song's play URL to a helper program: only web and ftp addresses may
// reach it, whatever the play-info answer says.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "download/download_run.h"
#include "support/environment.h"
#include "support/files.h"
#include "text/encoding.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;

class Reports : public RunSink {
 public:
  void SongEnded(const SongJob& job, const SongReport& report) override {
    std::lock_guard lock(mutex_);
    byRow[job.row] = report;
  }
  std::mutex mutex_;
  std::map<int, SongReport> byRow;
};

std::multiset<std::string> SortedLines(const std::string& text) {
  std::multiset<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.insert(text.substr(start, end - start));
  return lines;
}

TEST(ExternalHandover, OnlyWebAndFtpAddressesReachTheHelper) {
  testing::TempDirectory temp("gedan-external");
  const fs::path bin = temp.path() / "bin";
  fs::create_directories(bin);
  const fs::path log = temp.path() / "handed.txt";
  std::ofstream(bin / "xz.exe") << "#!/bin/sh\nprintf '%s\\n' \"$2\" >> '" << log.string() << "'\n";
  fs::permissions(bin / "xz.exe", fs::perms::owner_all);
  testing::ScopedEnvironment environment;
  environment.Set("PATH", testing::PathWith(bin));

  struct Case {
    const char* url;
    const char* why;  // empty: handed over
  };
  const std::vector<Case> cases = {
      {"file:///etc/shadow", "not an http, https or ftp address"},
      {"-o/some/path", "begins with \"-\""},
      {"--help", "begins with \"-\""},
      {"", "no play URL"},
      {"http://", "not an http, https or ftp address"},
      {"https:///path-without-host", "not an http, https or ftp address"},
      {" http://127.0.0.1/a.mp3", "not an http, https or ftp address"},
      {"javascript:alert(1)", "not an http, https or ftp address"},
      {"HTTP://127.0.0.1/upper.mp3", ""},
      {"ftp://127.0.0.1/b.mp3", ""},
      {"https://127.0.0.1:8443/c.mp3?x=1", ""},
  };
  std::vector<SongJob> jobs;
  std::string expectedLog;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SongJob job;
    job.row = static_cast<int>(k);
    job.name = "song";
    // A path of its own per song, so that the helper's log tells them apart.
    job.path = Utf8ToAnsi((temp.path() / ("s" + std::to_string(k) + ".mp3")).string());
    job.playUrl = cases[k].url;
    // An empty play URL would send the run to a play-info address instead.
    if (job.playUrl.empty()) job.playInfoUrl = "http://127.0.0.1:1/";
    jobs.push_back(job);
    if (*cases[k].why == '\0') expectedLog += std::string(cases[k].url) + "\n";
  }
  Reports reports;
  RunOptions options;
  options.externalMode = true;
  DownloadRun run(nullptr, jobs, options, &reports);
  run.Start();
  ASSERT_TRUE(run.Wait(60000));

  for (std::size_t k = 0; k < cases.size(); ++k) {
    const SongReport& report = reports.byRow.at(static_cast<int>(k));
    if (*cases[k].why == '\0') {
      EXPECT_EQ(report.outcome, SongOutcome::kHandedOver) << cases[k].url;
    } else {
      EXPECT_EQ(report.outcome, SongOutcome::kFailed) << cases[k].url;
      EXPECT_NE(AnsiToUtf8(report.why).find(cases[k].why), std::string::npos)
          << cases[k].url << ": " << AnsiToUtf8(report.why);
    }
  }
  // The helpers run on their own; give them time to write before the log is read.
  std::string handed;
  for (int i = 0; i < 300 && handed.size() < expectedLog.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    handed = testing::ReadFile(log);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Each helper appends on its own, in no fixed order.
  EXPECT_EQ(SortedLines(testing::ReadFile(log)), SortedLines(expectedLog));
}

}  // namespace
}  // namespace gedan
