/*
 * Implements the download subcommand. It reads options into local settings, then checks the share
 * links, the directory and the name template, and applies the network settings. Next it fills a
 * PlaylistRun and hands it, with the playlist options, to RunPlaylists, whose result is the exit
 * code. Readers shared with the other commands take the job, network and playlist options. An
 * unknown option or a missing link ends the command with the usage exit. The help is printed from
 * several parts in a fixed order.
 */
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/fetch_song_list.h"
#include "catalogue/memory_song_table.h"
#include "cli/commands.h"
#include "cli/config_file.h"
#include "cli/default_directory.h"
#include "cli/failure_text.h"
#include "cli/job_options.h"
#include "cli/job_runner.h"
#include "cli/messages.h"
#include "cli/name_template_text.h"
#include "cli/network_options.h"
#include "cli/options.h"
#include "cli/playlists.h"
#include "cli/rate.h"
#include "cli/request_lines.h"
#include "cli/selection.h"
#include "cli/terminal_text.h"
#include "download/download_checked_songs.h"
#include "download/download_run.h"
#include "download/name_template.h"
#include "download/song_archive.h"
#include "text/encoding.h"

namespace gedan::cli {
namespace {

// Printed with kJobOptionsHelp and kNetworkOptionsHelp between its two parts.
// clang-format off
constexpr const char* kDownloadUsage = N_(
    "Usage: gedan-cli download SHARE_LINK [SHARE_LINK...] [OPTIONS]\n"
    "\n"
    "Fetches the playlist's page and saves the selected songs as DIR/<name>.mp3,\n"
    "named as the desktop program names them. A song whose file is there already\n"
    "is left alone; a song cut off before its end is resumed by the next run.\n"
    "Several playlists go as one run, each into a folder named after it; a song\n"
    "in two of them is fetched once.\n"
    "\n"
    "Options:\n"
    "  -d, --dir DIR          the folder (made when missing; default: the desktop\n"
    "                         program's, 抖音歌曲cc in your music folder)\n"
    "  -s, --select LIST      the songs, by index as `list` prints them: 0,2,5-9\n"
    "                         (default: all)\n"
    "  -j, --jobs N           songs downloaded at once, 1-32 (default 1)\n"
    "  -x, --connections N    connections per song, 1-16 (default 3)\n"
    "      --external         hand each song to xz.exe (target path, play URL)\n"
    "                         instead\n"
    "      --no-tags          save songs without ID3v2 tags (title, artist,\n"
    "                         album, cover, lyrics)\n"
    "      --no-cover         tags without the cover image (one request less\n"
    "                         per song)\n"
    "      --id3v2.3          write the tags as ID3v2.3 with UTF-16 text, for\n"
    "                         players that read no ID3v2.4 (Windows Explorer,\n"
    "                         many car stereos; default: v2.4)\n"
    "      --lrc              also save each song's lyrics as DIR/<name>.lrc\n"
    "      --archive FILE     the download archive: songs recorded there whose\n"
    "                         file is still in DIR are skipped (default:\n"
    "                         gedan/archive.sqlite3 in $XDG_DATA_HOME, or\n"
    "                         ~/.local/share)\n"
    "      --no-archive       neither look songs up in the archive nor record\n"
    "                         them\n"
    "      --json             print one JSON object a line per song state change\n"
    "                         on standard output (index, name, hash, state, done,\n"
    "                         total, speed, error, path); state: started, saved,\n"
    "                         present, failed, handed_over\n");
// clang-format on
// Printed after kDownloadUsage.
// clang-format off
constexpr const char* kDownloadNamesHelp = N_(
    "  -o, --output TEMPLATE  file names inside DIR (\".mp3\" is added): {artist},\n"
    "                         {title} (the name split at \" - \"), {name}, {index} or\n"
    "                         {index:03} (place in the playlist, from 1), {playlist},\n"
    "                         {hash}; a / makes folders (default: {name})\n"
    "      --dry-run          fetch the list and print where each chosen song would\n"
    "                         go (or \"present\" when its file is there); write nothing\n");
// clang-format on
// clang-format off
constexpr const char* kDownloadUsageEnd = N_(
    "  -h, --help             show this help\n"
    "\n"
    "Exit status: 0 when every selected song was saved or is present, 1 when any\n"
    "failed, 2 for a usage error, 130/143 when stopped by SIGINT/SIGTERM.\n");
// clang-format on

int Usage(std::ostream& err, const std::string& message) {
  // Every usage problem goes through here with the pointer to --help, so each of them returns
  // kExitUsage.
  Say(err, "gedan-cli download", Fill(_("{1} (see gedan-cli download --help)"), {message}));
  return kExitUsage;
}

}  // namespace

int RunDownload(const Arguments& args, std::ostream& out, std::ostream& err) {
  PlaylistOptions playlists;
  std::string playlistError;
  // Set before parsing so that -d replaces it; it is computed even when -d is given.
  std::string directory = DefaultSongDirectory();
  std::string selection;
  bool external = false;
  bool tags = true;
  bool lyrics = false;
  bool cover = true;
  bool id3v23 = false;
  bool useArchive = true;
  bool json = false;
  std::string archivePath;
  std::string nameTemplate;
  bool dryRun = false;
  JobOptions jobs = TerminalJobOptions(3);
  NetworkSettings network;

  OptionReader reader(args);
  // Each branch may set ok to false when its value is missing or bad, and the shared check after
  // the chain reports reader.error() for all of them.
  while (reader.Next()) {
    bool ok = true;
    if (reader.Is("-h", "--help")) {
      out << _(kDownloadUsage) << _(kDownloadNamesHelp) << _(kPlaylistOptionsHelp)
          << _(kJobOptionsHelp) << _(kLimitRateHelp) << _(kNetworkOptionsHelp) << _(kVerboseHelp)
          << _(kConfigOptionsHelp) << _(kDownloadUsageEnd);
      // Help ends the command at once with success, even when other arguments follow, because it
      // returns from inside the loop.
      return kExitOk;
    } else if (reader.Is("-d", "--dir")) {
      ok = reader.Value(directory);
    } else if (reader.Is("-s", "--select")) {
      ok = reader.Value(selection);
    } else if (ReadJobOption(reader, jobs, ok)) {
      // -j, -x, --retries, --retry-wait or -q, read as every download command reads them
    } else if (ReadNetworkOption(reader, network, ok)) {
      // --proxy, --no-proxy or --cacert
    } else if (ReadPlaylistOption(reader, playlists, ok, playlistError)) {
      // -a, --playlist-folder, --no-playlist-folder, --m3u or --sync
      if (!ok) return Usage(err, playlistError);
    } else if (reader.Is(nullptr, "--external")) {
      external = true;
    } else if (reader.Is(nullptr, "--id3v2.3")) {
      id3v23 = true;
    } else if (reader.Is(nullptr, "--no-tags")) {
      tags = false;
    } else if (reader.Is(nullptr, "--no-cover")) {
      cover = false;
    } else if (reader.Is(nullptr, "--lrc")) {
      lyrics = true;
    } else if (reader.Is(nullptr, "--archive")) {
      ok = reader.Value(archivePath);
      // An empty file name is refused at once; --no-archive is the way to run without the archive.
      if (ok && archivePath.empty()) return Usage(err, _("the archive file name is empty"));
    } else if (reader.Is(nullptr, "--no-archive")) {
      useArchive = false;
    } else if (reader.Is(nullptr, "--json")) {
      json = true;
    } else if (reader.Is("-o", "--output")) {
      ok = reader.Value(nameTemplate);
    } else if (reader.Is(nullptr, "--dry-run")) {
      dryRun = true;
    } else if (reader.IsPlain()) {
      // Any argument that is not an option is a share link, so links may come before or after
      // options; they are checked only after every argument is read.
      playlists.links.push_back(reader.current());
    } else {
      return Usage(err, reader.Unknown());
    }
    // Playlist options returned earlier with their own text, because their problem is in
    // playlistError and not in the reader's error.
    if (!ok) return Usage(err, reader.error());
  }
  if (playlists.links.empty()) return Usage(err, _("no share link given"));
  // Links are checked in the order given, and the first one with a problem ends the command with
  // its text.
  for (const std::string& link : playlists.links) {
    if (std::string problem = LinkProblem(link); !problem.empty()) return Usage(err, problem);
  }
  // Only an empty -d value can end here; the default never is empty, since it ends with the
  // subfolder.
  if (directory.empty()) return Usage(err, _("the directory is empty"));
  std::optional<NameTemplate> names;
  // Without -o, names stays empty and no placer is set, so RunPlaylists names the files its own
  // way.
  if (!nameTemplate.empty()) {
    NameTemplateProblem problem;
    names = NameTemplate::Parse(nameTemplate, &problem);
    if (!names) return Usage(err, NameTemplateProblemText(problem));
  }
  // Runs after every option is read, whatever order the job options came in.
  SettleRetries(jobs);
  // A bad network setting is reported as a usage error, like the option errors, before anything is
  // fetched.
  if (std::string problem = UseNetworkSettings(network); !problem.empty())
    return Usage(err, problem);

  PlaylistRun request;
  request.directory = directory;
  request.selection = selection;
  request.jobs = jobs;
  request.run.externalMode = external;
  request.run.writeTags = tags;
  request.run.writeLyrics = lyrics;
  request.run.writeCover = cover;
  request.run.id3v23 = id3v23;
  request.useArchive = useArchive;
  request.archivePath = archivePath;
  // Set only when asked for, both pointing at standard output.
  if (json) request.json = &out;
  if (dryRun) request.dryRun = &out;
  if (names) {
    // The init-capture copies the parsed template into the lambda, so it stays valid after this
    // function returns; for each row it expands the song's fields together with plan.name.
    request.placer = [names = *names](const SongTable& table, int row, const PlaylistPlan& plan) {
      return names.Expand(SongNameFieldsOfRow(table, row, plan.name));
    };
  }
  // RunPlaylists reports on err and returns the exit status.
  return RunPlaylists(playlists, request, err);
}

}  // namespace gedan::cli
