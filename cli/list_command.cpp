/*
 * Runs the list command. It reads the options, checks the share link and the network settings,
 * fetches the playlist page into an in-memory song table, and prints one line per song, either as
 * tab-separated text or as JSON. Text fields pass TerminalName, so text from the page can neither
 * split a line nor act on the terminal. JSON fields rely on the escaping in JsonString. The
 * command returns kExitOk, kExitFailed or kExitUsage.
 */
#include <ostream>
#include <string>
#include <string_view>

#include "catalogue/fetch_song_list.h"
#include "catalogue/memory_song_table.h"
#include "cli/commands.h"
#include "cli/config_file.h"
#include "cli/failure_text.h"
#include "cli/json_line.h"
#include "cli/messages.h"
#include "cli/network_options.h"
#include "cli/options.h"
#include "cli/request_lines.h"
#include "cli/terminal_text.h"
#include "text/encoding.h"

namespace gedan::cli {
namespace {

// A cell as UTF-8 within its field: a tab or line break from the page would split the song's
// line, and an escape sequence would command the terminal.
std::string FieldText(const Text& cell) {
  return TerminalName(AnsiToUtf8(cell));
}

void PrintRows(const SongTable& table, std::ostream& out) {
  // This fixed column order is the one the usage text promises to scripts.
  constexpr int kColumns[] = {kColumnIndex, kColumnName, kColumnHash, kColumnAlbumId, kColumnUrl};
  for (int row = 0; row < table.GetItemCount(); ++row) {
    const char* separator = "";
    for (int column : kColumns) {
      // The separator is empty before the first field and a tab after it, so no line ends in a
      // tab.
      out << separator << FieldText(table.GetItemText(row, column));
      separator = "\t";
    }
    out << '\n';
  }
}

// {"index":0,"name":"...","hash":"...","album_id":"...","url":"..."} per song.
void PrintJsonRows(const SongTable& table, std::ostream& out) {
  for (int row = 0; row < table.GetItemCount(); ++row) {
    // SongJson supplies index, name and hash, and album_id and url are appended after them.
    out << SongJson(table, row)
               .Add("album_id", AnsiToUtf8(table.GetItemText(row, kColumnAlbumId)))
               .Add("url", AnsiToUtf8(table.GetItemText(row, kColumnUrl)))
               .Text()
        << '\n';
  }
}

// Printed with kNetworkOptionsHelp between its two parts.
// clang-format off
constexpr const char* kListUsage = N_(
    "Usage: gedan-cli list SHARE_LINK [--json] [OPTIONS]\n"
    "\n"
    "Fetches the playlist's page and prints one line per song: index, name, hash,\n"
    "album id and play-info address, separated by tabs (UTF-8; control characters\n"
    "inside a field become spaces). With --json, one JSON object a line with the\n"
    "members index, name, hash, album_id and url.\n"
    "\n"
    "Options:\n"
    "      --json             one JSON object a line\n");
// clang-format on
// clang-format off
constexpr const char* kListUsageEnd = N_(
    "  -h, --help             show this help\n"
    "\n"
    "Exit status: 0 when the list was printed, 1 when the page cannot be fetched\n"
    "or holds no song list, 2 for a usage error.\n");
// clang-format on

constexpr std::string_view kWho = "gedan-cli list";

// Every usage error is printed with a pointer to --help and ends the command with kExitUsage.
int Usage(std::ostream& err, const std::string& message) {
  Say(err, kWho, Fill(_("{1} (see gedan-cli list --help)"), {message}));
  return kExitUsage;
}

}  // namespace

int RunList(const Arguments& args, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::string link;
  NetworkSettings network;
  OptionReader reader(args);
  // Options are handled in the order given. "list --bogus --help" stops at the unknown option,
  // before the help is printed.
  while (reader.Next()) {
    bool ok = true;
    if (reader.Is("-h", "--help")) {
      out << _(kListUsage) << _(kNetworkOptionsHelp) << _(kVerboseHelp) << _(kConfigOptionsHelp)
          << _(kListUsageEnd);
      return kExitOk;
    } else if (reader.Is(nullptr, "--json")) {
      json = true;
    } else if (ReadNetworkOption(reader, network, ok)) {
      // --proxy, --no-proxy or --cacert
    } else if (reader.IsPlain() && link.empty()) {
      // The first plain argument is the link. Any further plain argument is refused by the branch
      // below.
      link = reader.current();
    } else if (reader.IsPlain()) {
      return Usage(err, Fill(_("one share link only, not also '{1}'"), {reader.current()}));
    } else {
      return Usage(err, reader.Unknown());
    }
    // Only ReadNetworkOption clears `ok`, when a network option's value is bad.
    if (!ok) return Usage(err, reader.error());
  }
  // The link and the network settings are all checked before anything is fetched, so a usage error
  // costs no request.
  if (link.empty()) return Usage(err, _("no share link given"));
  if (std::string problem = LinkProblem(link); !problem.empty()) return Usage(err, problem);
  if (std::string problem = UseNetworkSettings(network); !problem.empty())
    return Usage(err, problem);
  MemorySongTable table;
  // The link is converted from UTF-8 to the table's ANSI text before the fetch.
  const SongListResult result = FetchSongList(Utf8ToAnsi(link), table);
  switch (result.outcome) {
    case SongListOutcome::kFilled:
      // A playlist with no songs is reported on err, but it still ends with kExitOk and prints no
      // lines.
      if (table.GetItemCount() == 0)
        Say(err, kWho, Fill(_("{1}: this playlist has no songs"), {link}));
      // A filled list and an abandoned fetch both print whatever rows the table holds.
      [[fallthrough]];
    case SongListOutcome::kAbandoned:
      if (json) {
        PrintJsonRows(table, out);
      } else {
        PrintRows(table, out);
      }
      // Flushing before testing the stream catches a failed write, which turns into kExitFailed.
      out.flush();
      if (out) return kExitOk;
      Say(err, kWho, _("cannot write the song list to standard output"));
      return kExitFailed;
    case SongListOutcome::kFetchFailed:
      Say(err, kWho, Fill(_("cannot fetch {1}: {2}"), {link, SongListFailureText(result)}));
      return kExitFailed;
    case SongListOutcome::kNoSongList:
      Say(err, kWho, Fill(_("no song list at {1}: {2}"), {link, SongListFailureText(result)}));
      return kExitFailed;
  }
  // Reached only when the outcome has a value the switch does not name.
  return kExitFailed;
}

}  // namespace gedan::cli
