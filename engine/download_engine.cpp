// The public functions of download_engine.h and the Download object behind them: a worker thread
// that takes one task at a time and runs it (task_run.h), and the progress other threads read.

#include "engine/download_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <curl/curl.h>

#include "engine/ascii_fields.h"
#include "engine/download_object.h"
#include "engine/task_run.h"
#include "engine/task_setup.h"
#include "http/curl_setup.h"

namespace gedan {
namespace {

using Clock = std::chrono::steady_clock;
using engine::kDefaultBufferSize;
using engine::kDefaultRetryCount;
using engine::kDefaultRetryIntervalMs;
using engine::kDefaultTimeoutMs;
using engine::TaskSetup;

// Unforced samples are taken at most every 200 ms; the 12 kept then span about 2.4 seconds, more
// than the 1.2-second window Progress looks at.
constexpr auto kSampleInterval = std::chrono::milliseconds(200);

// Network settings shared by the process, set by SetNetworkOptions and copied into each setup by
// AddTask, so a change reaches only tasks added after it.
std::atomic<int> gBufferSize{kDefaultBufferSize};
std::atomic<int> gRetryIntervalMs{kDefaultRetryIntervalMs};
std::atomic<int> gRetryCount{kDefaultRetryCount};

// The scheme in lower case when it is one the engine fetches, and whether a host follows it.
std::optional<std::string> SchemeWithHost(std::string_view url) {
  std::string scheme;
  for (std::string_view known : {"http", "https", "ftp"}) {
    std::string prefix = std::string(known) + "://";
    if (engine::StartsWithNoCase(url, prefix)) {
      scheme = known;
      url.remove_prefix(prefix.size());
      break;
    }
  }
  if (scheme.empty()) return std::nullopt;
  std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // A bracketed IPv6 literal keeps what lies between the brackets, so its colons are not taken for
  // a port: "[::1]:80" gives "::1".
  if (!host.empty() && host.front() == '[') {
    host = host.substr(0, host.find(']'));
    host.remove_prefix(1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return scheme;
}

}  // namespace

// The multi handle exists before the worker starts, so RequestStop and the destructor can always
// wake it.
Download::Download() {
  InitCurlOnce();
  multi_ = curl_multi_init();
  worker_ = std::thread([this] { Work(); });
}

Download::~Download() {
  {
    std::lock_guard lock(mutex_);
    // Set under mutex_ so that the worker's wait predicate sees it; the multi wakeup rouses a
    // transfer wait that is under way.
    quit_ = true;
  }
  changed_.notify_all();
  if (multi_ != nullptr) curl_multi_wakeup(multi_);
  // The worker is joined before the connections leave the multi handle and are freed, so no task
  // still uses them.
  worker_.join();
  for (auto& c : connections_) {
    if (c->active) curl_multi_remove_handle(multi_, c->easy);
  }
  connections_.clear();
  curl_multi_cleanup(multi_);
}

bool Download::Add(TaskSetup setup) {
  std::lock_guard lock(mutex_);
  // One task at a time: Add refuses while one is queued or running, and once shutdown has begun.
  if (busy_ || queued_ || quit_) return false;
  // Ids rise by one per accepted task; RequestStop, Stop and Wait compare finished_ with accepted_
  // to tell whether the latest task is done.
  setup.id = ++accepted_;
  busy_ = true;
  queued_ = std::move(setup);
  changed_.notify_all();
  return true;
}

void Download::Work() {
  while (true) {
    TaskSetup setup;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return quit_ || queued_.has_value(); });
      // Even with quit_ set, a task already queued is still run; the worker returns only when none
      // is queued.
      if (!queued_) return;
      setup = std::move(*queued_);
      queued_.reset();
    }
    // The counters start afresh for each task, so Progress does not add one task's bytes to the
    // last one's.
    done_ = 0;
    total_ = -1;
    received_ = 0;
    speedMark_ = 0;
    {
      std::lock_guard lock(sampleMutex_);
      samples_.clear();
    }
    {
      std::lock_guard lock(resultMutex_);
      result_ = TaskResult{};
    }
    // The task runs on this thread; when Run returns, finished_ takes its id and every waiter is
    // woken.
    engine::TaskRun run(*this, setup);
    run.Run();
    {
      std::lock_guard lock(mutex_);
      finished_ = setup.id;
    }
    changed_.notify_all();
  }
}

