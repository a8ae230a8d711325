#include "cli/job_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

#include "cli/failure_recap.h"
#include "cli/failure_text.h"
#include "cli/json_line.h"
#include "cli/live_line.h"
#include "cli/messages.h"
#include "cli/rate.h"
#include "cli/request_lines.h"
#include "cli/run_counts.h"
#include "cli/stop_signals.h"
#include "cli/terminal_text.h"
#include "cli/terminal_width.h"
#include "cli/units.h"
#include "download/task_failure_words.h"
#include "text/encoding.h"

namespace gedan::cli {
namespace {

// The song's index and name for a line of its own; Printer and LiveLine make it printable.
std::string SongLabel(const SongTable& table, int row) {
  // Appended piece by piece: GCC 12 in Release warns falsely (-Wrestrict) about "[" + a temporary.
  std::string label = "[";
  label += AnsiToUtf8(table.GetItemText(row, kColumnIndex));
  label += "] ";
  return label + AnsiToUtf8(table.GetItemText(row, kColumnName));
}

// What the user sees on standard error, from every worker. Every event line passes TerminalName
// here, as it holds what a page or a server said: names, reasons, folders.
class Printer {
 public:
  Printer(std::ostream& err, bool interactive, bool quiet)
      : err_(err), interactive_(interactive && !quiet), quiet_(quiet) {}

  void Event(std::string_view line, bool failure) {
    std::lock_guard lock(mutex_);
    if (quiet_ && !failure) return;
    if (interactive_) {
      pending_.push_back(TerminalName(line));
    } else {
      PrintLine(err_, line);
      err_ << std::flush;
    }
  }

  // Replaces the live lines drawn last time by the events since and the new live lines (made by
  // LiveLine, printable).
  void Redraw(const std::vector<std::string>& live) {
    std::lock_guard lock(mutex_);
    if (!interactive_) return;
    if (drawn_ > 0) err_ << "\x1b[" << drawn_ << "A\r\x1b[J";
    for (const std::string& line : pending_) err_ << line << '\n';
    pending_.clear();
    for (const std::string& line : live) err_ << line << '\n';
    drawn_ = static_cast<int>(live.size());
    err_ << std::flush;
  }

  bool interactive() const { return interactive_; }

 private:
  std::mutex mutex_;
  std::ostream& err_;
  bool interactive_;
  bool quiet_;
  std::vector<std::string> pending_;
  int drawn_ = 0;
};

std::string OutcomeLine(const SongTable& table, const SongReport& report) {
  const std::string label = SongLabel(table, report.row);
  switch (report.outcome) {
    case SongOutcome::kSaved:
      return Fill(_("{1}: saved ({2})"), {label, FormatBytes(report.engine.total)});
    case SongOutcome::kPresent:
      return Fill(_("{1}: already present"), {label});
    case SongOutcome::kHandedOver:
      return Fill(_("{1}: handed to {2}"), {label, kExternalProgram});
    case SongOutcome::kStopped:
      return Fill(_("{1}: stopped"), {label});
    case SongOutcome::kFailed:
      break;
  }
  return Fill(_("{1}: FAILED: {2}"), {label, SongFailureText(report)});
}

using SteadyClock = std::chrono::steady_clock;

const char* StateName(SongOutcome outcome) {
  switch (outcome) {
    case SongOutcome::kSaved:
      return "saved";
    case SongOutcome::kPresent:
      return "present";
    case SongOutcome::kHandedOver:
      return "handed_over";
    case SongOutcome::kStopped:
      return "stopped";
    case SongOutcome::kFailed:
      break;
  }
  return "failed";
}

// The JSON lines of JobOptions::json, whole lines from every worker.
class JsonEvents {
 public:
  explicit JsonEvents(std::ostream* out) : out_(out) {}

  void Started(const SongTable& table, int row) {
    if (out_ == nullptr) return;
    Emit(SongJson(table, row)
             .Add("state", "started")
             .Add("done", 0)
             .AddNull("total")
             .Add("speed", 0)
             .AddNull("error")
             .AddNull("path"));
  }

  void Ended(const SongTable& table, const SongReport& report, SteadyClock::time_point started) {
    if (out_ == nullptr) return;
    JsonLine line = SongJson(table, report.row);
    line.Add("state", StateName(report.outcome));
    const TaskResult& engine = report.engine;
    line.Add("done", engine.done);
    if (engine.total >= 0) {
      line.Add("total", engine.total);
    } else {
      line.AddNull("total");
    }
    std::int64_t speed = 0;
    if (report.outcome == SongOutcome::kSaved) {
      const double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
      if (seconds > 0)
        speed = static_cast<std::int64_t>(static_cast<double>(engine.done) / seconds);
    }
    line.Add("speed", speed);
    if (report.outcome == SongOutcome::kFailed) {
      line.Add("error", AnsiToUtf8(report.why.empty() ? Text("failed") : report.why));
    } else {
      line.AddNull("error");
    }
    if (report.path.empty()) {
      line.AddNull("path");
    } else {
      line.Add("path", AnsiToUtf8(report.path));
    }
    Emit(line);
  }

 private:
  void Emit(const JsonLine& line) {
    std::lock_guard lock(mutex_);
    *out_ << line.Text() << '\n' << std::flush;
  }

  std::ostream* out_;
  std::mutex mutex_;
};

// The run's events as the user sees them: lines on standard error, JSON lines for scripts.
class TerminalSink : public RunSink {
 public:
  TerminalSink(const SongTable& table, Printer& printer, JsonEvents& json)
      : table_(table), printer_(printer), json_(json) {}

