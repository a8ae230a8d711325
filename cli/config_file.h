#pragma once

// The options a user gives every run, kept in a file: ~/.config/gedan/gedan-cli.conf (under
// $XDG_CONFIG_HOME when that is set). One option a line, written as on the command line; blank
// lines and lines starting with "#" are skipped. A line may start with the command it is for:
//
//   # ~/.config/gedan/gedan-cli.conf
//   --retries 3
//   -j 4
//   --limit-rate 1M
//   download: -o {artist} - {title}
//   download: -d ~/Music/gedan
//
// A line without a command is for every command that knows its option and leaves the others
// alone (-j is for download and get -i, not for list); an option no command knows is an error,
// and so is one the named command does not know. The file's options go before those of the
// command line, which therefore win. A value is the rest of the line (spaces kept, quotes around
// it dropped, a leading "~/" meaning the home folder).
//
// On the command line, after the command: --config FILE reads another file instead, --no-config
// none.
//
//   Arguments rest = ...;                          // after the command's name
//   if (int code = ApplyConfigFile(ConfigCommand::kDownload, rest, std::cerr); code != kExitOk)
//     return code;

#include <iosfwd>
#include <string>

#include "cli/commands.h"
#include "cli/messages.h"

namespace gedan::cli {

// The help lines of --config and --no-config, for every command's help.
// clang-format off
inline constexpr const char* kConfigOptionsHelp = N_(
    "      --config FILE      read the options in FILE before the command line's\n"
    "                         (default: gedan/gedan-cli.conf in $XDG_CONFIG_HOME,\n"
    "                         or ~/.config)\n"
    "      --no-config        read no config file\n");
// clang-format on

// The commands the file has options for; `get URL -o FILE` and `get -i LIST` take different ones.
enum class ConfigCommand { kList, kDownload, kGet, kGetList };

// The file read when the command line names none.
std::string DefaultConfigPath();

// Takes --config FILE and --no-config out of `args` and puts the file's options for `command`
// before the rest. kExitOk, or kExitUsage once the complaint ("gedan-cli: FILE:LINE: ...") is on
// `err`: a file named by --config that cannot be read, a line that is no option, an option no
// command (or not the named one) knows, a value missing or given to an option that takes none.
int ApplyConfigFile(ConfigCommand command, Arguments& args, std::ostream& err);

}  // namespace gedan::cli
