#pragma once

// Playlists as folders a music player opens: several playlists planned into one run (a song in
// two of them is fetched once), each playlist's songs in a folder named after it when asked, and
// after the run a playlist file (.m3u8) per playlist listing its saved and present songs in its
// order (of a run that took only some of them, CompletedReports finds the others' files).
//
//   RunPlanner planner(directory, /*playlistFolders=*/true);
//   planner.AddPlaylist(table, chosenRows, link, name);   // per playlist
//   DownloadRun run(&table, planner.jobs(), options, &sink);
//   run.Start(); run.Wait();
//   for (const PlaylistPlan& plan : planner.playlists())
//     WritePlaylistFile(AnsiToUtf8(plan.file), PlaylistText(plan, run.reports()), &why);
//
// A playlist file is UTF-8: "#EXTM3U", then per song "#EXTINF:SECONDS,ARTIST - TITLE" (SECONDS
// -1 when the length is not known) and the song's path relative to the playlist file. It is
// rewritten on every run, under a temporary name that takes the final one when complete.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/song_table.h"
#include "download/name_template.h"
#include "download/run_plan.h"
#include "download/run_report.h"
#include "download/target_claims.h"
#include "text/value.h"

namespace gedan {

// A playlist's name made fit for a folder or file name: cleaned as a song's name is (and control
// characters too), without spaces or dots at its ends (so never "." or ".."), shortened at a
// character boundary so that "NAME.m3u8" and a temporary suffix fit; "playlist" when nothing
// is left.
Text PlaylistFileName(TextView name);

struct PlaylistPlan {
  Text link;
  Text name;    // as the page names it
  Text folder;  // where its songs go: the run's folder, or a folder named after it inside that
  Text file;    // its playlist file: in `folder`, named after the playlist, ".m3u8"
  std::vector<std::size_t> jobs;  // the run's job of each of its songs, in its order
};

class RunPlanner {
 public:
  // `directory`: the run's folder (internal text); `playlistFolders`: each playlist's songs go
  // into a folder of its own inside it.
  RunPlanner(Text directory, bool playlistFolders);

  // Plans the `chosen` rows of a playlist in `table` (which may hold several playlists, one after
  // another). A song (by hash) that
  // an earlier playlist of the run planned already is not planned again: both playlists list the
  // one job, which counts as present when the archive has it in either folder. Playlists whose
  // names come out equal get "NAME (2)" and so on.
  const PlaylistPlan& AddPlaylist(SongTable& table, const std::vector<int>& chosen, TextView link,
                                  TextView name);

  const std::vector<SongJob>& jobs() const { return jobs_; }
  const std::vector<PlaylistPlan>& playlists() const { return playlists_; }

  // Where a song of a playlist goes inside the playlist's folder (see name_template.h), for the
  // playlists added afterwards. None: its cleaned name, in the folder itself.
  using SongPlacer =
      std::function<SongPlace(const SongTable& table, int row, const PlaylistPlan& plan)>;
  void SetSongPlacer(SongPlacer placer) { placer_ = std::move(placer); }

 private:
  Text directory_;
  bool playlistFolders_;
  TargetClaims songPaths_;
  TargetClaims playlistNames_;
  std::map<std::string, std::size_t> jobOfHash_;  // upper-case hash -> job
  std::vector<SongJob> jobs_;
  std::vector<PlaylistPlan> playlists_;
  SongPlacer placer_;
};

// The playlist file's text (UTF-8) from the run's reports (DownloadRun::reports(), in the order of
// its jobs): the songs that were saved or are present, in the playlist's order.
std::string PlaylistText(const PlaylistPlan& plan, const std::vector<SongReport>& reports);

// Whether a playlist file's text names at least one song.
bool PlaylistListsSongs(std::string_view text);

// The reports of every planned job when a run took only some of them (the checked songs): the
// run's job k was the planned job ran[k] and ended as runReports[k]. A planned job the run did not
// take is present when its file is in its folder (a song an earlier run saved), with the length
// and names read from the file as for a song a run finds present; otherwise it reads as failed and
// is not listed. So a playlist file lists the same songs whichever of them a run was asked for.
std::vector<SongReport> CompletedReports(const std::vector<SongJob>& planned,
                                         const std::vector<std::size_t>& ran,
                                         const std::vector<SongReport>& runReports);

// Writes the text to the file through a temporary name beside it (made anew, never through a
// link) that replaces the file once complete. False, with `why` in words (UTF-8), when it could
// not be written; the old file is then as it was.
bool WritePlaylistFile(const std::string& utf8Path, std::string_view text,
                       std::string* why = nullptr);

}  // namespace gedan
