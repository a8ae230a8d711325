#include "cli/job_runner.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include <unistd.h>

#include "cli/json_line.h"
#include "cli/units.h"
#include "text/encoding.h"

namespace gedan::cli {
namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnStopSignal(int number) {
  // The first asks the run to stop and keep its ".part" files; a second one is a user who will
  // not wait for that.
  if (g_signal != 0) _exit(128 + number);
  g_signal = number;
}

// SIGINT and SIGTERM noted rather than ending the process, for as long as a run lasts.
class StopSignals {
 public:
  StopSignals() {
    g_signal = 0;
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &oldInterrupt_);
    ::sigaction(SIGTERM, &action, &oldTerminate_);
  }
  ~StopSignals() {
    ::sigaction(SIGINT, &oldInterrupt_, nullptr);
    ::sigaction(SIGTERM, &oldTerminate_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInterrupt_ {};
  struct sigaction oldTerminate_ {};
};

// Columns a UTF-8 text takes in a terminal: East Asian characters take two.
int ColumnsOf(std::uint32_t codePoint) {
  return codePoint >= 0x1100 &&
                 (codePoint <= 0x115F || (codePoint >= 0x2E80 && codePoint <= 0xA4CF) ||
                  (codePoint >= 0xAC00 && codePoint <= 0xD7A3) ||
                  (codePoint >= 0xF900 && codePoint <= 0xFAFF) ||
                  (codePoint >= 0xFE30 && codePoint <= 0xFE4F) ||
                  (codePoint >= 0xFF00 && codePoint <= 0xFF60) ||
                  (codePoint >= 0xFFE0 && codePoint <= 0xFFE6) ||
                  (codePoint >= 0x20000 && codePoint <= 0x3FFFD))
             ? 2
             : 1;
}

// The text cut to at most `width` columns (with "…" where it was cut) and padded to `width`.
std::string FitColumns(const std::string& utf8, int width) {
  std::string fitted;
  int used = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t codePoint = lead < 0x80 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
      codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    const int columns = ColumnsOf(codePoint);
    if (used + columns > width - 1 && i + length < utf8.size()) {
      fitted += "\xE2\x80\xA6";
      ++used;
      break;
    }
    if (used + columns > width) break;
    fitted.append(utf8, i, length);
    used += columns;
    i += length;
  }
  return fitted + std::string(static_cast<std::size_t>(std::max(0, width - used)), ' ');
}

// The song's index and name for a line of its own, without line breaks or tabs from the page.
std::string SongLabel(const SongTable& table, int row) {
  std::string name = AnsiToUtf8(table.GetItemText(row, kColumnName));
  for (char& c : name)
    if (c == '\t' || c == '\n' || c == '\r' || c == '\x1b') c = ' ';
  // Appended piece by piece: GCC 12 in Release warns falsely (-Wrestrict) about "[" + a temporary.
  std::string label = "[";
  label += AnsiToUtf8(table.GetItemText(row, kColumnIndex));
  label += "] ";
  return label + name;
}

std::string LiveLine(const SongTable& table, int row, const RunProgress::Song& song) {
  return FitColumns(SongLabel(table, row), 36) + " " +
         DescribeProgress(song.done, song.total, song.bytesPerSecond, 20);
}

// What the user sees on standard error, from every worker.
class Printer {
 public:
  Printer(std::ostream& err, bool interactive, bool quiet)
      : err_(err), interactive_(interactive && !quiet), quiet_(quiet) {}

  void Event(const std::string& line, bool failure) {
    std::lock_guard lock(mutex_);
    if (quiet_ && !failure) return;
    if (interactive_) {
      pending_.push_back(line);
    } else {
      err_ << line << '\n' << std::flush;
    }
  }

  // Replaces the live lines drawn last time by the events since and the new live lines.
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
      return label + ": saved (" + FormatBytes(report.engine.total) + ")";
    case SongOutcome::kPresent:
      return label + ": already present";
    case SongOutcome::kHandedOver:
      return label + ": handed to " + kExternalProgram;
    case SongOutcome::kFailed:
      break;
  }
  return label + ": FAILED: " + AnsiToUtf8(report.why);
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
    }
    if (!printer_.interactive()) printer_.Event(SongLabel(table_, job.row) + ": started", false);
    json_.Started(table_, job.row);
  }

  void SongEnded(const SongJob& job, const SongReport& report) override {
    SteadyClock::time_point started;
    {
      std::lock_guard lock(mutex_);
      started = started_[job.row];
    }
    json_.Ended(table_, report, started);
    printer_.Event(OutcomeLine(table_, report), report.outcome == SongOutcome::kFailed);
  }

  void FolderRefused(const std::string& why) override { printer_.Event(why, true); }

 private:
  const SongTable& table_;
  Printer& printer_;
  JsonEvents& json_;
  std::mutex mutex_;
  std::map<int, SteadyClock::time_point> started_;
};

}  // namespace

int JobRun::ExitCode() const {
  if (signal != 0) return 128 + signal;
  return summary.failed > 0 ? 1 : 0;
}

JobRunner::JobRunner(MemorySongTable& table, JobOptions options, std::ostream& err)
    : table_(table), options_(options), err_(err) {}

JobRun JobRunner::Run(std::vector<SongJob> jobs, RunOptions runOptions) {
  const bool interactive =
      options_.interactive >= 0 ? options_.interactive != 0 : ::isatty(STDERR_FILENO) == 1;
  Printer printer(err_, interactive, options_.quiet);
  StopSignals signals;
  JsonEvents json(options_.json);
  TerminalSink sink(table_, printer, json);
  runOptions.workers = options_.workers;
  runOptions.session = options_.session;
  DownloadRun download(&table_, std::move(jobs), runOptions, &sink);
  download.Start();

  JobRun run;
  while (!download.Wait(100)) {
    if (g_signal != 0 && run.signal == 0) {
      run.signal = g_signal;
      download.Stop();
    }
    std::vector<std::string> live;
    for (const RunProgress::Song& song : download.Progress().running)
      live.push_back(LiveLine(table_, song.row, song));
    printer.Redraw(live);
  }
  if (g_signal != 0 && run.signal == 0) run.signal = g_signal;
  printer.Redraw({});

  const RunProgress end = download.Progress();
  run.summary = download.summary();
  run.reports = download.reports();
  run.seconds = end.seconds;
  const RunSummary& s = run.summary;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", run.seconds);
  err_ << "gedan-cli: " << (run.signal != 0 ? "stopped: " : "") << "saved " << s.saved
       << ", present " << s.present << ", failed " << s.failed;
  if (s.handedOver > 0) err_ << ", handed over " << s.handedOver;
  err_ << "; " << FormatBytes(s.bytes) << " in " << seconds << '\n' << std::flush;
  return run;
}

}  // namespace gedan::cli
