/*
 * Runs the playlist part of `download`: the links are deduplicated and checked, each playlist is
 * fetched, and its rows are appended to one shared table. A RunPlanner turns the chosen rows into
 * jobs that a JobRunner runs. Fetched records which rows belong to which playlist, so the
 * summaries, .m3u files and --sync reports afterwards are matched to planner.playlists() by
 * position. When the archive is used, all workers share it, and it also stores each playlist's
 * whole song list for the next --sync.
 */
#include "cli/playlists.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "catalogue/fetch_song_list.h"
#include "catalogue/memory_song_table.h"
#include "cli/commands.h"
#include "cli/dry_run.h"
#include "cli/failure_text.h"
#include "cli/job_options.h"
#include "cli/json_line.h"
#include "cli/messages.h"
#include "cli/network_options.h"
#include "cli/run_counts.h"
#include "cli/selection.h"
#include "cli/terminal_text.h"
#include "download/directory.h"
#include "download/playlist_files.h"
#include "text/encoding.h"

namespace gedan::cli {
namespace {

constexpr std::string_view kWho = "gedan-cli";

std::string Trimmed(const std::string& line) {
  // Whitespace goes at both ends, so CRLF files and indented links read alike; a line of only
  // whitespace becomes empty.
  const std::size_t begin = line.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string::npos) return {};
  return line.substr(begin, line.find_last_not_of(" \t\r\n\f\v") - begin + 1);
}

// A fetched playlist: its songs are the rows [first, first + count) of the run's table.
struct Fetched {
  std::string link;
  Text name;
  // The table's row count just before this playlist's rows were appended, so its rows keep their
  // place as later playlists follow.
  int first = 0;
  int count = 0;
  // Left empty without an archive; ReportChanges then says the comparison could not be made.
  std::optional<PlaylistChanges> changes;
};

// Appends the rows of one playlist's table to the run's table.
void Append(const MemorySongTable& from, MemorySongTable& to) {
  // Only these five columns are copied; check states are set later, and only on the chosen rows.
  for (int row = 0; row < from.GetItemCount(); ++row) {
    const int copy = to.InsertItem();
    for (const int column : {kColumnIndex, kColumnName, kColumnHash, kColumnAlbumId, kColumnUrl})
      to.SetItemText(copy, column, from.GetItemText(row, column));
  }
}

void ReportChanges(const Fetched& playlist, std::ostream& err, std::ostream* json) {
  const std::string name = AnsiToUtf8(playlist.name);
  if (!playlist.changes) {
    Say(err, kWho,
        Fill(_("{1}: its songs could not be compared with its last run (the archive is off)"),
             {name}));
    return;
  }
  const PlaylistChanges& changes = *playlist.changes;
  // The archive has no earlier list for this link yet; this run only records it.
  if (!changes.known) {
    Say(err, kWho,
        Fill(_("{1}: first run of {2}; the next one reports what changed"), {name, playlist.link}));
    return;
  }
  Say(err, kWho,
      Fill(_("{1}: {2} added, {3} no longer in the playlist"),
           {name, std::to_string(changes.added.size()), std::to_string(changes.removed.size())}));
  // Added songs print with "+ " and removed ones with "- "; comparing the pointer with
  // &changes.added picks the JSON change field.
  for (const auto& [sign, songs] : {std::pair{"+ ", &changes.added}, {"- ", &changes.removed}}) {
    for (const PlaylistSong& song : *songs) {
      std::string shown = "  ";
      shown += sign;
      PrintLine(err, shown + AnsiToUtf8(song.name));
      if (json == nullptr) continue;
      JsonLine line;
      line.Add("playlist", name)
          .Add("link", playlist.link)
          .Add("change", songs == &changes.added ? "added" : "removed")
          .Add("hash", song.hash)
          .Add("name", AnsiToUtf8(song.name));
      *json << line.Text() << '\n';
    }
  }
  if (json != nullptr) json->flush();
}

}  // namespace

