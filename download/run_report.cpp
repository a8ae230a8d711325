// Counting a run's songs and reading an engine task's end as a song's report.

#include "download/run_report.h"

#include "download/song_archive.h"
#include "frontend/message_box.h"

namespace gedan {

void RunSummary::Add(const SongReport& report) {
  switch (report.outcome) {
    case SongOutcome::kSaved:
      ++saved;
      // Bytes are added only when the engine knew the size, so a total of -1 for an unknown size
      // never lowers the sum.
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
    case SongOutcome::kStopped:
      ++stopped;
      break;
  }
}

SongReport ReportOfTask(int row, const TaskResult& result) {
  SongReport report;
  report.row = row;
  // The whole engine result is kept, so a failed report still carries the engine's own detail next
  // to `why`.
  report.engine = result;
  report.path = result.finalPath;
  switch (result.outcome) {
    case TaskOutcome::kSaved:
      report.outcome = SongOutcome::kSaved;
      break;
    case TaskOutcome::kPresent:
      report.outcome = SongOutcome::kPresent;
      break;
    case TaskOutcome::kStopped:
      report.outcome = SongOutcome::kStopped;
      // An empty engine detail still leaves the report with a reason to show.
      report.why = result.detail.empty() ? Text("stopped") : result.detail;
      break;
    // Any other task outcome counts as a failure and takes the engine's detail, else "stopped", as
    // its reason.
    default:
      report.outcome = SongOutcome::kFailed;
      report.why = result.detail.empty() ? Text("stopped") : result.detail;
      break;
  }
  return report;
}

void ShowArchiveMessage(SongArchive* archive) {
  if (archive == nullptr) return;
  // TakeMessage swaps the archive's message out for an empty one, so each message is shown once,
  // and nothing is shown when there is none.
  const Text message = archive->TakeMessage();
  if (!message.empty()) ShowMessage(message);
}

}  // namespace gedan
