#pragma once

// One song at a time through the download engine, reported into the song table: a session owns
// an engine object and the task record it reuses for every song, starts a task for a row, and
// turns the engine's state reports into the row's progress (column 5) and status (column 6).
//
//   DownloadSession session(&table);
//   if (session.StartDownloadTask(playUrl, path, row)) session.WaitUntilFree();
//   // column 6 went "初始化" -> "下载中" -> "下载完成", the row is unchecked
//
// Each worker of a DownloadRun takes its songs in turns on sessions of its own (download_run.h).
//
// Each task's reports go to the row it was started for. How a song ended is a value
// (SongFinished, on an engine thread), never a text to read back from the table:
//   saved      "下载完成", unchecked
//   present    "本地存在", unchecked, the file untouched
//   failed     "出错任务", still checked, so starting again retries it
//   stopped    "出错任务", still checked; the ".part" file stays for a later resume
//
// A song may bring more than its audio (SongExtras): its tags are written once the last byte is
// in and before the file takes its final name, so a tag that cannot be written fails the song;
// its lyrics file and its archive record follow the rename.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "catalogue/song_table.h"
#include "download/song_archive.h"
#include "download/song_tags.h"
#include "engine/download_engine.h"
#include "http/cancel_token.h"
#include "text/value.h"

namespace gedan {

// The status words of column 6.
inline constexpr const char* kStatusStarting = "\xB3\xF5\xCA\xBC\xBB\xAF";         // 初始化
inline constexpr const char* kStatusDownloading = "\xCF\xC2\xD4\xD8\xD6\xD0";      // 下载中
inline constexpr const char* kStatusDone = "\xCF\xC2\xD4\xD8\xCD\xEA\xB3\xC9";     // 下载完成
inline constexpr const char* kStatusFailed = "\xB3\xF6\xB4\xED\xC8\xCE\xCE\xF1";   // 出错任务
inline constexpr const char* kStatusPresent = "\xB1\xBE\xB5\xD8\xB4\xE6\xD4\xDA";  // 本地存在
// Not one of the window's own five: a song a stop cut short, which the next run takes again.
inline constexpr const char* kStatusStopped = "\xD2\xD1\xCD\xA3\xD6\xB9";  // 已停止

struct SessionOptions {
  int connections = 3;
  // Engine-wide network options given before each task (0 keeps the engine's default).
  int bufferSize = 20480;
  int retryIntervalMs = 0;
  int retryCount = 0;
  // Bytes per read of each connection (the window's 20480; a terminal reads in larger blocks).
  int receiveBlock = 20480;
  // Bytes each connection gathers before it writes them (TaskParam::writeBlock; 0: the engine's
  // default, which measured best for the window's small reads too: a buffer of a few MiB no
  // longer fits the processor's cache, and every byte then goes through memory twice).
  int writeBlock = 0;
  // TaskParam::lowestSpeed: bytes per second below which a connection is dropped after a minute
  // and a song that keeps under it fails; 0 turns the rule off.
  int lowestSpeed = kDefaultLowestSpeed;
  // TaskParam::speedLimit: bytes per second for each song, shared by its connections; 0: none.
  int speedLimit = 0;
  // The window's pauses that keep it painting between songs; a terminal needs none.
  bool pacing = true;
  // Where saved songs are recorded and looked up (not owned; one archive may serve several
  // sessions at once); none: songs are neither looked up nor recorded.
  SongArchive* archive = nullptr;
};

// How often a failed connection is tried again under `options`.
int RetryLimit(const SessionOptions& options);

// What goes with a song besides its audio.
struct SongExtras {
  bool writeTags = false;    // an MPEG stream gets `tags` (a stream of another format stays as is)
  bool writeLyrics = false;  // "name.lrc" beside the song, from tags.lyrics when not empty
  SongTags tags;             // its cover comes from coverUrl
  Text coverUrl;             // fetched just before the tags are written; empty: no cover
  Text hash;                 // the archive's key once the song is saved; empty: not recorded
};

// Fetches a cover image: its bytes when the answer is a whole JPEG or PNG of at most
// kMaxCoverBytes, otherwise none.
Bytes FetchCover(TextView url);

// The progress text of column 5: "33% + 2.50KB" (percent of the total, kilobytes received since
// the previous report); the kilobytes alone while the total is unknown.
Text ProgressText(std::int64_t done, std::int64_t total, std::int64_t bytesSincePrevious);

class DownloadSession {
 public:
  using SongFinished = std::function<void(int row, const TaskResult& result)>;

  explicit DownloadSession(SongTable* table = nullptr, SessionOptions options = {});
  // Stops a task still running; its reports no longer reach any table.
  ~DownloadSession();
  DownloadSession(const DownloadSession&) = delete;
  DownloadSession& operator=(const DownloadSession&) = delete;

  // The table the reports go to; nullptr stops them. Change it only while no task runs.
  void SetTable(SongTable* table);
  void SetOptions(const SessionOptions& options);
  // Called once per accepted task when it has ended, on an engine thread.
  void SetSongFinished(SongFinished handler);
  // Called on an engine thread when a task has every byte of its song and begins to make it
  // durable, tag and name it (TaskParam::bytesIn); its end follows as always.
  void SetBytesIn(BytesIn handler);
  // The stop of the run the session works for: it cuts the pause before a task short and ends a
  // cover fetch on the engine's thread. Not owned; none by default.
  void SetCancelToken(CancelToken* token) { cancel_ = token; }

  // Starts the song in `row`; false when the engine refused it (busy, an empty play URL, a URL
  // without a known scheme or host): then nothing is reported and the row is left as it was.
  bool StartDownloadTask(TextView playUrl, TextView path, int row, SongExtras extras = {});
  // The engine's state callback for the task of `row`.
  int DownloadProgress(int state, int connection, std::int64_t value, std::int64_t value2,
                       Download* task, int row);

  // The song of `row` is there already: unchecked, "本地存在".
  void MarkPresent(int row);

  // Whether a task runs (from StartDownloadTask to its end).
  bool Busy() const;
  // Returns once the running task (if any) has ended, letting window events through meanwhile.
  void WaitUntilFree();
  // Stops the running task (if any) and waits for its end.
  void Stop();

  const SessionOptions& options() const { return options_; }
  Download* downloader() const { return downloader_; }
  const TaskParam& taskSettings() const { return taskSettings_; }
  int currentRow() const { return currentRow_.load(); }

  // The failed connections of the running task so far (each is retried until the retry limit),
  // and the engine's words for the last one; none once a new task starts.
  struct Trouble {
    int failures = 0;
    std::string lastFailure;  // UTF-8
  };
  Trouble trouble() const;
  bool downloadBusy() const { return downloadBusy_.load(); }
  std::int64_t totalBytes() const { return totalBytes_.load(); }

 private:
  void Report(int row, int column, const Text& text);
  void Uncheck(int row);
  // The lyrics file and the archive record of a song that was saved.
  void KeepSaved(const TaskResult& result, const SongExtras& extras);
  // The engine's log line of a failed connection counts as trouble.
  void NoteEngineLine(const Text& line);

  SessionOptions options_;
  CancelToken* cancel_ = nullptr;
  TaskParam taskSettings_;
  Download* downloader_ = nullptr;
  std::atomic<SongTable*> table_;
  std::atomic<int> currentRow_{0};
  std::atomic<bool> downloadBusy_{false};
  std::atomic<std::int64_t> totalBytes_{0};
  std::mutex finishedMutex_;
  SongFinished songFinished_;
  BytesIn bytesIn_;
  mutable std::mutex troubleMutex_;
  Trouble trouble_;
};

}  // namespace gedan