// False when the argument is none of these options, so the caller can try its others; ok false
// with `error` set means -a had no value or its file could not be read.
bool ReadPlaylistOption(OptionReader& reader, PlaylistOptions& options, bool& ok,
                        std::string& error) {
  if (reader.Is("-a", "--batch-file")) {
    std::string file;
    ok = reader.Value(file);
    if (!ok) {
      error = reader.error();
    } else if (!ReadLinkFile(file, options.links, error)) {
      ok = false;
    }
  } else if (reader.Is(nullptr, "--playlist-folder")) {
    options.folders = 1;
  } else if (reader.Is(nullptr, "--no-playlist-folder")) {
    options.folders = 0;
  } else if (reader.Is(nullptr, "--m3u")) {
    options.m3u = true;
  } else if (reader.Is(nullptr, "--sync")) {
    options.sync = true;
  } else {
    return false;
  }
  return true;
}

bool ReadLinkFile(const std::string& utf8Path, std::vector<std::string>& links,
                  std::string& error) {
  std::ifstream file;
  // A path of "-" reads the links from standard input.
  std::istream* in = &std::cin;
  if (utf8Path != "-") {
    file.open(utf8Path);
    if (!file) {
      error = Fill(_("cannot read the links file {1}"), {utf8Path});
      return false;
    }
    in = &file;
  }
  std::string line;
  while (std::getline(*in, line)) {
    line = Trimmed(line);
    // Blank lines and lines that start with '#' once trimmed are skipped.
    if (!line.empty() && !line.starts_with('#')) links.push_back(line);
  }
  // Only bad() fails: reaching the end of the input sets eof and fail, which is the normal way out
  // of the loop.
  if (in->bad()) {
    error = Fill(_("cannot read the links file {1}"), {utf8Path});
    return false;
  }
  return true;
}

