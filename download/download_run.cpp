#include "download/download_run.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "download/directory.h"
#include "download/helper_handover.h"
#include "download/play_info.h"
#include "download/present_songs.h"
#include "download/song_tags.h"
#include "http/connection_reuse.h"
#include "text/encoding.h"

namespace gedan {
namespace {

using Clock = std::chrono::steady_clock;

// A play-info answer taken ahead of its song is asked for again when it is older than this: the
// service's addresses do not last forever.
constexpr auto kPlayInfoFreshFor = std::chrono::seconds(60);

// How long a worker waits for a song that has all its bytes to take its name before the next song
// goes to the other lane: a tenth of the time the song's bytes took to come, within these bounds.
// Over a real link a song takes a good part of a second, and the next one then runs on the lane
// whose connections are open and warm (a connection idle for longer than the link's retransmission
// time-out starts slow again, and the other lane's would have been idle a whole song long); where
// songs arrive in milliseconds, as over loopback, the finish is left to run beside the next song.
constexpr auto kLeastFinishWait = std::chrono::milliseconds(1);
constexpr auto kMostFinishWait = std::chrono::milliseconds(50);

Clock::duration FinishWait(Clock::duration transfer) {
  return std::clamp<Clock::duration>(transfer / 10, kLeastFinishWait, kMostFinishWait);
}

}  // namespace

// A worker's songs take turns on two engine sessions, its lanes. Once a song has every byte, its
// flush to the disk, its tags and its rename take their time on its lane while the next song is
// fetched on the other: a disk that is slow to flush no longer holds the transfers up. And while a
// song is fetched, the worker asks for the play information of the song after it, so that the
// service's answer time is not added to every song either.
//
// A song is reported when it has its name, from the thread that saw it end, and a worker's songs
// are reported in the order they began.
struct DownloadRun::Lane {
  std::unique_ptr<DownloadSession> session;
  std::atomic<int> job{-1};  // the job on the lane, -1: free
  std::atomic<bool> skip{false};
  bool bytesIn = false;           // guarded by the worker's mutex
  Clock::time_point bytesInAt{};  // guarded by the worker's mutex
  SongReport started;             // what the song's start found out; written before its task begins
};

struct DownloadRun::Worker {
  // Before the lanes: their sessions' callbacks use them up to the sessions' end.
  std::mutex mutex;
  std::condition_variable changed;
  // Held while songs are reported, so that they reach the sink in order.
  std::mutex reporting;
  struct Pending {
    std::size_t job = 0;
    bool ended = false;
    SongReport report;
  };
  std::deque<Pending> begun;  // songs begun and not yet reported, oldest first; under `mutex`
  Lane lanes[2];
  int current = 0;  // the lane the next song takes; the worker's thread only
  // How long the last song took from its last byte to its name; guarded by `mutex`.
  Clock::duration lastFinish{};
  // The song after the running one, taken early with its play information (the worker's thread
  // only).
  struct Ahead {
    std::size_t job = 0;
    bool asked = false;  // whether `info` holds an answer
    PlayInfo info;
    Clock::time_point at{};
  };
  std::optional<Ahead> ahead;
  std::thread thread;
};

DownloadRun::DownloadRun(SongTable* table, std::vector<SongJob> jobs, RunOptions options,
                         RunSink* sink)
    : table_(table), jobs_(std::move(jobs)), options_(std::move(options)), sink_(sink) {
  // The plan's names are this run's claims: a song that finds another song under its name takes
  // the next number free of every other song of the run.
  for (SongJob& job : jobs_) job.path = claims_.Claim(job.path);
  reports_.resize(jobs_.size());
  ended_.resize(jobs_.size(), false);
  for (std::size_t k = 0; k < jobs_.size(); ++k) {
    reports_[k].row = jobs_[k].row;
    reports_[k].path = jobs_[k].path;
  }
}

DownloadRun::~DownloadRun() {
  Stop();
  if (coordinator_.joinable()) coordinator_.join();
}

void DownloadRun::Start() {
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    startedAt_ = Clock::now();
  }
  const int count = std::max(1, std::min<int>(options_.externalMode ? 1 : options_.workers,
                                              std::max<int>(1, static_cast<int>(jobs_.size()))));
  workerCount_ = count;
  // Made outside the run's lock: a session's callbacks take it (a song's end is counted) while
  // they hold the session's own.
  std::vector<std::unique_ptr<Worker>> made;
  for (int k = 0; k < count; ++k) {
    auto worker = std::make_unique<Worker>();
    for (Lane& lane : worker->lanes) {
      lane.session = std::make_unique<DownloadSession>(table_, options_.session);
      lane.session->SetCancelToken(&token_);
      Worker* self = worker.get();
      lane.session->SetBytesIn([self, &lane] {
        {
          std::lock_guard hold(self->mutex);
          lane.bytesIn = true;
          lane.bytesInAt = Clock::now();
        }
        self->changed.notify_all();
      });
      lane.session->SetSongFinished(
          [this, self, &lane](int, const TaskResult& result) { LaneEnded(*self, lane, result); });
    }
    made.push_back(std::move(worker));
  }
  {
    std::lock_guard lock(mutex_);
    workers_ = std::move(made);
  }
  coordinator_ = std::thread([this] { Coordinate(); });
}