// Stops every task accepted so far: the target is the latest id, and 0 comes back when that task
// has already finished.
std::uint64_t Download::RequestStop() {
  std::uint64_t target = 0;
  {
    std::lock_guard lock(mutex_);
    target = accepted_;
    if (finished_ >= target) return 0;
  }
  // stopUpTo_ only grows: the loop raises it to the target and leaves it alone once another thread
  // has set it higher.
  std::uint64_t previous = stopUpTo_.load();
  while (previous < target && !stopUpTo_.compare_exchange_weak(previous, target)) {
  }
  curl_multi_wakeup(multi_);
  return target;
}

void Download::Stop() {
  const std::uint64_t target = RequestStop();
  // On the worker thread, for example from a callback it runs, Stop only asks, since waiting there
  // for its own task would never end.
  if (target == 0 || std::this_thread::get_id() == worker_.get_id()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this, target] { return finished_ >= target; });
}

bool Download::Wait(int timeoutMs) {
  std::unique_lock lock(mutex_);
  // The target is fixed at the call, so a task added later is not waited for; a negative timeout
  // waits without limit, otherwise the result tells whether the task finished in time.
  std::uint64_t target = accepted_;
  auto ready = [this, target] { return finished_ >= target; };
  if (timeoutMs < 0) {
    changed_.wait(lock, ready);
    return true;
  }
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

// From any thread but the worker, or while taskPath_ is null, the call does nothing.
void Download::SetPath(TextView path) {
  // Only the worker thread runs the state callback, and only it reads the path.
  if (std::this_thread::get_id() == worker_.get_id() && taskPath_ != nullptr) {
    *taskPath_ = Text(path);
  }
}

void Download::Sample(bool force) {
  auto now = Clock::now();
  if (!force && now - lastSample_ < kSampleInterval) return;
  lastSample_ = now;
  std::lock_guard lock(sampleMutex_);
  samples_.push_back({now, received_.load(std::memory_order_relaxed)});
  while (samples_.size() > 12) samples_.pop_front();
}

ProgressSnapshot Download::Progress() {
  ProgressSnapshot snapshot;
  snapshot.done = done_.load(std::memory_order_relaxed);
  snapshot.total = total_.load(std::memory_order_relaxed);
  snapshot.running = busy_.load();
  auto now = Clock::now();
  std::int64_t received = received_.load(std::memory_order_relaxed);
  std::lock_guard lock(sampleMutex_);
  // The oldest sample within the last second or so gives the average.
  for (const SpeedSample& sample : samples_) {
    auto age = now - sample.at;
    // Samples are in time order, so the first within 1.2 s is the oldest there; one under 100 ms
    // old is passed over. A sample 1.0 s old with 600,000 fewer bytes gives 600,000 bytes per
    // second; with none in range, bytesPerSecond keeps its default.
    if (age <= std::chrono::milliseconds(1200) && age >= std::chrono::milliseconds(100)) {
      double seconds = std::chrono::duration<double>(age).count();
      snapshot.bytesPerSecond =
          static_cast<std::int64_t>(static_cast<double>(received - sample.received) / seconds);
      break;
    }
  }
  return snapshot;
}

void SetNetworkOptions(int bufferSize, int retryIntervalMs, int retryCount) {
  gBufferSize = bufferSize > 0 ? bufferSize : kDefaultBufferSize;
  gRetryIntervalMs = retryIntervalMs > 0 ? retryIntervalMs : kDefaultRetryIntervalMs;
  // Zero picks the default, and a negative count sets 0: -3 gives 0, 0 gives kDefaultRetryCount.
  gRetryCount = retryCount > 0 ? retryCount : (retryCount < 0 ? 0 : kDefaultRetryCount);
}

Download* CreateDownload() {
  return new Download();
}

bool AddTask(Download* download, const TaskParam& param) {
  if (download == nullptr) return false;
  // A scheme other than http, https or ftp, or a URL naming no host, is refused before any setup
  // is built.
  std::optional<std::string> scheme = SchemeWithHost(param.url);
  if (!scheme) return false;
  TaskSetup setup;
  setup.scheme = *scheme;
  setup.url = param.url;
  setup.localPath = param.localPath;
  setup.ftpUser = param.ftpUser;
  setup.ftpPassword = param.ftpPassword;
  // Connections are kept to 1 through 16, and a negative speed limit counts as 0.
  setup.connections = std::clamp(param.connections, 1, 16);
  setup.speedLimit = std::max(0, param.speedLimit);
  setup.connectTimeout = param.connectTimeout > 0 ? param.connectTimeout : kDefaultTimeoutMs;
  // One clock watches both directions; the longer of the two limits applies.
  int receive = param.receiveTimeout > 0 ? param.receiveTimeout : kDefaultTimeoutMs;
  int send = param.sendTimeout > 0 ? param.sendTimeout : kDefaultTimeoutMs;
  setup.stallTimeout = std::max(receive, send);
  setup.bufferSize = gBufferSize.load();
  setup.retryIntervalMs = gRetryIntervalMs.load();
  setup.retryCount = gRetryCount.load();
  // curl reads at least 1 KiB and at most 512 KiB at a time.
  setup.receiveBlock =
      std::clamp(param.receiveBlock > 0 ? param.receiveBlock : setup.bufferSize, 1024, 512 * 1024);
  // A writeBlock of 0 selects the default; a negative one clamps to 0.
  setup.writeBlock = param.writeBlock == 0
                         ? kDefaultWriteBlock
                         : std::clamp(param.writeBlock, 0, engine::kMaxWriteBlock);
  setup.messageCallback = param.messageCallback;
  setup.stateCallback = param.stateCallback;
  setup.bytesIn = param.bytesIn;
  setup.beforeRename = param.beforeRename;
  setup.audioOnly = param.audioOnly;
  setup.httpProxy = param.httpProxy;
  // A proxy without a colon gets port 80: "host" becomes "host:80".
  if (!setup.httpProxy.empty() && setup.httpProxy.find(':') == Text::npos) setup.httpProxy += ":80";
  setup.referer = param.referer;
  // The prefix keeps a given identity apart from a URL that reads the same.
  setup.identity = param.identity.empty() ? "url " + param.url : "id " + param.identity;
  setup.lowestSpeed = std::max(0, param.lowestSpeed);
  setup.lowestSpeedTime =
      param.lowestSpeedTime > 0 ? std::min(param.lowestSpeedTime, 86400) : kSlowConnectionSeconds;
  if (setup.referer.empty()) {
    std::size_t slash = param.url.rfind('/');
    std::size_t hostStart = param.url.find("://");
    if (slash != Text::npos && hostStart != Text::npos && slash > hostStart + 2) {
      setup.referer = param.url.substr(0, slash);
    } else {
      setup.referer = param.url;
    }
  }
  // Add may still refuse when a task is queued or running.
  return download->Add(std::move(setup));
}

std::int64_t GetDoneLength(Download* download) {
  // A relaxed read without locking; the count may trail the worker slightly.
  return download == nullptr ? 0 : download->done_.load(std::memory_order_relaxed);
}

std::int64_t GetSpeed(Download* download) {
  return download == nullptr ? 0 : download->Speed();
}

ProgressSnapshot GetProgress(Download* download) {
  return download == nullptr ? ProgressSnapshot{} : download->Progress();
}

TaskResult GetTaskResult(Download* download) {
  if (download == nullptr) return {};
  std::lock_guard lock(download->resultMutex_);
  return download->result_;
}

bool IsBusy(Download* download) {
  return download != nullptr && download->busy_.load();
}

void SetTaskPath(Download* task, TextView newLocalPath) {
  if (task != nullptr) task->SetPath(newLocalPath);
}

void StopTask(Download* download) {
  if (download != nullptr) download->Stop();
}

void RequestStop(Download* download) {
  if (download != nullptr) download->RequestStop();
}

bool WaitTask(Download* download, int timeoutMs) {
  // A null handle counts as having nothing to wait for, so the answer is true.
  return download == nullptr || download->Wait(timeoutMs);
}

void DestroyDownload(Download* download) {
  if (download == nullptr) return;
  // Stop ends any unfinished task and waits for it before the object is deleted.
  download->Stop();
  delete download;
}

}  // namespace gedan
