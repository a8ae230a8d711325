#pragma once

// The download engine: fetches one URL into a local file on threads of its own and reports what
// happens through a state callback. One Download object runs at most one task at a time; it keeps
// its connections between tasks, so songs fetched one after another from one host reuse them.
//
//   SetNetworkOptions(20480, 0, 0);            // engine-wide: buffer, retry wait, retry count
//   Download* download = CreateDownload();
//   TaskParam param;
//   param.url = playUrl;
//   param.localPath = path;                    // internal text; UTF-8 at the file system
//   param.connections = 3;
//   param.stateCallback = [](int state, int connection, std::int64_t value, std::int64_t value2,
//                            Download* task) -> int { ...; return 0; };
//   if (!AddTask(download, param)) ...;        // refused: busy, or no known scheme or host
//   ...                                        // states 5, 18, 6/7, 3, 8/9 on engine threads
//   DestroyDownload(download);                 // stops a running task; its state 4 follows
//
// Files are never written under their final name until complete: the body goes to
// `localPath + ".part"` (with the progress of each part, what the file is and which version of it
// the bytes belong to kept beside it, so that a later task for the same file resumes with ranges),
// and takes the final name only when every byte of one version has arrived.
// A leftover ".part" is never taken for a finished file. A task that fails or is stopped keeps its
// ".part" and control file when they hold any byte of the file; an empty one is removed, so an
// error answer (HTTP 404) leaves nothing behind.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "text/value.h"