void DownloadRun::Stop() {
  token_.Cancel();
  std::lock_guard lock(mutex_);
  for (auto& worker : workers_)
    for (Lane& lane : worker->lanes) RequestStop(lane.session->downloader());
}

void DownloadRun::Skip(int job) {
  std::lock_guard lock(mutex_);
  for (auto& worker : workers_) {
    // The lane's job is checked, its skip flag set and its task stopped under the lock its worker
    // takes to move the lane to its next song: otherwise the song could end between the check and
    // the stop, and the skip would land on the song after it (or be lost with the old one).
    // RequestStop only flags the engine, so it is safe to call with the lock held.
    std::lock_guard hold(worker->mutex);
    for (Lane& lane : worker->lanes) {
      if (lane.job != job) continue;
      lane.skip = true;
      RequestStop(lane.session->downloader());
    }
  }
}

bool DownloadRun::Wait(int timeoutMs) {
  std::unique_lock lock(mutex_);
  if (!started_) return true;
  if (timeoutMs < 0) {
    finishedChanged_.wait(lock, [this] { return finished_; });
    return true;
  }
  return finishedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return finished_; });
}

bool DownloadRun::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

RunSummary DownloadRun::summary() const {
  std::lock_guard lock(mutex_);
  return summary_;
}

std::vector<SongReport> DownloadRun::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

void DownloadRun::Coordinate() {
  {
    CancelScope scope(&token_);
    std::string why;
    if (!options_.directory.empty() && !options_.externalMode &&
        MakeDirectories(options_.directory, &why) == MakeDirectoryResult::kFailed) {
      // Not one song can be written: say so once, and try none.
      if (sink_ != nullptr) sink_->FolderRefused(why);
      for (std::size_t k = 0; k < jobs_.size(); ++k) {
        SongReport report;
        report.row = jobs_[k].row;
        report.path = jobs_[k].path;
        report.why = Utf8ToAnsi(why);
        Ended(k, report);
      }
      std::lock_guard lock(mutex_);
      workers_.clear();
    }
    for (auto& worker : workers_) {
      Worker* self = worker.get();
      worker->thread = std::thread([this, self] { Work(*self); });
    }
    for (auto& worker : workers_) worker->thread.join();
  }
  RunSummary summary;
  {
    std::lock_guard lock(mutex_);
    // A stop leaves the songs no worker reached: they are stopped too, so that the counts add up
    // to the songs of the run and nothing calls them failed.
    for (std::size_t k = 0; k < jobs_.size(); ++k) {
      if (ended_[k]) continue;
      reports_[k].outcome = SongOutcome::kStopped;
      summary_.Add(reports_[k]);
      ended_[k] = true;
    }
    summary = summary_;
  }
  if (sink_ != nullptr) sink_->RunEnded(summary, token_.cancelled());
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finishedChanged_.notify_all();
}

