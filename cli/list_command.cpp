#include <ostream>
#include <string>

#include "catalogue/fetch_song_list.h"
#include "catalogue/memory_song_table.h"
#include "cli/commands.h"
#include "cli/failure_text.h"
#include "cli/json_line.h"
#include "cli/network_options.h"
#include "cli/options.h"
#include "text/encoding.h"

namespace gedan::cli {
namespace {

// A cell as UTF-8 within its field: a tab or line break from the page would split the song's line.
std::string FieldText(const Text& cell) {
  std::string text = AnsiToUtf8(cell);
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

void PrintRows(const SongTable& table, std::ostream& out) {
  constexpr int kColumns[] = {kColumnIndex, kColumnName, kColumnHash, kColumnAlbumId, kColumnUrl};
  for (int row = 0; row < table.GetItemCount(); ++row) {
    const char* separator = "";
    for (int column : kColumns) {
      out << separator << FieldText(table.GetItemText(row, column));
      separator = "\t";
    }
    out << '\n';
  }
}

// {"index":0,"name":"...","hash":"...","album_id":"...","url":"..."} per song.
void PrintJsonRows(const SongTable& table, std::ostream& out) {
  for (int row = 0; row < table.GetItemCount(); ++row) {
    out << SongJson(table, row)
               .Add("album_id", AnsiToUtf8(table.GetItemText(row, kColumnAlbumId)))
               .Add("url", AnsiToUtf8(table.GetItemText(row, kColumnUrl)))
               .Text()
        << '\n';
  }
}

// Printed with kNetworkOptionsHelp between its two parts.
constexpr const char* kListUsage =
    "Usage: gedan-cli list SHARE_LINK [--json] [OPTIONS]\n"
    "\n"
    "Fetches the playlist's page and prints one line per song: index, name, hash, album id and\n"
    "play-info address, separated by tabs (UTF-8; tabs and line breaks inside a field become\n"
    "spaces). With --json, one JSON object a line with the members index, name, hash, album_id\n"
    "and url.\n"
    "\n"
    "Options:\n"
    "      --json             one JSON object a line\n";
constexpr const char* kListUsageEnd =
    "  -h, --help             show this help\n"
    "\n"
    "Exit status: 0 when the list was printed, 1 when the page cannot be fetched or holds no\n"
    "song list, 2 for a usage error.\n";

int Usage(std::ostream& err, const std::string& message) {
  err << "gedan-cli list: " << message << " (see gedan-cli list --help)\n";
  return kExitUsage;
}

}  // namespace

int RunList(const Arguments& args, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::string link;
  NetworkSettings network;
  OptionReader reader(args);
  while (reader.Next()) {
    bool ok = true;
    if (reader.Is("-h", "--help")) {
      out << kListUsage << kNetworkOptionsHelp << kListUsageEnd;
      return kExitOk;
    } else if (reader.Is(nullptr, "--json")) {
      json = true;
    } else if (ReadNetworkOption(reader, network, ok)) {
      // --proxy, --no-proxy or --cacert
    } else if (reader.IsPlain() && link.empty()) {
      link = reader.current();
    } else if (reader.IsPlain()) {
      return Usage(err, "one share link only, not also '" + reader.current() + "'");
    } else {
      return Usage(err, reader.Unknown());
    }
    if (!ok) return Usage(err, reader.error());
  }
  if (link.empty()) return Usage(err, "no share link given");
  if (std::string problem = LinkProblem(link); !problem.empty()) return Usage(err, problem);
  if (std::string problem = UseNetworkSettings(network); !problem.empty())
    return Usage(err, problem);
  MemorySongTable table;
  const SongListResult result = FetchSongList(Utf8ToAnsi(link), table);
  switch (result.outcome) {
    case SongListOutcome::kFilled:
    case SongListOutcome::kAbandoned:
      if (json) {
        PrintJsonRows(table, out);
      } else {
        PrintRows(table, out);
      }
      out.flush();
      if (out) return kExitOk;
      err << "gedan-cli list: cannot write the song list to standard output\n";
      return kExitFailed;
    case SongListOutcome::kFetchFailed:
      err << "gedan-cli list: cannot fetch " << link << ": " << SongListFailureText(result) << '\n';
      return kExitFailed;
    case SongListOutcome::kNoSongList:
      err << "gedan-cli list: no song list at " << link << ": " << SongListFailureText(result)
          << '\n';
      return kExitFailed;
  }
  return kExitFailed;
}

}  // namespace gedan::cli
