#pragma once

// The object behind the Download handle of download_engine.h: a worker thread that runs one task
// at a time (task_run.h), the curl multi handle and connections it keeps between tasks, and the
// progress counters other threads read.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "engine/connection.h"
#include "engine/download_engine.h"
#include "engine/task_setup.h"

namespace gedan {

class Download {
 public:
  Download();
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  bool Add(engine::TaskSetup setup);
  // Asks the running task (if any) to stop and returns at once: the id of the task asked, 0 when
  // none ran.
  std::uint64_t RequestStop();
  void Stop();
  bool Wait(int timeoutMs);
  void SetPath(TextView path);
  ProgressSnapshot Progress();
  std::int64_t Speed() {
    std::int64_t now = received_.load(std::memory_order_relaxed);
    return now - speedMark_.exchange(now);
  }

  // The rest belongs to the worker thread and the task it runs, except where a member is atomic
  // or guarded by a mutex of its own.
  void Work();
  void Sample(bool force);
  bool StopRequested(std::uint64_t id) const { return stopUpTo_.load() >= id; }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<engine::TaskSetup> queued_;
  std::uint64_t accepted_ = 0;
  std::uint64_t finished_ = 0;
  bool quit_ = false;
  std::atomic<bool> busy_{false};
  std::atomic<std::uint64_t> stopUpTo_{0};
  std::thread worker_;

  CURLM* multi_ = nullptr;
  std::vector<std::unique_ptr<engine::Connection>> connections_;
  Text* taskPath_ = nullptr;  // the running task's path, for SetTaskPath (worker thread only)

  std::atomic<std::int64_t> done_{0};
  std::atomic<std::int64_t> total_{-1};
  std::atomic<std::int64_t> received_{0};
  std::atomic<std::int64_t> speedMark_{0};

  std::mutex resultMutex_;
  TaskResult result_;

  std::mutex sampleMutex_;
  struct SpeedSample {
    std::chrono::steady_clock::time_point at;
    std::int64_t received;
  };
  std::deque<SpeedSample> samples_;
  std::chrono::steady_clock::time_point lastSample_{};
};

}  // namespace gedan