namespace gedan {

class Download;

// What the engine appends to a target's file name: the body is written to name + kPartSuffix, the
// progress of its parts to name + kPartSuffix + kControlSuffix, and kSaveNumbered may insert "(99)"
// before the extension. A caller that shortens names to fit the file system's limit leaves
// kLongestNameSuffix bytes free. A BeforeRename hook that writes a temporary file beside the
// ".part" names it by appending at most kHookSuffixRoom bytes to the ".part" name.
inline constexpr std::string_view kPartSuffix = ".part";
inline constexpr std::string_view kControlSuffix = ".ctl";
inline constexpr std::size_t kHookSuffixRoom = 11;
inline constexpr std::size_t kLongestNameSuffix =
    4 + kPartSuffix.size() +
    (kControlSuffix.size() > kHookSuffixRoom ? kControlSuffix.size() : kHookSuffixRoom);

// An answer that names no size is read at most this far: an endless body must not fill the disk.
inline constexpr std::int64_t kMaxUnsizedBytes = std::int64_t{4} << 30;

// A retry count for SetNetworkOptions that means no retry at all (0 keeps the default).
inline constexpr int kNoRetry = -1;

// TaskParam::writeBlock: 256 KiB gathered per connection stay in the processor's cache, and cost
// one write where some thirteen reads of 20480 bytes did.
inline constexpr int kDefaultWriteBlock = 256 * 1024;
inline constexpr int kWriteAsRead = -1;

// Why an audio-only task (TaskParam::audioOnly) failed when the answer was no audio.
inline constexpr std::string_view kWebPageNotAudio = "the service answered a web page, not audio";
// Why a task failed whose file changed on the server a second time while it was fetched (the
// first change starts the file again from its first byte).
inline constexpr std::string_view kFileChanged =
    "the file changed on the server while it was being fetched";

// The lowest pace a task lives with (TaskParam::lowestSpeed), in bytes per second: a connection
// slower than this for kSlowConnectionSeconds is dropped and tried again, and a task whose last
// kStalledTaskSeconds brought less than this pace over that time fails.
inline constexpr int kDefaultLowestSpeed = 1024;
inline constexpr int kSlowConnectionSeconds = 60;
inline constexpr int kStalledTaskSeconds = 2 * kSlowConnectionSeconds;

// The states a task reports, in order of events.
enum DownloadState : int {
  kStateTotalSize = 3,         // total size known, once per task; value = total size, or -1
                               // when the answer gives none (it is then read over one
                               // connection to its end, and state 4 carries the real size)
  kStateTaskOver = 4,          // the task is over for any reason, always last; value = total
                               // (bytes done if stopped or failed)
  kStateConnectionStarts = 5,  // a connection starts; value = 0
  kStateFirstPart = 6,         // a connection begins its first part; value = position,
                               // value2 = part end (exclusive; -1 when the size is unknown)
  kStateLaterPart = 7,         // a connection begins a later part (a retry, or a part taken over)
  kStateConnectionEnded = 8,   // a connection ended or was stopped; value = position reached
  kStateConnectionFailed = 9,  // a connection failed; value = position reached
  kStateTargetExists = 18,     // the target exists before the download; value = its size
};

// What the state callback answers to kStateTargetExists (every other answer is ignored).
enum TargetExistsAnswer : int {
  kSaveNumbered = 0,  // save as "name(n).ext", the first free n from 1 to 99
  kGiveUp = 1,        // leave the file alone; states 9 and 4 follow
  kPathChanged = 2,   // the callback changed the path (SetTaskPath): check and go on with it
};

using StateCallback = std::function<int(int state, int connection, std::int64_t value,
                                        std::int64_t value2, Download* task)>;
using MessageCallback = std::function<void(const Text& line)>;
// Work on the finished file before it takes its final name (tags, for instance). `fd` is the
// complete ".part" file at `utf8PartPath`, open for reading and writing and locked for this task
// alone; the hook works on it and never reopens the path. A hook that writes the file anew puts a
// descriptor of the new file, made exclusively and locked before it took the ".part" name, into
// `fd` and closes the old one. Its answer says what becomes of the file (see
// TaskParam::beforeRename); `detail` says why it was refused.
enum class FinishAnswer {
  kRename,  // the file is done: it takes its final name
  kRefuse,  // the task fails with `detail`
  kStop,    // the work was stopped meanwhile (a cover fetch cut short): the task ends stopped
};
using BeforeRename =
    std::function<FinishAnswer(int& fd, const std::string& utf8PartPath, Text& detail)>;
// Told on the engine thread that every byte of the file is in its ".part" file, before the file is
// made durable, passed to the BeforeRename hook and renamed (see TaskParam::bytesIn).
using BytesIn = std::function<void()>;

// The task record. AddTask copies what it needs, so the caller may change it at once.
struct TaskParam {
  int flags = 0;   // 4096 = download (AddTask sets it); low byte: FTP options
  Text url;        // http, https or ftp; host, optional port, path
  Text localPath;  // the target file, internal text
  Text ftpUser;
  Text ftpPassword;
  int connections = 1;     // parts fetched at once (at most 16); one for a file below the buffer
                           // size, for an answer without a size, and for ftp
  int speedLimit = 0;      // bytes per second for the whole task, 0 = none
  int connectTimeout = 0;  // ms, 0 = 20000
  int sendTimeout = 0;     // ms, 0 = 20000
  int receiveTimeout = 0;  // ms, 0 = 20000: a connection that receives nothing this long failed
                           // (one clock watches both directions: the longer time-out applies)
  int stopWait = 0;        // ms a stop waits for connections to close (they close at once)
  // Bytes per read, 0 = the engine's buffer size. A connection receives up to 256 KiB from its
  // socket at a time (no more than a read under a speed limit) and the task reads that in blocks.
  int receiveBlock = 0;
  // Bytes each connection gathers before it writes them at once (at most 64 MiB): each read would
  // otherwise cost a write; a read of a quarter of this or more, with nothing gathered before it,
  // is written as it is. 0 = the engine's default (kDefaultWriteBlock), kWriteAsRead = every
  // read is written as it arrives. A connection that ends, fails or is stopped writes what it
  // gathered first, and the progress record beside the ".part" file never counts a byte that is
  // not written: a later task resumes without a gap.
  int writeBlock = 0;
  int sendBlock = 0;                // uploads only, unused
  MessageCallback messageCallback;  // a log line per event, or none
  StateCallback stateCallback;      // or none
  Text ftpRemoteName;               // uploads only, unused
  int ftpTransferType = 1;  // 1 binary; 3 binary for binaryExtensions, else text (downloads are
                            // always binary: a song must arrive byte for byte)
  Text binaryExtensions;    // ".exe|.rar|..."
  Text httpProxy;           // host[:port] (80), empty = direct
  Text referer;             // empty = the URL cut before its last "/"
  // Only a body that may be audio is saved: an empty one, one declared as text ("text/html"), or
  // one that begins as an HTML document fails the task (kBadResponse, kWebPageNotAudio), and
  // nothing of it is kept. A service that answers an expired address with a page of its own then
  // costs one failed song, not a song saved as a web page.
  bool audioOnly = false;
  // Called on the engine thread when the transfer is over and complete (the answer passed the
  // audioOnly check), before the file is forced to the disk, handed to beforeRename and renamed:
  // those take a while (a flush waits for the disk, a hook may fetch a cover), and a caller that
  // runs songs one after another may start the next one on another Download object meanwhile.
  // The task still ends with state 4, saved or failed, as always. None: not told.
  BytesIn bytesIn;
  // Called on the engine thread once every byte of the file is in its ".part" file, with the
  // file's descriptor and its lock still held (see BeforeRename), right before the rename to the
  // final name; not called for a task that fails, is stopped or gives up. The control record
  // beside the file says by then that the file is complete, so that a task that dies before the
  // rename is finished by a later one without fetching the file again. When the hook refuses the
  // file the task fails with TaskError::kFile and the hook's detail; when it answers kStop (or a
  // stop was asked for meanwhile) the task ends stopped. Either way nothing is written under the
  // final name and the ".part" file stays with its complete record. None: renamed at once.
  BeforeRename beforeRename;
  // What the file is, kept in the control record: a ".part" file left by a task for another file
  // is never resumed. Empty: the URL. A song's address changes while the song does not, so a
  // caller that knows more (the song's hash) says so here.
  Text identity;
  // The lowest pace in bytes per second (kDefaultLowestSpeed by default): a connection slower
  // than this for kSlowConnectionSeconds is dropped and counts as a failed try, and the task
  // fails, with the reason of its last try, when its last kStalledTaskSeconds brought less than
  // this pace over that time, across all its connections and tries. 0 turns both off; retries
  // then go on as retryCount allows.
  int lowestSpeed = kDefaultLowestSpeed;
  // Seconds a connection may stay below the lowest pace, 0 = kSlowConnectionSeconds; a task's
  // window is twice as long (kStalledTaskSeconds by default).
  int lowestSpeedTime = 0;
};

// How a task ended; read it in the state 4 report (or after it) with GetTaskResult.
enum class TaskOutcome {
  kNone,     // no task has ended yet
  kSaved,    // every byte arrived and the file has its final name
  kPresent,  // the target existed and the callback gave the task up; the file is untouched
  kFailed,   // see `error`; the ".part" file (if any) is kept for a later resume
  kStopped,  // DestroyDownload or StopTask stopped it; the ".part" file is kept
};

enum class TaskError {
  kNone,
  kConnect,      // the server could not be reached, also after every retry
  kHttpStatus,   // the server answered with an error status (httpStatus holds it)
  kTransfer,     // the connection broke or stalled, also after every retry
  kBadResponse,  // the answer contradicts itself (a wrong Content-Range, a body of another size)
  kFile,         // the target or its ".part" could not be created, written or renamed, or one of
                 // them is something gedan does not write through (a link, a folder)
  kNoFreeName,   // kSaveNumbered found no free name from 1 to 99
};

struct TaskResult {
  TaskOutcome outcome = TaskOutcome::kNone;
  TaskError error = TaskError::kNone;
  long httpStatus = 0;      // of the last answer, 0 when none came
  Text finalPath;           // where the file is (kSaved, kPresent)
  std::int64_t total = -1;  // the file's size, -1 when never known
  std::int64_t done = 0;    // bytes of the file present when the task ended
  Text detail;              // a short English reason for logs ("HTTP 404", "connect refused")
};

struct ProgressSnapshot {
  std::int64_t done = 0;            // bytes of the file present
  std::int64_t total = -1;          // -1 while unknown
  std::int64_t bytesPerSecond = 0;  // averaged over the last second or so
  bool running = false;
};

// Engine-wide and safe from any thread; 0 keeps a default: 20480-byte buffer per connection, 5000
// ms between retries of a failed connection, 999 retries (kNoRetry: none). Applies to tasks added
// afterwards. A connection is retried when it breaks, stalls or is refused, and when the server
// answers 429, 502, 503 or 504 (busy for now); any other error status fails the task at once.
void SetNetworkOptions(int bufferSize, int retryIntervalMs, int retryCount);

Download* CreateDownload();
// Starts the task; false, nothing started and nothing reported, when `download` runs a task or
// the URL has no known scheme (http, https, ftp) or no host. The object is free again as soon as
// the task's state 4 report begins, so the state 4 callback (or a thread it wakes) may add the
// next task; that task starts once the callback has returned.
bool AddTask(Download* download, const TaskParam& param);
// Bytes of the file present (0 without a task); safe from any thread.
std::int64_t GetDoneLength(Download* download);
// Bytes received since the previous call (for the first call: since the task started).
std::int64_t GetSpeed(Download* download);
ProgressSnapshot GetProgress(Download* download);
TaskResult GetTaskResult(Download* download);
bool IsBusy(Download* download);
// Within the state 18 callback, before answering kPathChanged.
void SetTaskPath(Download* task, TextView newLocalPath);
// Stops the running task (if any), waits until its state 4 has been reported (the wait for
// connections to close is bounded by StopWait) and keeps the object for further tasks. Not to be
// called from inside the state callback: there it only asks for the stop and returns at once.
void StopTask(Download* download);
// Asks the running task (if any) to stop and returns at once; its state 4 follows on the engine's
// thread. Safe from any thread, the state callback included.
void RequestStop(Download* download);
// Waits until the running task (if any) has reported state 4; false when `timeoutMs` (>= 0)
// passed first.
bool WaitTask(Download* download, int timeoutMs = -1);
// StopTask, then frees the object. Null is fine. Never from inside the state callback (it would
// wait for itself).
void DestroyDownload(Download* download);

}  // namespace gedan
