#include <charconv>
#include <ostream>
#include <string>

#include <unistd.h>

#include "cli/commands.h"
#include "cli/job_runner.h"
#include "cli/progress_line.h"
#include "engine/download_engine.h"
#include "text/encoding.h"

namespace gedan::cli {
namespace {

constexpr const char* kGetUsage =
    "gedan-cli get URL -o FILE [-x CONNECTIONS] [--retries N] [--retry-wait MS]";
constexpr int kConnectTimeoutMs = 10000;

struct GetOptions {
  std::string url;
  std::string file;
  int connections = 1;
  int retries = 5;
  int retryWaitMs = 2000;
};

bool ParseNumber(const std::string& text, int low, int high, int* value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size() && *value >= low &&
         *value <= high;
}

// An empty text when the arguments are fine, else the complaint.
std::string ParseGet(const Arguments& args, GetOptions* options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (arg == "-o" || arg == "-x" || arg == "--retries" || arg == "--retry-wait") {
      const std::string* text = value();
      if (text == nullptr) return arg + " needs a value";
      if (arg == "-o") {
        options->file = *text;
      } else if (arg == "-x") {
        if (!ParseNumber(*text, 1, 16, &options->connections))
          return "-x takes a number of connections from 1 to 16";
      } else if (arg == "--retries") {
        if (!ParseNumber(*text, 0, 100000, &options->retries))
          return "--retries takes a number from 0 up";
      } else if (!ParseNumber(*text, 1, 3600000, &options->retryWaitMs)) {
        return "--retry-wait takes milliseconds from 1 up";
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return "unknown option " + arg;
    } else if (options->url.empty()) {
      options->url = arg;
    } else {
      return "get takes one URL";
    }
  }
  if (options->url.empty()) return "get needs a URL";
  if (options->file.empty()) return "get needs -o FILE";
  return {};
}

}  // namespace

int RunGet(const Arguments& args, std::ostream& out, std::ostream& err) {
  (void)out;
  GetOptions options;
  if (std::string complaint = ParseGet(args, &options); !complaint.empty()) {
    err << "gedan-cli: " << complaint << " (" << kGetUsage << ")\n";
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
  Download* download = CreateDownload();
  if (!AddTask(download, param)) {
    DestroyDownload(download);
    err << "gedan-cli: cannot download " << options.url
        << ": not an http, https or ftp URL with a host\n";
    return kExitUsage;
  }
  ProgressLine line(err, isatty(STDERR_FILENO) == 1);
  while (!WaitTask(download, 200)) line.Show(GetProgress(download));
  line.Show(GetProgress(download));
  line.End();
  const TaskResult result = GetTaskResult(download);
  DestroyDownload(download);
  switch (result.outcome) {
    case TaskOutcome::kSaved:
      err << "gedan-cli: saved " << AnsiToUtf8(result.finalPath) << " ("
          << FormatBytes(result.total) << ")\n";
      return kExitOk;
    case TaskOutcome::kPresent:
      err << "gedan-cli: " << AnsiToUtf8(result.finalPath)
          << " is already present; nothing downloaded\n";
      return kExitOk;
    default:
      err << "gedan-cli: cannot download " << options.url << ": "
          << (result.detail.empty() ? std::string("failed") : AnsiToUtf8(result.detail)) << '\n';
      return kExitFailed;
  }
}

}  // namespace gedan::cli
