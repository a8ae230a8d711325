#include "download/download_checked_songs.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "download/directory.h"
#include "download/play_info.h"
#include "download/song_file_name.h"
#include "frontend/event_pump.h"
#include "frontend/message_box.h"
#include "frontend/shell.h"
#include "text/encoding.h"

namespace gedan {
namespace {

// The folder of the running program, with a trailing "/"; empty when it cannot be told.
std::string ProgramFolder() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

bool StartExternalProgram(const Text& encodedPath, const Text& playUrl) {
  const std::vector<std::string> arguments = {AnsiToUtf8(encodedPath), AnsiToUtf8(playUrl)};
  if (StartProgram(kExternalProgram, arguments)) return true;
  const std::string beside = ProgramFolder();
  return !beside.empty() && StartProgram(beside + kExternalProgram, arguments);
}

}  // namespace

void RunSummary::Add(const SongReport& report) {
  switch (report.outcome) {
    case SongOutcome::kSaved:
      ++saved;
      if (report.engine.total > 0) bytes += report.engine.total;
      break;
    case SongOutcome::kPresent:
      ++present;
      break;
    case SongOutcome::kFailed:
      ++failed;
      break;
    case SongOutcome::kHandedOver:
      ++handedOver;
      break;
  }
}

SongReport ReportOfTask(int row, const TaskResult& result) {
  SongReport report;
  report.row = row;
  report.engine = result;
  report.path = result.finalPath;
  switch (result.outcome) {
    case TaskOutcome::kSaved:
      report.outcome = SongOutcome::kSaved;
      break;
    case TaskOutcome::kPresent:
      report.outcome = SongOutcome::kPresent;
      break;
    default:
      report.outcome = SongOutcome::kFailed;
      report.why = result.detail.empty() ? Text("stopped") : result.detail;
      break;
  }
  return report;
}

void ShowArchiveMessage(SongArchive* archive) {
  if (archive == nullptr) return;
  const Text message = archive->TakeMessage();
  if (!message.empty()) ShowMessage(message);
}

bool StartSong(SongTable& table, int row, const DownloadSettings& settings,
               DownloadSession& session, SongReport& report) {
  report = SongReport{};
  report.row = row;
  const Text playInfoUrl = table.GetItemText(row, kColumnUrl);
  const Text currentName = SanitizeFileName(table.GetItemText(row, kColumnName));
  const Text directory = settings.Directory();
  if (settings.ExternalMode()) {
    const Text encodedPath = PercentEncode(SongFilePath(directory, currentName));
    const Text play = ResolvePlayUrl(playInfoUrl);
    report.path = encodedPath;
    if (StartExternalProgram(encodedPath, play)) {
      report.outcome = SongOutcome::kHandedOver;
    } else {
      report.why = Text(kExternalProgram) + " could not be started";
    }
    return false;
  }
  const Text hash = table.GetItemText(row, kColumnHash);
  SongArchive* archive = session.options().archive;
  ShowArchiveMessage(archive);
  if (archive != nullptr && !hash.empty()) {
    if (const auto song = archive->FindPresent(hash, AnsiToUtf8(directory))) {
      session.MarkPresent(row);
      report.outcome = SongOutcome::kPresent;
      report.path = Utf8ToAnsi(song->utf8Path);
      report.engine.outcome = TaskOutcome::kPresent;
      report.engine.finalPath = report.path;
      report.engine.total = song->size;
      report.engine.done = song->size;
      return false;
    }
  }
  const PlayInfo info = ReadPlayInfo(playInfoUrl);
  report.path = SongFilePath(directory, currentName, kLongestNameSuffix);
  if (info.playUrl.empty()) {
    report.why = info.ok ? Text("the play-info answer has no play URL")
                         : "no play-info answer (" + info.status + ")";
    return false;
  }
  SongExtras extras;
  extras.hash = hash;
  extras.writeTags = settings.WriteTags();
  extras.writeLyrics = settings.WriteLyrics();
  extras.tags = TagsFromRow(table.GetItemText(row, kColumnName), info.songName, info.authorName,
                            info.albumName);
  extras.tags.lyrics = info.lyrics;
  extras.tags.hash = hash;
  extras.tags.track = row + 1;
  extras.tags.trackCount = table.GetItemCount();
  if (settings.WriteId3v23()) extras.tags.version = Id3Version::kV23;
  if (extras.writeTags && !info.image.empty()) extras.coverUrl = CoverUrl(info.image);
  if (!session.StartDownloadTask(info.playUrl, report.path, row, std::move(extras))) {
    report.why = "the download engine refused the play URL";
    return false;
  }
  return true;
}

RunSummary DownloadCheckedSongs(SongTable& table, const DownloadSettings& settings,
                                DownloadSession& session, const SongReportHandler& onSong) {
  RunSummary summary;
  std::mutex summaryMutex;
  auto take = [&](const SongReport& report) {
    std::lock_guard lock(summaryMutex);
    summary.Add(report);
    if (onSong) onSong(report);
  };
  session.SetSongFinished(
      [&](int row, const TaskResult& result) { take(ReportOfTask(row, result)); });

  // Whether it exists already or cannot be made shows with the first song.
  MakeDirectory(settings.Directory());
  const int count = table.GetItemCount();
  for (int row = 0; row < count; ++row) {
    if (table.GetCheckState(row) == 1) {
      // Songs go one at a time: the next starts only when the previous task has ended.
      session.WaitUntilFree();
      SongReport report;
      if (!StartSong(table, row, settings, session, report)) take(report);
      if (session.options().pacing) DelayWithEvents(2);
    }
    ProcessEvents();
  }
  session.WaitUntilFree();
  session.SetSongFinished({});
  // What the records of the last songs met.
  ShowArchiveMessage(session.options().archive);
  std::lock_guard lock(summaryMutex);
  return summary;
}

}  // namespace gedan