  void SongStarted(const SongJob& job) override {
    {
      std::lock_guard lock(mutex_);
      started_[job.row] = SteadyClock::now();
      // A log says "started" once the song's transfer is under way (see Transferring): a song
      // found present ends without one.
      if (!printer_.interactive()) unannounced_.insert(job.row);
    }
    json_.Started(table_, job.row);
  }

  // The rows whose transfer shows bytes or a size: they are not present, so a log may tell of
  // their start now.
  void Transferring(const std::vector<RunProgress::Song>& running) {
    std::lock_guard lock(mutex_);
    for (const RunProgress::Song& song : running) {
      if (song.done <= 0 && song.total < 0) continue;
      if (unannounced_.erase(song.row) > 0)
        printer_.Event(Fill(_("{1}: started"), {SongLabel(table_, song.row)}), false);
    }
  }

  void SongEnded(const SongJob& job, const SongReport& report) override {
    SteadyClock::time_point started;
    {
      std::lock_guard lock(mutex_);
      started = started_[job.row];
      unannounced_.erase(job.row);
      // What a stopped or failed song leaves in its ".part" file is resumed by the next run.
      if (report.outcome == SongOutcome::kFailed || report.outcome == SongOutcome::kStopped)
        keptBytes_ += std::max<std::int64_t>(0, report.engine.done);
    }
    json_.Ended(table_, report, started);
    printer_.Event(OutcomeLine(table_, report), report.outcome == SongOutcome::kFailed);
  }

  void FolderRefused(const std::string& why) override { printer_.Event(ReasonText(why), true); }

  std::int64_t keptBytes() {
    std::lock_guard lock(mutex_);
    return keptBytes_;
  }

 private:
  const SongTable& table_;
  Printer& printer_;
  JsonEvents& json_;
  std::mutex mutex_;
  std::map<int, SteadyClock::time_point> started_;
  std::set<int> unannounced_;
  std::int64_t keptBytes_ = 0;
};

}  // namespace

int JobRun::ExitCode() const {
  if (signal != 0) return 128 + signal;
  return summary.failed > 0 ? 1 : 0;
}

JobRunner::JobRunner(MemorySongTable& table, JobOptions options, std::ostream& err)
    : table_(table), options_(options), err_(err) {}

JobRun JobRunner::Run(std::vector<SongJob> jobs, RunOptions runOptions) {
  // Request lines (-v) come between the live lines, which would draw over them.
  const bool interactive =
      !RequestLinesShown() &&
      (options_.interactive >= 0 ? options_.interactive != 0 : ::isatty(STDERR_FILENO) == 1);
  Printer printer(err_, interactive, options_.quiet);
  StopSignals signals;
  JsonEvents json(options_.json);
  TerminalSink sink(table_, printer, json);
  runOptions.workers = options_.workers;
  runOptions.session = options_.session;
  if (options_.limitRate > 0) {
    // As many songs as there are workers may run at once; the engine splits each one's share
    // among its connections.
    SessionOptions& session = runOptions.session;
    session.speedLimit = RateShare(options_.limitRate, options_.workers);
    const int connectionRate = RateShare(session.speedLimit, session.connections);
    session.lowestSpeed = LowestSpeedUnder(session.lowestSpeed, connectionRate);
    session.receiveBlock = ReceiveBlockUnder(session.receiveBlock, connectionRate);
  }
  DownloadRun download(&table_, std::move(jobs), runOptions, &sink);
  download.Start();

  TerminalWidth width(STDERR_FILENO);
  JobRun run;
  while (!download.Wait(100)) {
    if (StopSignalNoted() != 0 && run.signal == 0) {
      run.signal = StopSignalNoted();
      download.Stop();
    }
    const RunProgress progress = download.Progress();
    const std::vector<RunProgress::Song>& running = progress.running;
    sink.Transferring(running);
    if (!printer.interactive()) continue;
    // Read every time round: a SIGWINCH since the last redraw has changed it.
    const int columns = width.Columns();
    std::vector<std::string> live;
    for (const RunProgress::Song& song : running) {
      std::string trouble;
      if (song.failures > 0 && progress.retryLimit > 0) {
        trouble = Fill(_("retry {1}/{2}: {3}"),
                       {std::to_string(song.failures), std::to_string(progress.retryLimit),
                        ConnectionFailureText(song.lastFailure)});
      }
      live.push_back(LiveLine(SongLabel(table_, song.row),
                              {song.done, song.total, song.bytesPerSecond, trouble}, columns));
    }
    printer.Redraw(live);
  }
  if (run.signal == 0) run.signal = StopSignalNoted();
  printer.Redraw({});

  const RunProgress end = download.Progress();
  run.summary = download.summary();
  run.reports = download.reports();
  run.seconds = end.seconds;
  const RunSummary& s = run.summary;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", run.seconds);
  std::string summary = run.signal != 0 ? _("stopped: ") : "";
  summary += RunCounts(s);
  summary += Fill(_("; {1} in {2} s"), {FormatBytes(s.bytes), seconds});
  if (const std::int64_t kept = sink.keptBytes(); kept > 0)
    summary += Fill(_("; {1} kept for the next run"), {FormatBytes(kept)});
  Say(err_, "gedan-cli", summary);
  PrintFailureRecap(table_, run.reports, err_);
  err_ << std::flush;
  return run;
}

}  // namespace gedan::cli
