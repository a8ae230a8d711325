#include "cli/config_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "cli/messages.h"
#include "cli/terminal_text.h"

namespace gedan::cli {
namespace {

constexpr unsigned kForList = 1U << static_cast<unsigned>(ConfigCommand::kList);
constexpr unsigned kForDownload = 1U << static_cast<unsigned>(ConfigCommand::kDownload);
constexpr unsigned kForGet = 1U << static_cast<unsigned>(ConfigCommand::kGet);
constexpr unsigned kForGetList = 1U << static_cast<unsigned>(ConfigCommand::kGetList);
constexpr unsigned kForRequests = kForList | kForDownload | kForGet | kForGetList;
constexpr unsigned kForJobs = kForDownload | kForGetList;

struct KnownOption {
  const char* shortName;  // or nullptr
  const char* longName;
  bool takesValue;
  unsigned commands;
};

// Every option a file may set, with the commands that take it. Not here: what names the work of
// one run (the links, -i LIST, get's -o FILE), --help and --version, which a standing file has
// no business with.
constexpr KnownOption kKnownOptions[] = {
    {"-v", "--verbose", false, kForRequests},
    {nullptr, "--proxy", true, kForRequests},
    {nullptr, "--no-proxy", false, kForRequests},
    {nullptr, "--cacert", true, kForRequests},
    {nullptr, "--json", false, kForList | kForDownload},
    {"-d", "--dir", true, kForJobs},
    {"-j", "--jobs", true, kForJobs},
    {"-x", "--connections", true, kForJobs | kForGet},
    {nullptr, "--retries", true, kForJobs | kForGet},
    {nullptr, "--retry-wait", true, kForJobs | kForGet},
    {nullptr, "--lowest-speed", true, kForJobs | kForGet},
    {nullptr, "--limit-rate", true, kForJobs | kForGet},
    {"-q", "--quiet", false, kForJobs | kForGet},
    {"-s", "--select", true, kForDownload},
    {"-o", "--output", true, kForDownload},
    {"-a", "--batch-file", true, kForDownload},
    {nullptr, "--playlist-folder", false, kForDownload},
    {nullptr, "--no-playlist-folder", false, kForDownload},
    {nullptr, "--m3u", false, kForDownload},
    {nullptr, "--sync", false, kForDownload},
    {nullptr, "--external", false, kForDownload},
    {nullptr, "--no-tags", false, kForDownload},
    {nullptr, "--id3v2.3", false, kForDownload},
    {nullptr, "--no-cover", false, kForDownload},
    {nullptr, "--lrc", false, kForDownload},
    {nullptr, "--archive", true, kForDownload},
    {nullptr, "--no-archive", false, kForDownload},
    {nullptr, "--dry-run", false, kForDownload},
};

const KnownOption* FindOption(std::string_view name) {
  for (const KnownOption& option : kKnownOptions) {
    if ((option.shortName != nullptr && name == option.shortName) || name == option.longName)
      return &option;
  }
  return nullptr;
}

// The command a line's "NAME:" prefix names, as the bits of kKnownOptions.
unsigned CommandsNamed(std::string_view name) {
  if (name == "list") return kForList;
  if (name == "download") return kForDownload;
  if (name == "get") return kForGet | kForGetList;
  return 0;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1));
}

std::string ValueOfLine(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  if (value == "~" || value.starts_with("~/")) value = Environment("HOME") + value.substr(1);
  return value;
}

// What a file of options gives one command.
class ConfigReader {
 public:
  ConfigReader(std::string path, unsigned command) : path_(std::move(path)), command_(command) {}

