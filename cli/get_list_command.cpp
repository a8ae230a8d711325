/*
 * Implements get with an input list. It reads the options, then reads URLs from a file or standard
 * input and prepares the target folder. Each URL becomes a checked row in an in-memory song table,
 * and a plan of jobs runs through JobRunner with tags off. Each file is named after the decoded
 * last part of its URL path, and the run's exit code is the command's.
 */
#include <fstream>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/memory_song_table.h"
#include "cli/commands.h"
#include "cli/config_file.h"
#include "cli/job_options.h"
#include "cli/job_runner.h"
#include "cli/messages.h"
#include "cli/network_options.h"
#include "cli/options.h"
#include "cli/rate.h"
#include "cli/request_lines.h"
#include "cli/terminal_text.h"
#include "download/song_file_name.h"
#include "text/encoding.h"

namespace gedan::cli {
namespace {

// Printed with kJobOptionsHelp and kNetworkOptionsHelp between its two parts.
// clang-format off
constexpr const char* kGetListUsage = N_(
    "Usage: gedan-cli get URL -o FILE [-x N] [--retries N] [--retry-wait MS]\n"
    "       gedan-cli get -i LIST [-d DIR] [OPTIONS]\n"
    "\n"
    "The download engine alone, without a share page. The first form downloads\n"
    "one URL into FILE (an existing FILE is left alone); the second every URL of\n"
    "the text file LIST (one a line; blank lines and lines starting with # are\n"
    "skipped) into DIR, each under the last part of its path. Both write to\n"
    "FILE.part first and resume it on the next run.\n"
    "\n"
    "Options:\n"
    "  -o FILE                the file (first form)\n"
    "  -i, --input LIST       the list of URLs (- for standard input)\n"
    "  -d, --dir DIR          the folder (made when missing; default: the\n"
    "                         current one)\n"
    "  -j, --jobs N           files downloaded at once, 1-32 (default 1)\n"
    "  -x, --connections N    connections per file, 1-16 (default 1)\n");
// clang-format on
// clang-format off
constexpr const char* kGetListUsageEnd = N_(
    "\n"
    "Exit status: 0 when every file was saved or is present, 1 when any failed,\n"
    "2 for a usage error, 130/143 when stopped by SIGINT/SIGTERM.\n");
// clang-format on

int Usage(std::ostream& err, const std::string& message) {
  Say(err, "gedan-cli get", Fill(_("{1} (see gedan-cli get --help)"), {message}));
  return kExitUsage;
}

// Gives the value of one hex digit in either case, or -1 for any other character, which makes the
// caller keep the % as it is.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The last part of the URL's path, percent-decoded, as a file name (UTF-8); "index.html" for a
// path that ends with "/".
std::string FileNameOfUrl(const std::string& url) {
  std::size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  const std::size_t end = url.find_first_of("?#", start);
  const std::string path = url.substr(start, end == std::string::npos ? end : end - start);
  const std::size_t slash = path.find('/');
  // With no slash after the host there is no path, so the name is empty and falls back to
  // index.html.
  std::string last = slash == std::string::npos ? "" : path.substr(path.rfind('/') + 1);
  std::string decoded;
  for (std::size_t i = 0; i < last.size(); ++i) {
    // A % needs two hex digits after it; "%4" at the end or "%zz" is copied literally.
    if (last[i] == '%' && i + 2 < last.size() + 0 && HexValue(last[i + 1]) >= 0 &&
        HexValue(last[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(HexValue(last[i + 1]) * 16 + HexValue(last[i + 2])));
      i += 2;
    } else {
      decoded.push_back(last[i]);
    }
  }
  // "." and ".." are replaced, since as names they would point at a folder.
  if (decoded.empty() || decoded == "." || decoded == "..") return "index.html";
  // A decoded %2F or %00 could put a slash or NUL in the name; both become underscores, so the
  // name stays a single file.
  for (char& c : decoded)
    if (c == '/' || c == '\0') c = '_';
  return decoded;
}

bool ReadList(const std::string& name, std::vector<std::string>& urls, std::string& error) {
  std::ifstream file;
  // "-" reads standard input, so no file is opened.
  std::istream* in = &std::cin;
  if (name != "-") {
    file.open(name);
    if (!file) {
      error = Fill(_("cannot read the list {1}"), {name});
      return false;
    }
    in = &file;
  }
  std::string line;
  while (std::getline(*in, line)) {
    // Lines of only spaces, tabs or carriage returns are skipped, and so are lines whose first
    // other character is #. The rest are trimmed at both ends, so CRLF files work.
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::size_t last = line.find_last_not_of(" \t\r");
    urls.push_back(line.substr(first, last - first + 1));
  }
  return true;
}

}  // namespace

int RunGetList(const Arguments& args, std::ostream& out, std::ostream& err) {
  std::string list;
  std::string directory = ".";
  JobOptions jobs = TerminalJobOptions(1);

  NetworkSettings network;
  OptionReader reader(args);
  while (reader.Next()) {
    bool ok = true;
    if (reader.Is("-h", "--help")) {
      out << _(kGetListUsage) << _(kJobOptionsHelp) << _(kLimitRateHelp) << _(kNetworkOptionsHelp)
          << _(kVerboseHelp) << _(kConfigOptionsHelp) << _(kGetListUsageEnd);
      return kExitOk;
    } else if (reader.Is("-i", "--input")) {
      ok = reader.Value(list);
    } else if (reader.Is("-d", "--dir")) {
      ok = reader.Value(directory);
    } else if (ReadJobOption(reader, jobs, ok)) {
      // -j, -x, --retries, --retry-wait or -q, read as every download command reads them
    } else if (ReadNetworkOption(reader, network, ok)) {
      // --proxy, --no-proxy or --cacert
    } else if (reader.IsPlain()) {
      // Plain arguments are refused here, because in this form every URL comes from the list.
      return Usage(err,
                   Fill(_("unexpected argument '{1}' (URLs go in the list)"), {reader.current()}));
    } else {
      return Usage(err, reader.Unknown());
    }
    if (!ok) return Usage(err, reader.error());
  }
  if (list.empty()) return Usage(err, _("no list given (-i LIST)"));
  SettleRetries(jobs);
  if (std::string problem = UseNetworkSettings(network); !problem.empty())
    return Usage(err, problem);
  std::vector<std::string> urls;
  std::string error;
  // The list is read only after the options and network settings pass, so a usage error never
  // reads standard input.
  if (!ReadList(list, urls, error)) return Usage(err, error);

  // PrepareDirectory writes its own message, and its result is returned as it is.
  if (const int refused = PrepareDirectory("get", directory, err); refused != kExitOk)
    return refused;

  MemorySongTable table;
  std::vector<int> rows;
  for (const std::string& url : urls) {
    // The row numbers from InsertItem serve as each row's index text, and every row is checked.
    const int row = table.InsertItem();
    table.SetItemText(row, kColumnIndex, std::to_string(row));
    table.SetItemText(row, kColumnName, Utf8ToAnsi(FileNameOfUrl(url)));
    table.SetItemText(row, kColumnUrl, Utf8ToAnsi(url));
    table.SetCheckState(row, 1);
    rows.push_back(row);
  }
  // The slash is added only when missing, so -d out and -d out/ give the same paths.
  const Text folder = Utf8ToAnsi(directory.ends_with('/') ? directory : directory + "/");
  std::vector<SongJob> plan;
  for (const int row : rows) {
    SongJob job;
    job.row = row;
    job.name = table.GetItemText(row, kColumnName);
    job.playUrl = table.GetItemText(row, kColumnUrl);
    job.path = folder + job.name;
    plan.push_back(std::move(job));
  }
  RunOptions options;
  // Tags are off, because the rows carry only a name and a URL.
  options.writeTags = false;
  JobRunner runner(table, jobs, err);
  const JobRun run = runner.Run(std::move(plan), options);
  return run.ExitCode();
}

}  // namespace gedan::cli
