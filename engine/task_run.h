#pragma once

// One task from its first report to its last, on the Download object's worker thread: choosing
// the target name, opening (or resuming) the ".part" file, the transfers over the multi handle,
// and the final rename. Its members are spread over three files by what they do:
//   task_run.cpp       the task's beginning and end: target, ".part" file, control record, result
//   task_transfer.cpp  requests, curl's callbacks, the transfer loop, retries
//   task_answer.cpp    checking an answer before its first byte is written
// Nothing here is shared with another thread except through the Download object's atomics.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "engine/connection.h"
#include "engine/download_object.h"
#include "engine/part_control.h"
#include "engine/rate_pacer.h"
#include "engine/task_setup.h"
#include "text/encoding.h"

namespace gedan::engine {

// A server that keeps answering in ways that force a fresh start gives up after this many.
inline constexpr int kMaxRestarts = 3;

class TaskRun {
 public:
  TaskRun(Download& owner, TaskSetup& setup) : d_(owner), setup_(setup) {}
  void Run();

  // curl's header and body callbacks; `self` is the Connection.
  static std::size_t OnHeader(char* data, std::size_t, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t, std::size_t count, void* self);

 private:
  int Report(int state, int connection, std::int64_t value, std::int64_t value2 = 0) {
    if (!setup_.stateCallback) return 0;
    return setup_.stateCallback(state, connection, value, value2, &d_);
  }
  void Log(const std::string& line) {
    if (setup_.messageCallback) setup_.messageCallback(Utf8ToAnsi(line));
  }

  // task_run.cpp
  bool ChooseTarget();
  bool OpenPartFile();
  // Every byte of the file so far is given up: the other connections' work is cancelled and the
  // ".part" file emptied. False (the task failed) when the file cannot be emptied.
  bool DropKeptBytes(const Connection* keep);
  void ResetFresh(const Connection* keep);
  void SaveControl();
  void Finish();
  bool FinishComplete();
  bool LooksLikeWebPage();
  void WriteCompleteRecord();
  ControlRecord Record() const;
  void Fail(TaskError error, const std::string& detail, long status = 0);
  bool AllComplete() const;
  std::int64_t PartBytes() const;

  // task_transfer.cpp
  void Transfer();
  Connection& Conn(int index);
  int Planned() const;
  void StartRequest(Connection& c);
  bool TakePendingPart(Connection& c, bool fromBack = false);
  bool ReadBlock(Connection& c, const char* data, std::size_t count);
  bool Store(Connection& c, const char* data, std::size_t size, std::int64_t offset);
  bool WriteOut(Connection& c, const char* data, std::size_t size, std::int64_t offset);
  void Written(Connection& c, std::int64_t offset, std::size_t size);
  bool Flush(Connection& c);
  void FlushAll();
  void StartMoreConnections();
  void HandleDone(Connection& c, CURLcode code);
  void AnswerEnded(Connection& c);
  void ConnectionFailed(Connection& c, CURLcode code);
  void EndConnection(Connection& c, bool failed);
  void Cancel(Connection& c);
  // The file starts again from its first byte on `c`, every other connection of it cancelled.
  void StartOver(Connection& c);
  // Compares the answer's bytes at c.verifyAt with the kept ones; false when they differ.
  bool Verify(Connection& c, const char*& data, std::size_t& count);
  // Whether the last kStalledTaskSeconds brought less than the lowest pace: then the task fails.
  bool Stalled();

  // task_answer.cpp
  bool Decide(Connection& c);
  bool AdoptWholeFile(Connection& c);
  // The file on the server is another version than the bytes kept: the first time, the file
  // starts again (c.abort = kNewVersion); the second time in one task, the task fails.
  bool NewVersion(Connection& c, const std::string& why);
  void Plan(std::int64_t total, std::int64_t firstEnd);
  // The first part is in before the further connections started: when the rest would follow
  // soon at the pace it came, it becomes one part for this connection.
  void MaybeKeepOneConnection(Connection& c);

  Download& d_;
  TaskSetup& setup_;
  TaskResult result_;
  std::string finalPath_;  // UTF-8
  std::string partPath_;
  std::string controlPath_;
  int fd_ = -1;

  std::vector<Part> parts_;
  std::deque<int> pending_;  // parts no connection has taken
  bool decided_ = false;     // the first answer told the size (or that there is none)
  bool reportedTotal_ = false;
  bool wholeFile_ = false;    // no ranges: one connection reads the file from 0
  bool unknownDone_ = false;  // the answer without a size has ended
  std::int64_t total_ = -1;
  FileVersion version_;    // of the first answer (or of the record resumed from)
  bool resuming_ = false;  // the parts came from a control file, not yet confirmed
  ControlRecord resumeRecord_;
  // Parts resumed from a record whose kept bytes no answer has confirmed yet.
  std::vector<bool> unverified_;
  bool finishedBefore_ = false;  // the record said the file was complete: no transfer is needed
  bool probeWithoutRange_ = false;
  int restarts_ = 0;
  int versionChanges_ = 0;
  std::string lastTry_;  // why the last connection failed, for a task that stalls
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::int64_t>> paceSamples_;
  RatePacer pacer_;  // of setup_.speedLimit
  bool failed_ = false;
  bool stopped_ = false;
  std::chrono::steady_clock::time_point lastControl_{};
  std::chrono::steady_clock::time_point plannedAt_{};  // when the first answer split the file
  std::chrono::steady_clock::time_point splitAt_{};    // further connections start from then
};

}  // namespace gedan::engine