void DownloadRun::Work(Worker& worker) {
  CancelScope scope(&token_);
  // The worker asks one service for song after song: one connection serves them all.
  ConnectionReuseScope reuse;
  while (!token_.cancelled()) {
    std::optional<Worker::Ahead> ahead = std::exchange(worker.ahead, std::nullopt);
    const std::size_t k = ahead ? ahead->job : next_++;
    if (k >= jobs_.size()) break;
    const SongJob& job = jobs_[k];
    Lane& lane = worker.lanes[worker.current];
    {
      // Free once its last song (two songs back) has ended.
      std::unique_lock lock(worker.mutex);
      worker.changed.wait(lock, [&lane] { return lane.job < 0; });
      lane.bytesIn = false;
      worker.begun.emplace_back().job = k;
      // Under the lock Skip takes: a skip meant for the lane's last song cannot reach this one.
      lane.skip = false;
      lane.job = static_cast<int>(k);
    }
    const Clock::time_point began = Clock::now();
    if (sink_ != nullptr) sink_->SongStarted(job);
    // An answer asked for long ago may name an address that has expired since.
    const bool fresh = ahead && ahead->asked && Clock::now() - ahead->at < kPlayInfoFreshFor;
    SongReport report;
    if (!BeginSong(lane, job, fresh ? &ahead->info : nullptr, report)) {
      {
        std::lock_guard hold(worker.mutex);
        lane.job = -1;
      }
      SongDone(worker, k, std::move(report));
    } else {
      LookAhead(worker);
      // On once the song has its bytes (it is finished on its lane meanwhile) or has ended.
      bool running = false;
      {
        std::unique_lock lock(worker.mutex);
        worker.changed.wait(lock, [&lane] { return lane.bytesIn || lane.job < 0; });
        // Where the last song was named within the wait (a disk that does not make the flush
        // wait), this one is waited for: the next song then runs on the lane whose connections
        // are warm and whose buffers are still in the processor's cache.
        const Clock::duration wait = FinishWait(lane.bytesInAt - began);
        if (lane.job >= 0 && lane.bytesIn && worker.lastFinish < wait)
          worker.changed.wait_for(lock, wait, [&lane] { return lane.job < 0; });
        running = lane.job >= 0;
      }
      if (running) worker.current = 1 - worker.current;
    }
    // The window's breath between songs; a stop cuts it short.
    if (options_.session.pacing) token_.SleepFor(2);
  }
  {
    std::unique_lock lock(worker.mutex);
    worker.changed.wait(lock, [&worker] { return worker.begun.empty(); });
  }
  // The last report may still be on its way to the sink.
  std::lock_guard wait(worker.reporting);
}

void DownloadRun::LookAhead(Worker& worker) {
  if (worker.ahead) return;
  // Near the end, the songs left go to whichever worker is free first: the other workers take
  // one each.
  if (next_.load() + static_cast<std::size_t>(workerCount_ - 1) >= jobs_.size()) return;
  const std::size_t k = next_++;
  if (k >= jobs_.size()) return;
  Worker::Ahead ahead;
  ahead.job = k;
  const SongJob& job = jobs_[k];
  if (job.playUrl.empty() && !ArchivedCopy(options_.session.archive, job, options_.directory)) {
    ahead.info = ReadPlayInfo(job.playInfoUrl);
    ahead.asked = true;
    ahead.at = Clock::now();
  }
  worker.ahead = std::move(ahead);
}