  // Adds the line's option to `words` when it is one for the command; false, with error(),
  // when the line is no option a command knows.
  bool Take(const std::string& rawLine, int number, Arguments& words) {
    number_ = number;
    std::string line = Trimmed(rawLine);
    if (line.empty() || line.starts_with('#')) return true;
    unsigned commands = kForRequests;
    // "download: --m3u": the line is for that command alone.
    if (const std::size_t colon = line.find(':');
        colon != std::string::npos && !line.starts_with('-') && line.find_first_of(" \t") > colon) {
      const std::string name = line.substr(0, colon);
      commands = CommandsNamed(name);
      if (commands == 0) return Fail(Fill(_("unknown command '{1}'"), {name}));
      line = Trimmed(std::string_view(line).substr(colon + 1));
    }
    if (!line.starts_with('-') || line == "-" || line == "--")
      return Fail(Fill(_("'{1}' is no option (options start with -)"), {line}));
    const std::size_t blank = line.find_first_of(" \t=");
    const std::string name = line.substr(0, blank);
    std::string value;
    const bool hasValue = blank != std::string::npos;
    if (hasValue) {
      // "=" belongs to long options, as on the command line.
      if (line[blank] == '=' && !name.starts_with("--"))
        return Fail(Fill(_("unknown option '{1}'"), {line.substr(0, line.find_first_of(" \t"))}));
      value = ValueOfLine(Trimmed(std::string_view(line).substr(blank + 1)));
    }
    const KnownOption* option = FindOption(name);
    if (option == nullptr || (option->commands & commands) == 0)
      return Fail(Fill(_("unknown option '{1}'"), {name}));
    if (option->takesValue && !hasValue) return Fail(Fill(_("option '{1}' needs a value"), {name}));
    if (!option->takesValue && hasValue)
      return Fail(Fill(_("option '{1}' takes no value"), {name}));
    if ((option->commands & commands & command_) == 0) return true;
    words.push_back(name);
    if (option->takesValue) words.push_back(value);
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& why) {
    error_ = path_ + ":" + std::to_string(number_) + ": " + why;
    return false;
  }

  std::string path_;
  unsigned command_;
  int number_ = 0;
  std::string error_;
};

int Refuse(std::ostream& err, const std::string& message) {
  Say(err, "gedan-cli", message);
  return kExitUsage;
}

}  // namespace

std::string DefaultConfigPath() {
  std::string folder = Environment("XDG_CONFIG_HOME");
  // XDG base directories must be absolute; a relative one is ignored.
  if (!folder.starts_with('/')) folder = Environment("HOME") + "/.config";
  return folder + "/gedan/gedan-cli.conf";
}

int ApplyConfigFile(ConfigCommand command, Arguments& args, std::ostream& err) {
  std::string path = DefaultConfigPath();
  bool named = false;
  bool skip = false;
  Arguments rest;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(k), args.end());
      break;
    }
    if (arg == "--no-config") {
      skip = true;
    } else if (arg == "--config" || arg.starts_with("--config=")) {
      if (arg == "--config") {
        if (k + 1 >= args.size())
          return Refuse(err, Fill(_("option '{1}' needs a value"), {"--config"}));
        path = args[++k];
      } else {
        path = arg.substr(std::string_view("--config=").size());
      }
      named = true;
    } else {
      rest.push_back(arg);
    }
  }
  args = std::move(rest);
  if (skip) return kExitOk;

  std::ifstream file(path);
  std::error_code folderError;
  if (!file || std::filesystem::is_directory(path, folderError)) {
    // No file of one's own is the usual case; a file the user named has to be there.
    if (!named) return kExitOk;
    return Refuse(err, Fill(_("cannot read the config file {1}"), {path}));
  }
  // A config file is a few lines; whatever it names (a device, a huge file) is read no further
  // than that.
  constexpr std::size_t kLargestConfig = 256 * 1024;
  std::string text(kLargestConfig + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad()) return Refuse(err, Fill(_("cannot read the config file {1}"), {path}));
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kLargestConfig)
    return Refuse(err, Fill(_("the config file {1} is larger than 256 KiB"), {path}));
  ConfigReader reader(path, 1U << static_cast<unsigned>(command));
  Arguments words;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (!reader.Take(line, number, words)) return Refuse(err, reader.error());
  }
  args.insert(args.begin(), words.begin(), words.end());
  return kExitOk;
}

}  // namespace gedan::cli