int RunPlaylists(const PlaylistOptions& playlists, const PlaylistRun& request, std::ostream& err) {
  const auto usage = [&err](const std::string& message) {
    Say(err, "gedan-cli download", Fill(_("{1} (see gedan-cli download --help)"), {message}));
    return kExitUsage;
  };
  std::vector<std::string> links;
  std::set<std::string> seen;
  // Duplicates are dropped and the first order is kept, so a link given twice is fetched and
  // downloaded once.
  for (const std::string& link : playlists.links)
    if (seen.insert(link).second) links.push_back(link);
  if (links.empty()) return usage(_("no share link given"));
  // Every link is checked before any is fetched, so one bad link refuses the whole run as a usage
  // error.
  for (const std::string& link : links)
    if (std::string problem = LinkProblem(link); !problem.empty()) return usage(problem);
  // Counted after deduplication: the same link given twice with -s is still one playlist.
  if (links.size() > 1 && !request.selection.empty())
    return usage(Fill(_("-s selects songs of one playlist only, not of {1}"),
                      {std::to_string(links.size())}));
  // A negative folders setting leaves the choice automatic: two links give a folder per playlist,
  // one link gives none.
  const bool folders = playlists.folders < 0 ? links.size() > 1 : playlists.folders == 1;

  // Every playlist's songs, one after another, in one table.
  MemorySongTable table;
  std::vector<Fetched> fetched;
  bool fetchFailed = false;
  for (const std::string& link : links) {
    MemorySongTable songs;
    const SongListResult list = FetchSongList(Utf8ToAnsi(link), songs);
    // A failed fetch is reported and skipped; the other playlists still run, and fetchFailed turns
    // the final exit into a failure.
    if (list.outcome != SongListOutcome::kFilled) {
      Say(err, "gedan-cli download",
          Fill(list.outcome == SongListOutcome::kNoSongList ? _("no song list at {1}: {2}")
                                                            : _("cannot fetch {1}: {2}"),
               {link, SongListFailureText(list)}));
      fetchFailed = true;
      continue;
    }
    if (songs.GetItemCount() == 0) {
      // Nothing to save: no folder is made for it, and no playlist file.
      Say(err, "gedan-cli download", Fill(_("{1}: this playlist has no songs"), {link}));
      continue;
    }
    Fetched playlist;
    playlist.link = link;
    playlist.name = list.playlistName;
    // Example: playlists of 12 and 5 songs get first 0 and 12, so the second owns rows 12 to 16.
    playlist.first = table.GetItemCount();
    playlist.count = songs.GetItemCount();
    Append(songs, table);
    fetched.push_back(std::move(playlist));
  }
  // With nothing fetched, the run fails only if a fetch failed; playlists that were all empty end
  // in success.
  if (fetched.empty()) return fetchFailed ? kExitFailed : kExitOk;

  std::vector<int> selected;
  if (!request.selection.empty()) {
    std::string error;
    // Parsed against the single playlist's song count; `selected` holds offsets within it, and
    // first is added to them below.
    if (!ParseSelection(request.selection, fetched[0].count, selected, error)) return usage(error);
  }

  const bool external = request.run.externalMode;
  const bool dryRun = request.dryRun != nullptr;
  // Only a run that saves locally prepares the folder and, below, opens the archive; a dry run
  // leaves both alone.
  if (!external && !dryRun) {
    if (const int refused = PrepareDirectory("download", request.directory, err);
        refused != kExitOk)
      return refused;
  }
  // One archive for every worker: its calls take turns, and each is short next to a song.
  std::unique_ptr<SongArchive> archive;
  JobOptions jobs = request.jobs;
  if (request.useArchive && !external && !dryRun) {
    // An empty archive path means the archive's default location.
    archive = std::make_unique<SongArchive>(request.archivePath.empty() ? SongArchive::DefaultPath()
                                                                        : request.archivePath);
    jobs.session.archive = archive.get();
    ShowArchiveMessage(archive.get());
  }
  jobs.json = request.json;

  RunOptions run = request.run;
  run.directory = Utf8ToAnsi(request.directory);
  RunPlanner planner(run.directory, folders);
  planner.SetSongPlacer(request.placer);
  for (Fetched& playlist : fetched) {
    std::vector<int> rows;
    if (request.selection.empty()) {
      for (int k = 0; k < playlist.count; ++k) rows.push_back(playlist.first + k);
    } else {
      for (const int k : selected) rows.push_back(playlist.first + k);
    }
    // Only the chosen rows are checked; the rest stay in the table unchecked.
    for (const int row : rows) table.SetCheckState(row, 1);
    planner.AddPlaylist(table, rows, Utf8ToAnsi(playlist.link), playlist.name);
    // The playlist as it is now, whole, whatever was chosen of it: the next run compares with it.
    if (archive != nullptr) {
      std::vector<PlaylistSong> songs;
      for (int k = 0; k < playlist.count; ++k) {
        const int row = playlist.first + k;
        songs.push_back({table.GetItemText(row, kColumnHash), table.GetItemText(row, kColumnName)});
      }
      // The list is stored before any download, so the changes compare with the previous run even
      // if this one stops early.
      playlist.changes = archive->SyncPlaylist(Utf8ToAnsi(playlist.link), songs);
    }
  }

  // A dry run ends here with the plan printed; no job runs.
  if (dryRun) return PrintDryRun(table, planner.jobs(), request.json != nullptr, *request.dryRun);

  JobRunner runner(table, jobs, err);
  const JobRun result = runner.Run(planner.jobs(), run);
  ShowArchiveMessage(archive.get());

  bool playlistFailed = false;
  for (std::size_t p = 0; p < fetched.size(); ++p) {
    // The planner keeps its playlists in the order AddPlaylist got them, which is fetched's order,
    // so index p names the same playlist in both.
    const PlaylistPlan& plan = planner.playlists()[p];
    if (fetched.size() > 1) {
      RunSummary summary;
      // Jobs that have no report are not counted.
      for (const std::size_t job : plan.jobs)
        if (job < result.reports.size()) summary.Add(result.reports[job]);
      Say(err, kWho, Fill(_("{1}: {2}"), {AnsiToUtf8(plan.name), RunCounts(summary)}));
    }
    const std::string listed = PlaylistText(plan, result.reports);
    // A playlist whose songs a stop never reached, or that all failed, has nothing to list: an
    // empty file would only hide the one an earlier run wrote.
    if (playlists.m3u && !external && PlaylistListsSongs(listed)) {
      std::string why;
      MakeDirectories(plan.folder);
      if (WritePlaylistFile(AnsiToUtf8(plan.file), listed, &why)) {
        if (!jobs.quiet) Say(err, kWho, Fill(_("wrote {1}"), {AnsiToUtf8(plan.file)}));
      } else {
        Say(err, "gedan-cli download", ReasonText(why));
        playlistFailed = true;
      }
    }
    if (playlists.sync) ReportChanges(fetched[p], err, request.json);
  }
  // A failure code from the runner comes first; only when the jobs succeeded do fetch or
  // playlist-file failures make the run fail.
  const int code = result.ExitCode();
  if (code != kExitOk) return code;
  return fetchFailed || playlistFailed ? kExitFailed : kExitOk;
}

}  // namespace gedan::cli
