#include <ostream>
#include <string>

#include "catalogue/fetch_song_list.h"
#include "catalogue/memory_song_table.h"
#include "cli/commands.h"
#include "cli/json_line.h"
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

constexpr const char* kListUsage =
    "Usage: gedan-cli list SHARE_LINK [--json]\n"
    "\n"
    "Fetches the playlist's page and prints one line per song: index, name, hash, album id and\n"
    "play-info address, separated by tabs (UTF-8; tabs and line breaks inside a field become\n"
    "spaces). With --json, one JSON object a line with the members index, name, hash, album_id\n"
    "and url.\n"
    "\n"
    "Exit status: 0 when the list was printed, 1 when the page cannot be fetched or holds no\n"
    "song list, 2 for a usage error.\n";

}  // namespace

int RunList(const Arguments& args, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::string link;
  for (const std::string& arg : args) {
    if (arg == "-h" || arg == "--help") {
      out << kListUsage;
      return kExitOk;
    }
    if (arg == "--json") {
      json = true;
    } else if (link.empty() && !arg.empty() && arg[0] != '-') {
      link = arg;
    } else {
      link.clear();
      break;
    }
  }
  if (link.empty()) {
    err << "gedan-cli: list takes one share link (gedan-cli list SHARE_LINK [--json])\n";
    return kExitUsage;
  }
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
      err << "gedan-cli: cannot write the song list to standard output\n";
      return kExitFailed;
    case SongListOutcome::kFetchFailed:
      err << "gedan-cli: cannot fetch " << link;
      if (!result.status.empty()) err << ": " << AnsiToUtf8(result.status);
      err << '\n';
      return kExitFailed;
    case SongListOutcome::kNoSongList:
      err << "gedan-cli: the page at " << link << " holds no song list";
      if (!result.status.empty()) err << " (HTTP " << AnsiToUtf8(result.status) << ")";
      err << '\n';
      return kExitFailed;
  }
  return kExitFailed;
}

}  // namespace gedan::cli
