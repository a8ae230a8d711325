#include "cli/job_runner.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include <unistd.h>

#include "cli/json_line.h"
#include "text/encoding.h"

namespace gedan::cli {
namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnStopSignal(int number) {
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

std::string HumanBytes(std::int64_t bytes) {
  char text[32];
  const double value = static_cast<double>(bytes);
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
  } else if (bytes < (1 << 20)) {
    std::snprintf(text, sizeof text, "%.1f KiB", value / 1024);
  } else if (bytes < (std::int64_t{1} << 30)) {
    std::snprintf(text, sizeof text, "%.1f MiB", value / (1 << 20));
  } else {
    std::snprintf(text, sizeof text, "%.2f GiB", value / (1 << 30));
  }
  return text;
}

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

std::string LiveLine(const SongTable& table, int row, const ProgressSnapshot& progress) {
  constexpr int kBarWidth = 20;
  std::string line = FitColumns(SongLabel(table, row), 36) + " [";
  const double fraction =
      progress.total > 0 ? static_cast<double>(progress.done) / static_cast<double>(progress.total)
                         : 0.0;
  const int filled = static_cast<int>(fraction * kBarWidth);
  line += std::string(static_cast<std::size_t>(filled), '#') +
          std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] ";
  line += HumanBytes(progress.done);
  if (progress.total >= 0) {
    line += '/';
    line += HumanBytes(progress.total);
  }
  line += "  ";
  line += HumanBytes(progress.bytesPerSecond);
  line += "/s";
  if (progress.total > 0 && progress.bytesPerSecond > 0) {
    const std::int64_t left = (progress.total - progress.done) / progress.bytesPerSecond;
    line += "  ETA " + std::to_string(left) + "s";
  }
  return line;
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
      return label + ": saved (" + HumanBytes(report.engine.total) + ")";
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

struct Worker {
  std::unique_ptr<DownloadSession> session;
  std::thread thread;
  std::atomic<int> row{-1};
  SteadyClock::time_point songStarted{};  // set before the song's task starts
};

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

}  // namespace

int JobRun::ExitCode() const {
  if (signal != 0) return 128 + signal;
  return summary.failed > 0 ? 1 : 0;
}

JobRunner::JobRunner(MemorySongTable& table, JobOptions options, std::ostream& err)
    : table_(table), options_(options), err_(err) {}

JobRun JobRunner::Run(const std::vector<int>& rows, const StartJob& start) {
  const auto started = std::chrono::steady_clock::now();
  const bool interactive =
      options_.interactive >= 0 ? options_.interactive != 0 : ::isatty(STDERR_FILENO) == 1;
  Printer printer(err_, interactive, options_.quiet);
  StopSignals signals;
  JobRun run;
  std::mutex summaryMutex;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopping{false};
  std::atomic<int> working{0};

  JsonEvents json(options_.json);

  auto take = [&](const SongReport& report, const Worker& worker) {
    {
      std::lock_guard lock(summaryMutex);
      run.summary.Add(report);
    }
    json.Ended(table_, report, worker.songStarted);
    printer.Event(OutcomeLine(table_, report), report.outcome == SongOutcome::kFailed);
  };

  const int count = std::max(1, std::min<int>(options_.workers, static_cast<int>(rows.size())));
  std::vector<std::unique_ptr<Worker>> workers;
  for (int k = 0; k < count; ++k) {
    auto worker = std::make_unique<Worker>();
    worker->session = std::make_unique<DownloadSession>(&table_, options_.session);
    worker->session->SetSongFinished([&, self = worker.get()](int row, const TaskResult& result) {
      take(ReportOfTask(row, result), *self);
    });
    workers.push_back(std::move(worker));
  }
  working = count;
  for (auto& worker : workers) {
    Worker* self = worker.get();
    worker->thread = std::thread([&, self] {
      while (!stopping) {
        const std::size_t k = next++;
        if (k >= rows.size()) break;
        const int row = rows[k];
        if (!printer.interactive()) printer.Event(SongLabel(table_, row) + ": started", false);
        json.Started(table_, row);
        self->songStarted = SteadyClock::now();
        self->row = row;
        SongReport report;
        if (start(row, *self->session, report)) {
          if (stopping) self->session->Stop();
          self->session->WaitUntilFree();
        } else {
          take(report, *self);
        }
        self->row = -1;
      }
      --working;
    });
  }

  while (working > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (g_signal != 0 && !stopping) {
      stopping = true;
      run.signal = g_signal;
      for (auto& worker : workers) worker->session->Stop();
    }
    std::vector<std::string> live;
    for (auto& worker : workers) {
      const int row = worker->row;
      if (row >= 0)
        live.push_back(LiveLine(table_, row, GetProgress(worker->session->downloader())));
    }
    printer.Redraw(live);
  }
  for (auto& worker : workers) worker->thread.join();
  printer.Redraw({});

  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const RunSummary& s = run.summary;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", run.seconds);
  err_ << "gedan-cli: " << (run.signal != 0 ? "stopped: " : "") << "saved " << s.saved
       << ", present " << s.present << ", failed " << s.failed;
  if (s.handedOver > 0) err_ << ", handed over " << s.handedOver;
  err_ << "; " << HumanBytes(s.bytes) << " in " << seconds << '\n' << std::flush;
  return run;
}

}  // namespace gedan::cli
