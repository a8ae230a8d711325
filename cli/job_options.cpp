#include "cli/job_options.h"

#include <cerrno>
#include <filesystem>
#include <ostream>

#include <unistd.h>

#include "cli/commands.h"
#include "cli/failure_text.h"
#include "cli/terminal_text.h"
#include "text/errno_words.h"

namespace gedan::cli {

JobOptions TerminalJobOptions(int connections) {
  JobOptions jobs;
  jobs.session.pacing = false;
  jobs.session.connections = connections;
  jobs.session.retryCount = 5;
  jobs.session.retryIntervalMs = 2000;
  jobs.session.bufferSize = kTerminalBlockBytes;
  jobs.session.receiveBlock = kTerminalBlockBytes;
  return jobs;
}

bool ReadJobOption(OptionReader& reader, JobOptions& jobs, bool& ok) {
  if (reader.Is("-j", "--jobs")) {
    ok = reader.Number(jobs.workers, 1, 32);
  } else if (reader.Is("-x", "--connections")) {
    ok = reader.Number(jobs.session.connections, 1, 16);
  } else if (reader.Is(nullptr, "--retries")) {
    ok = reader.Number(jobs.session.retryCount, 0, 1000000);
  } else if (reader.Is(nullptr, "--retry-wait")) {
    ok = reader.Number(jobs.session.retryIntervalMs, 1, 3600000);
  } else if (reader.Is(nullptr, "--lowest-speed")) {
    ok = reader.Number(jobs.session.lowestSpeed, 0, 1 << 30);
  } else if (reader.Is(nullptr, "--limit-rate")) {
    ok = reader.Rate(jobs.limitRate);
  } else if (reader.Is("-q", "--quiet")) {
    jobs.quiet = true;
  } else {
    return false;
  }
  return true;
}

void SettleRetries(JobOptions& jobs) {
  // The engine reads 0 as its default count; the user's 0 means none.
  if (jobs.session.retryCount == 0) jobs.session.retryCount = kNoRetry;
}

int PrepareDirectory(const std::string& command, const std::string& directory, std::ostream& err) {
  std::error_code problem;
  std::filesystem::create_directories(directory, problem);
  // Asked without throwing: a folder inside one the user may not enter is a message, not a crash.
  std::error_code unknown;
  if (!std::filesystem::is_directory(directory, unknown)) {
    if (!problem) problem = unknown;
    Say(err, "gedan-cli " + command,
        Fill(problem ? _("cannot make the directory {1}: {2}") : _("cannot make the directory {1}"),
             {directory, ReasonText(ErrnoWords(problem.value()))}));
    // A folder the user may not reach is theirs to choose again, as a read-only one is.
    const int code = problem.value();
    return code == EACCES || code == EPERM || code == EROFS ? kExitUsage : kExitFailed;
  }
  if (::access(directory.c_str(), W_OK | X_OK) != 0) {
    Say(err, "gedan-cli " + command, Fill(_("cannot write into the directory {1}"), {directory}));
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace gedan::cli
