#include "download/download_checked_songs.h"

#include "download/download_run.h"
#include "frontend/event_pump.h"
#include "frontend/message_box.h"

namespace gedan {
namespace {

// The run's song ends, handed to the caller's handler.
class HandlerSink : public RunSink {
 public:
  explicit HandlerSink(const SongReportHandler& handler) : handler_(handler) {}
  void SongEnded(const SongJob&, const SongReport& report) override {
    if (handler_) handler_(report);
  }

 private:
  const SongReportHandler& handler_;
};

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
    case SongOutcome::kStopped:
      ++stopped;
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
    case TaskOutcome::kStopped:
      report.outcome = SongOutcome::kStopped;
      report.why = result.detail.empty() ? Text("stopped") : result.detail;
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

RunSummary DownloadCheckedSongs(SongTable& table, const DownloadSettings& settings,
                                DownloadSession& session, const SongReportHandler& onSong) {
  const RunOptions options = RunOptionsOf(settings, session.options(), 1);
  HandlerSink sink(onSong);
  DownloadRun run(&table, PlanCheckedSongs(table, settings), options, &sink);
  run.Start();
  if (EventPumpInstalled()) {
    // The rows' reports are carried out by this thread when it is a window's.
    while (!run.Wait(0)) DelayWithEvents(5);
  } else {
    run.Wait();
  }
  ShowArchiveMessage(session.options().archive);
  return run.summary();
}

}  // namespace gedan
