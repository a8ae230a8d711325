// Planning a run: its songs and their names from the table, its options from the settings.

#include "download/run_plan.h"

#include <algorithm>
#include <utility>

#include "download/song_file_name.h"
#include "download/target_claims.h"
#include "engine/download_engine.h"

namespace gedan {

std::vector<SongJob> PlanSongs(SongTable& table, const std::vector<int>& rows, TextView directory) {
  std::vector<SongJob> jobs;
  jobs.reserve(rows.size());
  // One claims object serves the whole plan, so each row's Claim is made after the claims of the
  // rows before it, in the order the rows are given.
  TargetClaims names;
  for (const int row : rows) {
    SongJob job;
    job.row = row;
    job.name = table.GetItemText(row, kColumnName);
    job.hash = table.GetItemText(row, kColumnHash);
    job.playInfoUrl = table.GetItemText(row, kColumnUrl);
    // The name is sanitized before the path is built, and the claimed path, not the raw one, is
    // what the job keeps.
    job.path = names.Claim(SongFilePath(directory, SanitizeFileName(job.name), kLongestNameSuffix));
    jobs.push_back(std::move(job));
  }
  return jobs;
}

RunOptions RunOptionsOf(const DownloadSettings& settings, const SessionOptions& session,
                        int workers) {
  RunOptions options;
  options.workers = workers;
  // The session is copied first and only then is lowestSpeed set on the copy; the other way round,
  // the copy would overwrite the setting.
  options.session = session;
  options.directory = settings.Directory();
  options.externalMode = settings.ExternalMode();
  options.writeTags = settings.WriteTags();
  options.writeLyrics = settings.WriteLyrics();
  options.writeCover = settings.WriteCover();
  options.id3v23 = settings.WriteId3v23();
  // A negative setting becomes 0: a lowest speed of -5 is stored as 0.
  options.session.lowestSpeed = std::max(0, settings.LowestSpeed());
  return options;
}

std::vector<SongJob> PlanCheckedSongs(SongTable& table, const DownloadSettings& settings) {
  std::vector<int> rows;
  const int count = table.GetItemCount();
  for (int row = 0; row < count; ++row)
    if (table.GetCheckState(row) == 1) rows.push_back(row);
  return PlanSongs(table, rows, settings.Directory());
}

}  // namespace gedan
