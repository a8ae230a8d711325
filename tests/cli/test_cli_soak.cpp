// gedan-cli download driven through a misbehaving service (support/fault_service.h): resets,
// stalls, wrong ranges, error answers, bodies of the wrong length, redirect loops and play-info
// answers that are slow, garbage or point at an address that refuses once. Every song must end
// saved with its exact bytes or reported failed; a second run without faults saves the rest and
// leaves nothing but the songs' files.
//
// The short mixes run with every test run; the long ones carry the ctest label "soak":
//   ctest --test-dir build/test -L soak

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/environment.h"
#include "support/fault_service.h"
#include "support/files.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ChildResult;
using testing::FaultMix;
using testing::FaultService;
using testing::FilesIn;
using testing::ReadFile;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct SoakCase {
  const char* name;
  int songs;
  int jobs;
  std::uint64_t seed;
  int stallMs;       // 0: no stalls (the program's time-out is 10 s)
  int limitSeconds;  // per run; a run still going then is killed and fails the test
};

void PrintTo(const SoakCase& c, std::ostream* out) {
  *out << c.name;
}

struct RunOutcome {
  ChildResult child;
  double seconds = 0;
};

class Soak : public ::testing::TestWithParam<SoakCase> {
 protected:
  RunOutcome Run(const FaultService& service, int jobs, int limitSeconds) {
    const auto started = std::chrono::steady_clock::now();
    ChildProcess child(GEDAN_CLI_PATH,
                       {"download", service.ShareUrl(), "-d", dir_.string(), "-j",
                        std::to_string(jobs), "--retries", "2", "--retry-wait", "20"});
    RunOutcome outcome;
    outcome.child = child.Wait(limitSeconds * 1000);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(outcome.seconds, limitSeconds) << "the run did not end in time and was killed";
    return outcome;
  }

  testing::TempDirectory temp_{"gedan-soak"};
  const fs::path dir_ = temp_.path() / "songs";
  testing::ScopedEnvironment environment_;
};

