#pragma once

// `download` with several playlists: the links of the command line and of a links file, each
// playlist's page fetched, all their songs as one run (a song in two playlists is fetched once),
// then per playlist its summary, its playlist file (--m3u) and what changed since its last run
// (--sync).
//
//   PlaylistOptions playlists;                        // filled by ReadPlaylistOption
//   ReadLinkFile("links.txt", playlists.links, error);
//   return RunPlaylists(playlists, request, err);

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/job_runner.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "download/download_run.h"
#include "download/playlist_files.h"
#include "download/song_archive.h"

namespace gedan::cli {

// The help lines of the playlist options.
// clang-format off
inline constexpr const char* kPlaylistOptionsHelp = N_(
    "  -a, --batch-file FILE  also the links of FILE, one a line (# starts a\n"
    "                         comment; - reads standard input)\n"
    "      --playlist-folder  save each playlist's songs in a folder named after\n"
    "                         it inside DIR (the default with more than one link)\n"
    "      --no-playlist-folder\n"
    "                         save every playlist's songs in DIR itself\n"
    "      --m3u              after the run write PLAYLIST.m3u8 beside each\n"
    "                         playlist's songs: its saved and present songs in\n"
    "                         its order, for music players\n"
    "      --sync             report the songs each playlist gained and lost\n"
    "                         since its last run (from the archive; nothing is\n"
    "                         deleted); with --json as objects with \"change\":\n"
    "                         \"added\" or \"removed\"\n");
// clang-format on

struct PlaylistOptions {
  std::vector<std::string> links;  // UTF-8, in the order given
  int folders = -1;                // a folder per playlist: 1, 0, or -1 for the default
  bool m3u = false;
  bool sync = false;
};

// Takes -a, --playlist-folder, --no-playlist-folder, --m3u or --sync when the reader stands at
// one: true when it did, with `ok` false and `error` set when it went wrong.
bool ReadPlaylistOption(OptionReader& reader, PlaylistOptions& options, bool& ok,
                        std::string& error);

// Appends the links of the file ("-": standard input): one a line, surrounding blanks dropped,
// empty lines and lines starting with "#" skipped. False with a reason when it cannot be read.
bool ReadLinkFile(const std::string& utf8Path, std::vector<std::string>& links, std::string& error);

// What the rest of the download command settled.
struct PlaylistRun {
  std::string directory;  // UTF-8
  std::string selection;  // -s of a single playlist; empty: every song
  JobOptions jobs;
  RunOptions run;  // the mode and the tag options; the folder comes from `directory`
  bool useArchive = true;
  std::string archivePath;  // empty: the default archive
  std::ostream* json = nullptr;
  // Where each song goes inside its playlist's folder (-o TEMPLATE); none: its name.
  RunPlanner::SongPlacer placer;
  // --dry-run: the plan is printed here (dry_run.h) and nothing is written.
  std::ostream* dryRun = nullptr;
};

// Fetches every playlist, runs all their songs and reports; returns the exit code.
// With --json the song objects and the changes go to request.json.
int RunPlaylists(const PlaylistOptions& playlists, const PlaylistRun& request, std::ostream& err);

}  // namespace gedan::cli