void DownloadRun::LaneEnded(Worker& worker, Lane& lane, const TaskResult& result) {
  const int k = lane.job;
  if (k < 0) return;
  const SongJob& job = jobs_[static_cast<std::size_t>(k)];
  SongReport ended = ReportOfTask(job.row, result);
  ended.artist = std::move(lane.started.artist);
  ended.title = std::move(lane.started.title);
  ended.durationMs = lane.started.durationMs;
  if (ended.outcome == SongOutcome::kSaved || ended.outcome == SongOutcome::kPresent) {
    // The file's own length, as a later run finds it present: a playlist file lists a song the
    // same way on every run. The service's length stands for audio that tells none.
    const std::int64_t fileMs = AudioLengthMs(AnsiToUtf8(ended.path));
    if (fileMs >= 0) ended.durationMs = fileMs;
  }
  // A skip stops the song's task like a stop does, but the song failed: the run went on without
  // it.
  if ((ended.outcome == SongOutcome::kFailed || ended.outcome == SongOutcome::kStopped) &&
      lane.skip && !token_.cancelled()) {
    ended.outcome = SongOutcome::kFailed;
    ended.why = "skipped";
  }
  SongDone(worker, static_cast<std::size_t>(k), std::move(ended), &lane);
}

void DownloadRun::SongDone(Worker& worker, std::size_t job, SongReport report, Lane* lane) {
  {
    std::lock_guard hold(worker.mutex);
    for (Worker::Pending& pending : worker.begun) {
      if (pending.job != job) continue;
      pending.ended = true;
      pending.report = std::move(report);
    }
    if (lane != nullptr) {
      if (lane->bytesIn) worker.lastFinish = Clock::now() - lane->bytesInAt;
      lane->job = -1;
    }
  }
  worker.changed.notify_all();
  std::lock_guard inOrder(worker.reporting);
  for (;;) {
    Worker::Pending next;
    {
      std::lock_guard hold(worker.mutex);
      if (worker.begun.empty() || !worker.begun.front().ended) break;
      next = std::move(worker.begun.front());
      worker.begun.pop_front();
    }
    Ended(next.job, next.report);
  }
  worker.changed.notify_all();
}

void DownloadRun::Ended(std::size_t index, const SongReport& report) {
  const SongJob& job = jobs_[index];
  // A song that never reached the engine says so in its row too.
  if (report.outcome == SongOutcome::kFailed && report.engine.outcome == TaskOutcome::kNone &&
      table_ != nullptr && !options_.externalMode)
    table_->SetItemText(job.row, kColumnStatus, kStatusFailed);
  {
    std::lock_guard lock(mutex_);
    summary_.Add(report);
    reports_[index] = report;
    ended_[index] = true;
  }
  if (sink_ != nullptr) sink_->SongEnded(job, report);
}

bool DownloadRun::BeginSong(Lane& lane, const SongJob& job, const PlayInfo* asked,
                            SongReport& report) {
  report.row = job.row;
  report.path = job.path;
  if (options_.externalMode) {
    HandOverToHelper(job, report);
    return false;
  }
  if (!StartEngineTask(lane, job, asked, report)) {
    if (report.outcome == SongOutcome::kPresent) DescribePresentSong(job, report);
    return false;
  }
  // A stop or a skip that came while the task was being added has to reach it too.
  if (token_.cancelled() || lane.skip) RequestStop(lane.session->downloader());
  return true;
}