TEST_P(Soak, EverySongIsSavedWholeOrReportedFailedAndASecondRunSavesTheRest) {
  const SoakCase& c = GetParam();
  FaultService service({.seed = c.seed, .mix = FaultMix::Rough(c.stallMs)});
  std::uint64_t state = c.seed;
  std::int64_t totalBytes = 0;
  for (int k = 0; k < c.songs; ++k) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const std::size_t draw = static_cast<std::size_t>(state >> 33);
    // Tiny, one-connection and several-connection songs (the program's block is 256 KiB), and
    // songs past the first request's bounded piece.
    const std::size_t size = k % 5 == 0   ? 1 + draw % 4096
                             : k % 5 < 3  ? 20000 + draw % 240000
                             : k % 5 == 3 ? 300000 + draw % 900000
                                          : 2200000 + draw % 2000000;
    service.AddSong((k % 3 == 0 ? "歌手 - 第" : "song ") + std::to_string(k), size);
    totalBytes += static_cast<std::int64_t>(size);
  }
  environment_.Set("GEDAN_SERVICE_ORIGIN", service.Origin());

  const RunOutcome first = Run(service, c.jobs, c.limitSeconds);
  const std::string& err = first.child.err;
  int saved = 0;
  int failed = 0;
  std::int64_t lost = 0;
  for (int k = 0; k < c.songs; ++k) {
    const std::string label = "[" + std::to_string(k) + "] " + service.Name(k) + ": ";
    const bool reportedSaved = Contains(err, label + "saved (");
    const bool reportedFailed = Contains(err, label + "FAILED: ");
    const fs::path file = dir_ / (service.Name(k) + ".mp3");
    EXPECT_NE(reportedSaved, reportedFailed) << label << "needs exactly one outcome\n" << err;
    if (reportedSaved) {
      ++saved;
      if (ReadFile(file) != service.Audio(k)) {
        ADD_FAILURE() << label << "saved with other bytes than the service's";
        lost += static_cast<std::int64_t>(service.Audio(k).size());
      }
    } else {
      if (reportedFailed) ++failed;
      if (!reportedFailed) lost += static_cast<std::int64_t>(service.Audio(k).size());
      EXPECT_FALSE(fs::exists(file)) << label << "failed, yet a file has its name";
    }
  }
  // Nothing else: the songs' files, and the ".part" and control files of failed songs.
  for (const std::string& name : FilesIn(dir_)) {
    const bool part =
        name.size() > 5 && (name.ends_with(".mp3.part") || name.ends_with(".mp3.part.ctl"));
    bool song = false;
    for (int k = 0; k < c.songs && !song; ++k) song = name == service.Name(k) + ".mp3";
    EXPECT_TRUE(part || song) << "unexpected file " << name;
  }
  EXPECT_EQ(first.child.exitCode, failed > 0 ? 1 : 0) << err;
  EXPECT_TRUE(Contains(err, std::to_string(saved) + " done, " + std::to_string(failed) + " failed"))
      << err;
  EXPECT_EQ(lost, 0);
  EXPECT_GT(service.InjectedTotal(), 0);

  // Faults off: the second run saves exactly what the first could not and leaves only the songs.
  const int injected = service.InjectedTotal();
  const std::string counts = service.CountText();
  service.SetMix(FaultMix::None());
  const RunOutcome second = Run(service, c.jobs, c.limitSeconds);
  EXPECT_EQ(second.child.exitCode, 0) << second.child.err;
  const std::string present =
      saved > 0 ? " (" + std::to_string(saved) + " already present)" : std::string();
  EXPECT_TRUE(
      Contains(second.child.err, std::to_string(failed + saved) + " done" + present + ", 0 failed"))
      << second.child.err;
  std::set<std::string> expected;
  for (int k = 0; k < c.songs; ++k) {
    expected.insert(service.Name(k) + ".mp3");
    EXPECT_EQ(ReadFile(dir_ / (service.Name(k) + ".mp3")), service.Audio(k)) << k;
  }
  EXPECT_EQ(FilesIn(dir_), expected);

  std::cout << "[soak] " << c.name << ": " << c.songs << " songs (" << totalBytes << " bytes), -j "
            << c.jobs << ", seed " << c.seed << "\n"
            << "[soak]   faults injected " << injected << ": " << counts << "\n"
            << "[soak]   first run: saved " << saved << ", failed " << failed << ", exit "
            << first.child.exitCode << ", " << first.seconds << " s\n"
            << "[soak]   second run: saved " << failed << ", present " << saved << ", exit "
            << second.child.exitCode << ", " << second.seconds << " s\n"
            << "[soak]   bytes lost: " << lost << "\n";
  // Why songs failed, counted by reason.
  std::map<std::string, int> reasons;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(": FAILED: ");
    if (at != std::string::npos) ++reasons[line.substr(at + 10)];
  }
  for (const auto& [reason, count] : reasons)
    std::cout << "[soak]   failed " << count << "x: " << reason << "\n";
}

std::string CaseName(const ::testing::TestParamInfo<SoakCase>& info) {
  return info.param.name;
}

// Seconds under the sanitizers on two cores.
INSTANTIATE_TEST_SUITE_P(Short, Soak,
                         ::testing::Values(SoakCase{"OneJob", 40, 1, 11, 0, 120},
                                           SoakCase{"FourJobs", 40, 4, 12, 0, 120}),
                         CaseName);

// Minutes: stalls past the program's 10-second time-out included.
INSTANTIATE_TEST_SUITE_P(Full, Soak,
                         ::testing::Values(SoakCase{"OneJob", 300, 1, 21, 10500, 1800},
                                           SoakCase{"FourJobs", 300, 4, 22, 10500, 1200}),
                         CaseName);

}  // namespace
}  // namespace gedan
