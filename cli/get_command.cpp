#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "cli/commands.h"
#include "cli/failure_text.h"
#include "cli/job_runner.h"
#include "cli/messages.h"
#include "cli/network_options.h"
#include "cli/options.h"
#include "cli/progress_line.h"
#include "cli/rate.h"
#include "cli/request_lines.h"
#include "cli/stop_signals.h"
#include "cli/terminal_text.h"
#include "cli/units.h"
#include "engine/download_engine.h"
#include "text/encoding.h"

namespace gedan::cli {
namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr std::string_view kWho = "gedan-cli";

struct GetOptions {
  std::string url;
  std::string file;
  int connections = 1;
  int retries = 5;
  int retryWaitMs = 2000;
  int lowestSpeed = kDefaultLowestSpeed;
  std::int64_t limitRate = 0;  // bytes per second, 0: none
  bool quiet = false;          // no progress, only the outcome
  NetworkSettings network;
};

// An empty text when the arguments are fine, else the complaint. Read like every other command's.
std::string ParseGet(const Arguments& args, GetOptions* options) {
  OptionReader reader(args);
  while (reader.Next()) {
    bool ok = true;
    if (reader.Is("-o", "--output")) {
      ok = reader.Value(options->file);
    } else if (reader.Is("-x", "--connections")) {
      ok = reader.Number(options->connections, 1, 16);
    } else if (reader.Is(nullptr, "--retries")) {
      ok = reader.Number(options->retries, 0, 100000);
    } else if (reader.Is(nullptr, "--lowest-speed")) {
      ok = reader.Number(options->lowestSpeed, 0, 1 << 30);
    } else if (reader.Is(nullptr, "--retry-wait")) {
      ok = reader.Number(options->retryWaitMs, 1, 3600000);
    } else if (reader.Is(nullptr, "--limit-rate")) {
      ok = reader.Rate(options->limitRate);
    } else if (reader.Is("-q", "--quiet")) {
      options->quiet = true;
    } else if (ReadNetworkOption(reader, options->network, ok)) {
      // --proxy, --no-proxy or --cacert
    } else if (reader.IsPlain() && options->url.empty()) {
      options->url = reader.current();
    } else if (reader.IsPlain()) {
      return _("get takes one URL");
    } else {
      return reader.Unknown();
    }
    if (!ok) return reader.error();
  }
  if (options->url.empty()) return _("get needs a URL");
  if (options->file.empty()) return _("get needs -o FILE");
  return UseNetworkSettings(options->network);
}

}  // namespace

int RunGet(const Arguments& args, std::ostream& out, std::ostream& err) {
  (void)out;
  GetOptions options;
  if (std::string complaint = ParseGet(args, &options); !complaint.empty()) {
    Say(err, kWho, Fill(_("{1} (see gedan-cli get --help)"), {complaint}));
    return kExitUsage;
  }
  SetNetworkOptions(kTerminalBlockBytes, options.retryWaitMs,
                    options.retries == 0 ? kNoRetry : options.retries);
  TaskParam param;
  param.url = Utf8ToAnsi(options.url);
  param.localPath = Utf8ToAnsi(options.file);
  param.connections = options.connections;
  param.lowestSpeed = options.lowestSpeed;
  if (options.limitRate > 0) {
    // The engine splits the limit among the task's connections.
    param.speedLimit = RateShare(options.limitRate, 1);
    const int connectionRate = RateShare(options.limitRate, options.connections);
    param.lowestSpeed = LowestSpeedUnder(param.lowestSpeed, connectionRate);
    param.receiveBlock = ReceiveBlockUnder(kTerminalBlockBytes, connectionRate);
  }
  param.connectTimeout = kConnectTimeoutMs;
  // An existing file is kept: the download is given up and says so.
  param.stateCallback = [](int state, int, std::int64_t, std::int64_t, Download*) {
    return state == kStateTargetExists ? kGiveUp : 0;
  };
  // The bytes a former run left, which the average speed at the end does not count.
  std::error_code noPart;
  const std::string partPath = options.file + std::string(kPartSuffix);
  const auto resumed = std::filesystem::file_size(partPath, noPart);
  const auto started = std::chrono::steady_clock::now();
  // Noted from here on, so that a signal while the task starts still stops it in order.
  StopSignals signals;
  Download* download = CreateDownload();
  if (!AddTask(download, param)) {
    DestroyDownload(download);
    Say(err, kWho,
        Fill(_("cannot download {1}: not an http, https or ftp URL with a host"), {options.url}));
    return kExitUsage;
  }
  // Request lines (-v) come between the progress line's redraws, which would write over them.
  ProgressLine line(err, isatty(STDERR_FILENO) == 1 && !RequestLinesShown());
  while (!WaitTask(download, 200)) {
    if (StopSignalNoted() != 0) {
      // Ends the connections and writes the ".part" file's record, so that the next run resumes.
      StopTask(download);
      break;
    }
    if (!options.quiet) line.Show(GetProgress(download));
  }
  const ProgressSnapshot last = GetProgress(download);
  if (!options.quiet) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::int64_t fetched = last.done - (noPart ? 0 : static_cast<std::int64_t>(resumed));
    line.Finish(last, seconds > 0 && fetched > 0
                          ? static_cast<std::int64_t>(static_cast<double>(fetched) / seconds)
                          : 0);
  }
  const TaskResult result = GetTaskResult(download);
  DestroyDownload(download);
  // A task that was saved (or found present) before the signal stopped it is told as such.
  if (const int number = StopSignalNoted(); number != 0 && result.outcome != TaskOutcome::kSaved &&
                                            result.outcome != TaskOutcome::kPresent) {
    // The ".part" file may have its full size from the start: the task's count is what it holds.
    std::error_code gone;
    if (result.done > 0 && std::filesystem::exists(partPath, gone)) {
      Say(err, kWho,
          Fill(_("stopped; {1} kept in {2} for the next run"),
               {FormatBytes(result.done), partPath}));
    } else {
      Say(err, kWho, _("stopped; nothing was kept"));
    }
    return 128 + number;
  }
  switch (result.outcome) {
    case TaskOutcome::kSaved:
      Say(err, kWho,
          Fill(_("saved {1} ({2})"), {AnsiToUtf8(result.finalPath), FormatBytes(result.total)}));
      return kExitOk;
    case TaskOutcome::kPresent:
      Say(err, kWho,
          Fill(_("{1} is already present; nothing downloaded"), {AnsiToUtf8(result.finalPath)}));
      return kExitOk;
    default:
      Say(err, kWho, Fill(_("cannot download {1}: {2}"), {options.url, TaskFailureText(result)}));
      return kExitFailed;
  }
}

}  // namespace gedan::cli
