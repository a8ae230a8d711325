#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include <unistd.h>

#include "cli/commands.h"
#include "cli/failure_text.h"
#include "cli/job_runner.h"
#include "cli/messages.h"
#include "cli/network_options.h"
#include "cli/options.h"
#include "cli/progress_line.h"
#include "cli/units.h"
#include "engine/download_engine.h"
#include "text/encoding.h"

namespace gedan::cli {
namespace {

// clang-format off
constexpr const char* kGetUsage = N_(
    "gedan-cli get URL -o FILE [-x CONNECTIONS] [--retries N] [--retry-wait MS] [-q] [--proxy URL "
    "| --no-proxy] [--cacert FILE]");
// clang-format on
constexpr int kConnectTimeoutMs = 10000;

struct GetOptions {
  std::string url;
  std::string file;
  int connections = 1;
  int retries = 5;
  int retryWaitMs = 2000;
  bool quiet = false;  // no progress, only the outcome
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
    } else if (reader.Is(nullptr, "--retry-wait")) {
      ok = reader.Number(options->retryWaitMs, 1, 3600000);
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
    err << "gedan-cli: " << complaint << " (" << _(kGetUsage) << ")\n";
    return kExitUsage;
  }
  SetNetworkOptions(kTerminalBlockBytes, options.retryWaitMs,
                    options.retries == 0 ? kNoRetry : options.retries);
  TaskParam param;
  param.url = Utf8ToAnsi(options.url);
  param.localPath = Utf8ToAnsi(options.file);
  param.connections = options.connections;
  param.connectTimeout = kConnectTimeoutMs;
  // An existing file is kept: the download is given up and says so.
  param.stateCallback = [](int state, int, std::int64_t, std::int64_t, Download*) {
    return state == kStateTargetExists ? kGiveUp : 0;
  };
  // The bytes a former run left, which the average speed at the end does not count.
  std::error_code noPart;
  const auto resumed = std::filesystem::file_size(options.file + ".part", noPart);
  const auto started = std::chrono::steady_clock::now();
  Download* download = CreateDownload();
  if (!AddTask(download, param)) {
    DestroyDownload(download);
    err << "gedan-cli: "
        << Fill(_("cannot download {1}: not an http, https or ftp URL with a host"), {options.url})
        << '\n';
    return kExitUsage;
  }
  if (options.quiet) {
    WaitTask(download);
  } else {
    ProgressLine line(err, isatty(STDERR_FILENO) == 1);
    while (!WaitTask(download, 200)) line.Show(GetProgress(download));
    const ProgressSnapshot last = GetProgress(download);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::int64_t fetched = last.done - (noPart ? 0 : static_cast<std::int64_t>(resumed));
    line.Finish(last, seconds > 0 && fetched > 0
                          ? static_cast<std::int64_t>(static_cast<double>(fetched) / seconds)
                          : 0);
  }
  const TaskResult result = GetTaskResult(download);
  DestroyDownload(download);
  switch (result.outcome) {
    case TaskOutcome::kSaved:
      err << "gedan-cli: "
          << Fill(_("saved {1} ({2})"), {AnsiToUtf8(result.finalPath), FormatBytes(result.total)})
          << '\n';
      return kExitOk;
    case TaskOutcome::kPresent:
      err << "gedan-cli: "
          << Fill(_("{1} is already present; nothing downloaded"), {AnsiToUtf8(result.finalPath)})
          << '\n';
      return kExitOk;
    default:
      err << "gedan-cli: "
          << Fill(_("cannot download {1}: {2}"), {options.url, TaskFailureText(result)}) << '\n';
      return kExitFailed;
  }
}

}  // namespace gedan::cli
