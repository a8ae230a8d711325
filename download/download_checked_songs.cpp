#include "download/download_checked_songs.h"

#include "download/download_run.h"
#include "frontend/event_pump.h"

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