bool DownloadRun::StartEngineTask(Lane& lane, const SongJob& job, const PlayInfo* asked,
                                  SongReport& report) {
  DownloadSession& session = *lane.session;
  SongArchive* archive = options_.session.archive;
  if (archive != nullptr) {
    ShowArchiveMessage(archive);
    if (const std::optional<ArchivedSong> song = ArchivedCopy(archive, job, options_.directory)) {
      session.MarkPresent(job.row);
      report.outcome = SongOutcome::kPresent;
      report.path = Utf8ToAnsi(song->utf8Path);
      report.engine.outcome = TaskOutcome::kPresent;
      report.engine.finalPath = report.path;
      report.engine.total = song->size;
      report.engine.done = song->size;
      return false;
    }
  }
  // A file under the song's name that is known to be another song is no reason to skip this one.
  Text path = job.path;
  while (HoldsAnotherSong(AnsiToUtf8(path), job.hash, archive)) path = claims_.ClaimNext(path);
  report.path = path;
  if (!job.directory.empty()) {
    std::string why;
    if (MakeDirectories(job.directory, &why) == MakeDirectoryResult::kFailed) {
      report.why = Utf8ToAnsi(why);
      return false;
    }
  }

  PlayInfo info;
  if (asked != nullptr) {
    info = *asked;
  } else if (job.playUrl.empty()) {
    info = ReadPlayInfo(job.playInfoUrl);
  } else {
    info.ok = true;
    info.playUrl = job.playUrl;
  }
  if (token_.cancelled()) {
    report.outcome = SongOutcome::kStopped;
    report.why = "stopped";
    return false;
  }
  if (lane.skip) {
    report.why = "skipped";
    return false;
  }
  if (info.playUrl.empty()) {
    if (info.ok)
      report.why = "the play-info answer has no play URL";
    else
      report.why = info.status.empty() ? Text("no play-info answer")
                                       : "no play-info answer (" + info.status + ")";
    return false;
  }
  {
    const SongTags names = TagsFromRow(job.name, info.songName, info.authorName);
    report.artist = names.artist;
    report.title = names.title;
    report.durationMs = info.timelengthMs;
  }
  SongExtras extras;
  if (!job.hash.empty()) {
    extras.hash = job.hash;
    extras.writeTags = options_.writeTags;
    extras.writeLyrics = options_.writeLyrics;
    extras.tags = TagsFromRow(job.name, info.songName, info.authorName, info.albumName);
    extras.tags.lyrics = info.lyrics;
    extras.tags.hash = job.hash;
    if (options_.id3v23) extras.tags.version = Id3Version::kV23;
    if (extras.writeTags && options_.writeCover && !info.image.empty())
      extras.coverUrl = CoverUrl(info.image);
  }
  // The task's end reads it, and may come before StartDownloadTask returns.
  lane.started = report;
  if (!session.StartDownloadTask(info.playUrl, path, job.row, std::move(extras))) {
    if (token_.cancelled()) {
      report.outcome = SongOutcome::kStopped;
      report.why = "stopped";
    } else {
      report.why = "not a URL the engine can fetch (http, https or ftp)";
    }
    return false;
  }
  return true;
}

RunProgress DownloadRun::Progress() const {
  RunProgress progress;
  progress.songs = static_cast<int>(jobs_.size());
  progress.retryLimit = RetryLimit(options_.session);
  Clock::time_point started;
  {
    std::lock_guard lock(mutex_);
    progress.ended = summary_;
    started = startedAt_;
    for (const auto& worker : workers_) {
      for (const Lane& lane : worker->lanes) {
        const int job = lane.job;
        if (job < 0) continue;
        const ProgressSnapshot song = GetProgress(lane.session->downloader());
        RunProgress::Song running;
        running.job = job;
        running.row = jobs_[static_cast<std::size_t>(job)].row;
        if (song.running) {
          running.done = song.done;
          running.total = song.total;
          running.bytesPerSecond = song.bytesPerSecond;
        }
        DownloadSession::Trouble trouble = lane.session->trouble();
        running.failures = trouble.failures;
        running.lastFailure = std::move(trouble.lastFailure);
        progress.bytesPerSecond += running.bytesPerSecond;
        progress.running.push_back(running);
      }
    }
  }
  std::sort(progress.running.begin(), progress.running.end(),
            [](const RunProgress::Song& a, const RunProgress::Song& b) { return a.job < b.job; });
  if (started != Clock::time_point{})
    progress.seconds = std::chrono::duration<double>(Clock::now() - started).count();

  EstimateWhatIsLeft(progress);
  return progress;
}

}  // namespace gedan
