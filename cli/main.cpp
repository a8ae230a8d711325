// gedan-cli: the terminal front end over the same core as the desktop program.

#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/config_file.h"
#include "cli/failure_text.h"
#include "cli/messages.h"
#include "cli/terminal_text.h"
#include "frontend/message_box.h"
#include "text/encoding.h"
#include "version.h"

namespace {

// clang-format off
constexpr const char* kUsage = N_(
    "Usage: gedan-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "Downloads the songs of a shared playlist.\n"
    "\n"
    "Commands:\n"
    "  list SHARE_LINK [--json]\n"
    "                    print one line per song of the playlist: index, name,\n"
    "                    hash, album id and play-info address, separated by tabs\n"
    "                    (UTF-8); with --json one JSON object a line\n"
    "  download SHARE_LINK... [-a FILE] [-d DIR] [-s SELECTION] [-j N]\n"
    "                    [--m3u] [--sync] [--json] [--external]\n"
    "                    save the songs of one or more playlists as\n"
    "                    DIR/<name>.mp3; -a reads the links from FILE, --m3u\n"
    "                    writes a playlist file, --sync reports the songs each\n"
    "                    playlist gained and lost since its last run\n"
    "  get URL -o FILE [-x N]\n"
    "                    download one URL into FILE\n"
    "  get -i LIST [-d DIR] [-j N] [-x N]\n"
    "                    download every URL of a list file into DIR\n"
    "\n"
    "Run gedan-cli COMMAND --help for all the options of a command.\n"
    "\n"
    "Options:\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "Environment:\n"
    "  GEDAN_SERVICE_ORIGIN   web origin used in play-info addresses\n"
    "\n"
    "Exit status: 0 on success, 1 when the work failed, 2 for a usage error.\n");
// clang-format on

// Printed after kUsage.
// clang-format off
constexpr const char* kConfigFileHelp = N_(
    "\n"
    "Config file: ~/.config/gedan/gedan-cli.conf ($XDG_CONFIG_HOME/gedan/ when set),\n"
    "one option a line as on the command line (--retries 3, -j 4), # for comments.\n"
    "A line may start with its command (download: -o {artist} - {title}); without one\n"
    "it is for every command that knows the option. The command line wins; after the\n"
    "command, --config FILE reads another file and --no-config none.\n");
// clang-format on

// `get -i LIST ...` downloads a list; `get URL -o FILE` one URL.
bool TakesAList(const gedan::cli::Arguments& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    // The list form's help describes both forms.
    if (arg == "-h" || arg == "--help") return true;
    if (arg == "-i" || arg == "--input" || arg.starts_with("--input=")) return true;
  }
  return false;
}

// A message meant for a message box, printed where a terminal user sees it.
class TerminalMessages : public gedan::MessageBoxSink {
 public:
  void ShowMessage(const gedan::Text& text) override {
    // What the core shows in a message box may name a file or quote a server: printable all the
    // same.
    gedan::cli::Say(std::cerr, "gedan-cli", gedan::cli::ReasonText(gedan::AnsiToUtf8(text)));
  }
};

int RunCommand(const gedan::cli::Arguments& args);

}  // namespace

int main(int argc, char** argv) {
  using namespace gedan::cli;
  UseUserLanguage();
  TerminalMessages messages;
  gedan::InstallMessageBoxSink(&messages);
  const Arguments args(argv + 1, argv + argc);
  try {
    return RunCommand(args);
  } catch (const std::exception& error) {
    // Whatever a library threw is a message and a failure, never an abort with a core dump.
    Say(std::cerr, "gedan-cli", Fill(_("internal error: {1}"), {error.what()}));
    return kExitFailed;
  }
}

namespace {

int RunCommand(const gedan::cli::Arguments& args) {
  using namespace gedan::cli;
  if (args.empty()) {
    std::cerr << _(kUsage) << _(kConfigFileHelp);
    return kExitUsage;
  }
  const std::string& command = args[0];
  if (command == "-h" || command == "--help") {
    std::cout << _(kUsage) << _(kConfigFileHelp);
    return kExitOk;
  }
  if (command == "--version") {
    std::cout << "gedan-cli " << GEDAN_VERSION << '\n';
    return kExitOk;
  }
  Arguments rest(args.begin() + 1, args.end());
  // The config file's options, before the command line's.
  const auto configured = [&rest](ConfigCommand which) {
    return ApplyConfigFile(which, rest, std::cerr);
  };
  if (command == "list") {
    if (const int refused = configured(ConfigCommand::kList); refused != kExitOk) return refused;
    return RunList(rest, std::cout, std::cerr);
  }
  if (command == "download") {
    if (const int refused = configured(ConfigCommand::kDownload); refused != kExitOk)
      return refused;
    return RunDownload(rest, std::cout, std::cerr);
  }
  if (command == "get") {
    const bool list = TakesAList(rest);
    if (const int refused = configured(list ? ConfigCommand::kGetList : ConfigCommand::kGet);
        refused != kExitOk)
      return refused;
    return list ? RunGetList(rest, std::cout, std::cerr) : RunGet(rest, std::cout, std::cerr);
  }
  Say(std::cerr, "gedan-cli", Fill(_("unknown command '{1}' (see gedan-cli --help)"), {command}));
  return kExitUsage;
}

}  // namespace
