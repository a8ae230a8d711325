#include "download/download_task.h"

#include <memory>
#include <utility>

#include "frontend/event_pump.h"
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

}  // namespace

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

bool DownloadSession::StartDownloadTask(TextView playUrl, TextView path, int row) {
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
  currentRow_.store(row);
  taskSettings_.stateCallback = [this, row](int state, int connection, std::int64_t value,
                                            std::int64_t value2, Download* task) {
    return DownloadProgress(state, connection, value, value2, task, row);
  };
  if (options_.pacing) DelayWithEvents(100);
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
          Uncheck(row);
          Report(row, kColumnStatus, kStatusPresent);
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

namespace {
std::unique_ptr<DownloadSession> g_programDownloads;
}  // namespace

void InitDownloadState() {
  g_programDownloads = std::make_unique<DownloadSession>();
}

void ReleaseDownloadState() {
  g_programDownloads.reset();
}

DownloadSession& ProgramDownloads() {
  if (!g_programDownloads) InitDownloadState();
  return *g_programDownloads;
}

}  // namespace gedan
