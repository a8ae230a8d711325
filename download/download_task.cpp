#include "download/download_task.h"

#include <memory>
#include <utility>

#include <sys/stat.h>

#include "engine/task_setup.h"
#include "frontend/event_pump.h"
#include "http/cancel_token.h"
#include "http/web_access.h"
#include "text/encoding.h"
#include "text/numbers.h"

namespace gedan {
namespace {

// The task record as it stands before the first song; the values of a song are written over it
// for each task.
void SetStartUpValues(TaskParam& settings) {
  settings = TaskParam{};
  settings.flags = 1;
  settings.ftpUser = "anonymous";
  settings.ftpPassword = "gedan@example.org";  // an anonymous FTP login, 17 characters
  settings.connections = 1;
  settings.speedLimit = 0;
  settings.connectTimeout = 20000;
  settings.sendTimeout = 20000;
  settings.receiveTimeout = 20000;
  settings.stopWait = 1000;
  settings.receiveBlock = 20480;
  settings.sendBlock = 1024;
  settings.ftpTransferType = 1;
  settings.binaryExtensions = ".exe|.rar|.zip|.gif|.jpg|.mp3|.rm";
}

// A cover the service is slow to give is left out rather than holding the song back.
constexpr int kCoverTimeoutSeconds = 10;

// Tags the finished ".part" file the engine holds; refused (and why) when the tag could not be
// written. A stop that came while the cover was fetched stops the song: it is finished by a later
// run, cover and all, rather than saved without it.
FinishAnswer TagFinishedSong(int& fd, const std::string& utf8PartPath, const SongExtras& extras,
                             CancelToken* cancel, Text& detail) {
  // Neither a cover nor a tag for a body that is no MPEG audio: it stays as it came.
  if (!IsMpegAudioAt(fd)) return FinishAnswer::kRename;
  SongTags tags = extras.tags;
  if (!extras.coverUrl.empty()) tags.cover = FetchCover(extras.coverUrl);
  if (cancel != nullptr && cancel->cancelled()) return FinishAnswer::kStop;
  const TagResult result = WriteSongTagsAt(fd, utf8PartPath, tags);
  if (result.outcome != TagOutcome::kFailed) return FinishAnswer::kRename;
  detail = "cannot write tags: " + result.detail;
  return FinishAnswer::kRefuse;
}

}  // namespace

Bytes FetchCover(TextView url) {
  WebRequest request;
  request.url = Text(url);
  request.timeoutSeconds = kCoverTimeoutSeconds;
  request.deadlineSeconds = kCoverTimeoutSeconds;
  request.maxBodyBytes = kMaxCoverBytes;
  Bytes bytes;
  Text status;
  bool complete = false;
  WebOutputs outputs;
  outputs.responseBytes = &bytes;
  outputs.status = &status;
  outputs.bodyComplete = &complete;
  WebAccess(request, outputs);
  if (!complete || !status.starts_with("200") || bytes.size() > kMaxCoverBytes || !IsImage(bytes))
    return {};
  return bytes;
}

Text ProgressText(std::int64_t done, std::int64_t total, std::int64_t bytesSincePrevious) {
  const Text kilobytes = FormatNumber(static_cast<double>(bytesSincePrevious) / 1024.0, 2) + "KB";
  if (total <= 0) return kilobytes;
  const double percent = static_cast<double>(done) / static_cast<double>(total) * 100.0;
  return FormatNumber(percent, 0) + "% + " + kilobytes;
}

DownloadSession::DownloadSession(SongTable* table, SessionOptions options)
    : options_(options), downloader_(CreateDownload()), table_(table) {
  SetStartUpValues(taskSettings_);
}

DownloadSession::~DownloadSession() {
  table_.store(nullptr);
  DestroyDownload(downloader_);
}

DownloadSession::Trouble DownloadSession::trouble() const {
  std::lock_guard lock(troubleMutex_);
  return trouble_;
}

int RetryLimit(const SessionOptions& options) {
  if (options.retryCount == kNoRetry) return 0;
  return options.retryCount > 0 ? options.retryCount : engine::kDefaultRetryCount;
}

void DownloadSession::NoteEngineLine(const Text& line) {
  // "connection 2 failed at 81920: Failed to connect to ..." (engine/task_transfer.cpp)
  const std::string text = AnsiToUtf8(line);
  if (!text.starts_with("connection ")) return;
  const std::size_t failed = text.find(" failed at ");
  if (failed == std::string::npos) return;
  const std::size_t colon = text.find(": ", failed);
  std::lock_guard lock(troubleMutex_);
  // The limit holds per connection, and a connection that moved on starts counting again: shown
  // as "retry N of LIMIT", the count never goes past the limit the user set.
  const int limit = RetryLimit(options_);
  if (limit <= 0 || trouble_.failures < limit) ++trouble_.failures;
  trouble_.lastFailure = colon == std::string::npos ? std::string() : text.substr(colon + 2);
}

void DownloadSession::SetTable(SongTable* table) {
  table_.store(table);
}

void DownloadSession::SetOptions(const SessionOptions& options) {
  options_ = options;
}

void DownloadSession::SetSongFinished(SongFinished handler) {
  std::lock_guard lock(finishedMutex_);
  songFinished_ = std::move(handler);
}

void DownloadSession::SetBytesIn(BytesIn handler) {
  std::lock_guard lock(finishedMutex_);
  bytesIn_ = std::move(handler);
}

bool DownloadSession::StartDownloadTask(TextView playUrl, TextView path, int row,
                                        SongExtras extras) {
  SetNetworkOptions(options_.bufferSize, options_.retryIntervalMs, options_.retryCount);
  taskSettings_.flags = 4096;
  taskSettings_.url = Text(playUrl);
  taskSettings_.stopWait = 1000;
  taskSettings_.connections = options_.connections;
  taskSettings_.localPath = Text(path);
  taskSettings_.connectTimeout = 5000;
  taskSettings_.sendTimeout = 5001;
  taskSettings_.receiveTimeout = 10000;
  taskSettings_.receiveBlock = options_.receiveBlock;
  taskSettings_.writeBlock = options_.writeBlock;
  taskSettings_.lowestSpeed = options_.lowestSpeed;
  taskSettings_.speedLimit = options_.speedLimit;
  taskSettings_.audioOnly = true;
  currentRow_.store(row);
  {
    std::lock_guard lock(troubleMutex_);
    trouble_ = {};
  }
  taskSettings_.messageCallback = [this](const Text& line) { NoteEngineLine(line); };
  taskSettings_.bytesIn = [this] {
    std::lock_guard lock(finishedMutex_);
    if (bytesIn_) bytesIn_();
  };
  // Shared by the task's callbacks, which the engine copies.
  auto song = std::make_shared<const SongExtras>(std::move(extras));
  // A song's address expires; its hash names it across runs.
  taskSettings_.identity = song->hash.empty() ? Text() : "song " + song->hash;
  taskSettings_.beforeRename = {};
  if (song->writeTags) {
    taskSettings_.beforeRename = [song, cancel = cancel_](int& fd, const std::string& utf8PartPath,
                                                          Text& detail) {
      // The cover is fetched on the engine's thread: the run's stop has to reach it there.
      CancelScope scope(cancel);
      return TagFinishedSong(fd, utf8PartPath, *song, cancel, detail);
    };
  }
  taskSettings_.stateCallback = [this, row, song](int state, int connection, std::int64_t value,
                                                  std::int64_t value2, Download* task) {
    if (state == kStateTaskOver) {
      const TaskResult result = GetTaskResult(task);
      if (result.outcome == TaskOutcome::kSaved) KeepSaved(result, *song);
    }
    return DownloadProgress(state, connection, value, value2, task, row);
  };
  if (options_.pacing) {
    // On a window's thread the pause keeps it painting; on a run's worker a stop cuts it short.
    if (cancel_ != nullptr) {
      if (!cancel_->SleepFor(100)) return false;
    } else {
      DelayWithEvents(100);
    }
  }
  return AddTask(downloader_, taskSettings_);
}

int DownloadSession::DownloadProgress(int state, int, std::int64_t value, std::int64_t,
                                      Download* task, int row) {
  switch (state) {
    case kStateTotalSize:
      downloadBusy_.store(true);
      totalBytes_.store(value);
      return 0;
    case kStateTaskOver: {
      const TaskResult result = GetTaskResult(task);
      downloadBusy_.store(false);
      switch (result.outcome) {
        case TaskOutcome::kSaved:
          Uncheck(row);
          Report(row, kColumnStatus, kStatusDone);
          break;
        case TaskOutcome::kPresent:
          MarkPresent(row);
          break;
        default:
          // The check mark stays, so the next run takes the song again.
          Report(row, kColumnStatus, kStatusFailed);
          break;
      }
      std::lock_guard lock(finishedMutex_);
      if (songFinished_) songFinished_(row, result);
      return 0;
    }
    case kStateConnectionStarts:
      Report(row, kColumnStatus, kStatusStarting);
      return 0;
    case kStateLaterPart:
      Report(row, kColumnStatus, kStatusDownloading);
      return 0;
    case kStateConnectionEnded: {
      const std::int64_t done = GetDoneLength(downloader_);
      const std::int64_t speed = GetSpeed(downloader_);
      Report(row, kColumnProgress, ProgressText(done, totalBytes_.load(), speed));
      return 0;
    }
    case kStateConnectionFailed:
      Report(row, kColumnStatus, kStatusFailed);
      return 0;
    case kStateTargetExists:
      Report(row, kColumnStatus, kStatusPresent);
      return kGiveUp;
    default:
      return 0;
  }
}

void DownloadSession::KeepSaved(const TaskResult& result, const SongExtras& extras) {
  const std::string path = AnsiToUtf8(result.finalPath);
  // A lyrics file that cannot be written costs the song nothing.
  if (extras.writeLyrics && !extras.tags.lyrics.empty())
    WriteLyricsFile(LyricsPath(path), extras.tags.lyrics);
  if (options_.archive != nullptr && !extras.hash.empty()) {
    // The size of the file as saved, tags included: the archive knows a renamed file by it.
    struct stat info {};
    const std::int64_t size = ::stat(path.c_str(), &info) == 0 ? info.st_size : result.total;
    options_.archive->Record(extras.hash, path, size);
  }
}

void DownloadSession::MarkPresent(int row) {
  Uncheck(row);
  Report(row, kColumnStatus, kStatusPresent);
}

void DownloadSession::Report(int row, int column, const Text& text) {
  if (SongTable* table = table_.load()) table->SetItemText(row, column, text);
}

void DownloadSession::Uncheck(int row) {
  if (SongTable* table = table_.load()) table->SetCheckState(row, 0);
}

bool DownloadSession::Busy() const {
  return IsBusy(downloader_);
}

void DownloadSession::WaitUntilFree() {
  // The engine's reports to a window's table are carried out by the window thread, so it has to
  // keep handling events while it waits; without a window there is nothing to handle.
  if (!EventPumpInstalled()) {
    WaitTask(downloader_);
    return;
  }
  while (!WaitTask(downloader_, 0)) DelayWithEvents(5);
}

void DownloadSession::Stop() {
  StopTask(downloader_);
}

}  // namespace gedan
