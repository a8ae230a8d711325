#include <algorithm>
#include <string>

#include "engine/response_headers.h"
#include "engine/task_run.h"
#include "engine/web_page.h"

namespace gedan::engine {
namespace {

// The range an answer names. Some servers echo the end that was asked for even where the file ends
// sooner ("bytes 0-524287/5000" for a file of 5000 bytes): the range then ends with the file.
bool AnsweredRange(const std::string& text, std::int64_t requestEnd, ContentRange* range) {
  if (ParseContentRange(text, range)) return true;
  const std::size_t slash = text.rfind('/');
  ContentRange named;
  ContentRange total;
  if (requestEnd <= 0 || slash == std::string::npos ||
      !ParseContentRange(text.substr(0, slash) + "/*", &named) ||
      !ParseContentRange("bytes 0-0/" + text.substr(slash + 1), &total) ||
      named.last + 1 != requestEnd || named.first >= total.total)
    return false;
  *range = ContentRange{named.first, total.total - 1, total.total};
  return true;
}

// The number of bytes a Content-Range names ("bytes 0-9/..." names 10), -1 when it names none.
std::int64_t NamedLength(const std::string& text) {
  ContentRange named;
  const std::size_t slash = text.rfind('/');
  if (slash == std::string::npos || !ParseContentRange(text.substr(0, slash) + "/*", &named))
    return -1;
  return named.last - named.first + 1;
}

}  // namespace

bool TaskRun::NewVersion(Connection& c, const std::string& why) {
  if (versionChanges_ >= 1) {
    Fail(TaskError::kBadResponse, std::string(kFileChanged) + " (" + why + ")", c.response.status);
    c.abort = Abort::kTaskFailed;
    return false;
  }
  Log(why + ": the file changed on the server; starting again from 0");
  c.abort = Abort::kNewVersion;
  return false;
}

// Checks an answer before its first byte is written. False stops the transfer (its reason in
// c.abort).
bool TaskRun::Decide(Connection& c) {
  c.decided = true;
  Part& part = parts_[static_cast<std::size_t>(c.part)];
  bool http = setup_.scheme != "ftp";
  long status = c.response.status;
  const FileVersion version = VersionOf(c.response);
  if (!http) {
    curl_off_t length = -1;
    curl_easy_getinfo(c.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (c.requestStart > 0 && length >= 0) {
      c.response.contentRange = "bytes " + std::to_string(c.requestStart) + "-" +
                                std::to_string(c.requestStart + length - 1) + "/" +
                                std::to_string(c.requestStart + length);
      status = 206;
    } else {
      c.response.contentLength = length;
      status = 200;
    }
  }
  if (status == 416 && !probeWithoutRange_ && !decided_) {
    // The range lies beyond the file (it shrank, or it is empty): start again without one.
    Log("range not satisfiable; starting again from 0");
    probeWithoutRange_ = true;
    c.abort = Abort::kRestart;
    return false;
  }
  if (status == 416 && decided_ && total_ < 0 && part.end < 0 && c.requestStart > 0 &&
      c.requestStart == part.reached) {
    // Asked for the rest of a file of unknown size after its first piece: there is none.
    c.abort = Abort::kPartComplete;
    return false;
  }
  if (http && (status == 429 || status == 502 || status == 503 || status == 504)) {
    c.abort = Abort::kRetryLater;
    return false;
  }
  if (status >= 400 || status < 200 || (status >= 300 && status != 206)) {
    Fail(TaskError::kHttpStatus, "HTTP " + std::to_string(status), status);
    c.abort = Abort::kTaskFailed;
    return false;
  }
  if (setup_.audioOnly && http && DeclaresText(c.response.contentType)) {
    Fail(TaskError::kBadResponse, std::string(kWebPageNotAudio), status);
    c.abort = Abort::kTaskFailed;
    return false;
  }
  if (http) {
    // curl undoes chunked framing only; any other coding would reach the file as it was sent.
    const std::string transfer = ContentCodings(c.response.transferEncoding);
    if (!transfer.empty() && transfer != "chunked") {
      Fail(TaskError::kBadResponse,
           "the server sent the file in a transfer coding gedan does not read (" + transfer + ")",
           status);
      c.abort = Abort::kTaskFailed;
      return false;
    }
    const std::string content = ContentCodings(c.response.contentEncoding);
    if (setup_.audioOnly && !content.empty()) {
      Fail(TaskError::kBadResponse, "the server sent the audio compressed (" + content + ")",
           status);
      c.abort = Abort::kTaskFailed;
      return false;
    }
  }
  if (status != 206) {
    ContentRange named;
    if (http && !c.response.contentRange.empty() &&
        (!AnsweredRange(c.response.contentRange, c.requestEnd, &named) || named.first != 0 ||
         (named.total >= 0 && c.response.contentLength >= 0 &&
          named.total != c.response.contentLength))) {
      // A whole answer is the file from its first byte. One that names a part of the file
      // contradicts itself: the file is asked for once more without a range.
      if (probeWithoutRange_) {
        Fail(TaskError::kBadResponse,
             "the server answered 200 with a part of the file (" + c.response.contentRange + ")",
             status);
        c.abort = Abort::kTaskFailed;
        return false;
      }
      Log("a whole answer named a part of the file; asking for it without a range");
      probeWithoutRange_ = true;
      c.abort = Abort::kRestart;
      return false;
    }
    return AdoptWholeFile(c);
  }

  ContentRange range;
  if (!AnsweredRange(c.response.contentRange, c.requestEnd, &range)) {
    Fail(TaskError::kBadResponse, "206 without a usable Content-Range", status);
    c.abort = Abort::kTaskFailed;
    return false;
  }
  if (range.first != c.requestStart) {
    Fail(TaskError::kBadResponse,
         "asked for bytes from " + std::to_string(c.requestStart) + ", got " +
             c.response.contentRange,
         status);
    c.abort = Abort::kTaskFailed;
    return false;
  }
  // A server that echoes the end asked for past the file's may count either end.
  if (http && c.response.contentLength >= 0 &&
      c.response.contentLength != range.last - range.first + 1 &&
      c.response.contentLength != NamedLength(c.response.contentRange)) {
    Fail(TaskError::kBadResponse,
         "the answer's length (" + std::to_string(c.response.contentLength) +
             ") is not that of its range (" + c.response.contentRange + ")",
         status);
    c.abort = Abort::kTaskFailed;
    return false;
  }
  if (!decided_) {
    if (resuming_) {
      if (range.total != resumeRecord_.total)
        return NewVersion(c, "the size is " + std::to_string(range.total) + " instead of " +
                                 std::to_string(resumeRecord_.total));
      if (CompareVersions(resumeRecord_.version, version) == VersionMatch::kDifferent)
        return NewVersion(c, "another version (" + version.IfRange() + ")");
      // The kept bytes are confirmed by the comparison of the answer's first bytes with them.
      resuming_ = false;
      total_ = range.total;
      if (!version_.Known()) version_ = version;
      wholeFile_ = false;
    } else {
      if (range.total < 0) {
        // No size: read the rest of it over this connection.
        total_ = -1;
        wholeFile_ = true;
      } else {
        total_ = range.total;
        version_ = version;
        // A bounded first request's part ends where its answer does.
        Plan(total_, c.requestEnd >= 0 ? std::min(range.last + 1, total_) : -1);
      }
    }
    decided_ = true;
    d_.total_ = total_;
    result_.total = total_;
    c.reportedFirstPart = true;
    const Part& planned = parts_[static_cast<std::size_t>(c.part)];
    Report(kStateFirstPart, c.index, planned.reached, planned.end);
    if (!reportedTotal_) {
      reportedTotal_ = true;
      Report(kStateTotalSize, c.index, total_);
    }
    SaveControl();
    return true;
  }
  if (total_ < 0 && range.total >= 0 && wholeFile_) {
    // The answer without a size has one now: the rest of the file is known.
    total_ = range.total;
    part.end = total_;
    d_.total_ = total_;
    result_.total = total_;
  }
  if (range.total != total_)
    return NewVersion(
        c, "the size is " + std::to_string(range.total) + " instead of " + std::to_string(total_));
  // Every later answer must be of the first one's version; one that carries none cannot show it.
  const VersionMatch match = CompareVersions(version_, version);
  if (match == VersionMatch::kDifferent || (match == VersionMatch::kUnknown && version_.Known()))
    return NewVersion(
        c, "another version (" + (version.Known() ? version.IfRange() : std::string("none")) + ")");
  Report(c.reportedFirstPart ? kStateLaterPart : kStateFirstPart, c.index, part.reached, part.end);
  c.reportedFirstPart = true;
  return true;
}

// A whole answer (200) is the file from its first byte: it is never written at a part's offset.
// Whatever other connections fetched is dropped, and this one reads the file alone.
bool TaskRun::AdoptWholeFile(Connection& c) {
  const FileVersion version = VersionOf(c.response);
  const FileVersion& before = resuming_ ? resumeRecord_.version : version_;
  const std::int64_t totalBefore = resuming_ ? resumeRecord_.total : total_;
  const bool known = decided_ || resuming_;
  const bool changed = known && ((c.response.contentLength >= 0 && totalBefore >= 0 &&
                                  c.response.contentLength != totalBefore) ||
                                 CompareVersions(before, version) == VersionMatch::kDifferent);
  if (changed && versionChanges_ >= 1) {
    Fail(TaskError::kBadResponse, std::string(kFileChanged), c.response.status);
    c.abort = Abort::kTaskFailed;
    return false;
  }
  if (changed) {
    ++versionChanges_;
  } else if (restarts_ >= kMaxRestarts) {
    Fail(TaskError::kBadResponse, "the server keeps sending the whole file", c.response.status);
    c.abort = Abort::kTaskFailed;
    return false;
  }
  bool hadData = PartBytes() > 0 || c.requestStart > 0 || decided_;
  if (hadData) {
    if (!changed) ++restarts_;
    Log(changed ? "the file changed on the server; reading the new one from 0"
                : "the server sent the whole file; reading it from 0 over one connection");
    if (!DropKeptBytes(&c)) {
      c.abort = Abort::kTaskFailed;
      return false;
    }
  }
  wholeFile_ = true;
  resuming_ = false;
  unverified_.clear();
  // The whole file, whatever range was asked for.
  c.requestEnd = -1;
  c.verifyUntil = -1;
  std::int64_t length = c.response.contentLength;
  if (setup_.scheme == "ftp") {
    curl_off_t ftpLength = -1;
    curl_easy_getinfo(c.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &ftpLength);
    length = ftpLength;
  }
  total_ = length >= 0 ? length : -1;
  version_ = version;
  parts_ = {Part{0, 0, total_}};
  pending_.clear();
  c.part = 0;
  d_.done_ = 0;
  d_.total_ = total_;
  result_.total = total_;
  bool first = !decided_;
  decided_ = true;
  Report(c.reportedFirstPart ? kStateLaterPart : kStateFirstPart, c.index, 0, total_);
  c.reportedFirstPart = true;
  if (first && !reportedTotal_) {
    reportedTotal_ = true;
    Report(kStateTotalSize, c.index, total_);
  }
  SaveControl();
  return true;
}

// The first answer told the size: the file is split into parts, and this connection keeps the
// first one (it is already receiving it), which ends at `firstEnd` when its request was bounded.
void TaskRun::Plan(std::int64_t total, std::int64_t firstEnd) {
  parts_ = PlanParts(total, setup_.connections, setup_.bufferSize, setup_.receiveBlock, firstEnd);
  pending_.clear();
  for (int i = 1; i < static_cast<int>(parts_.size()); ++i) pending_.push_back(i);
  plannedAt_ = std::chrono::steady_clock::now();
  splitAt_ = firstEnd > 0 && parts_.size() > 2 ? plannedAt_ + kSplitDelay : plannedAt_;
}

void TaskRun::MaybeKeepOneConnection(Connection& c) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= splitAt_ || c.part != 0 || pending_.size() + 1 != parts_.size()) return;
  // Only this connection has run: every other part is untouched and they follow each other.
  const Part& first = parts_[0];
  std::int64_t rest = 0;
  for (std::size_t k = 1; k < parts_.size(); ++k) {
    const Part& part = parts_[k];
    if (part.reached != part.start || part.start != parts_[k - 1].end) return;
    rest += part.end - part.start;
  }
  if (!RestFitsOneConnection(first.reached - first.start,
                             std::chrono::duration<double>(now - plannedAt_).count(), rest,
                             std::chrono::duration<double>(kOneConnectionTime).count()))
    return;
  parts_ = {first, Part{first.end, first.end, parts_.back().end}};
  pending_ = {1};
  Log("the first part came quickly: the rest follows on its connection");
}

}  // namespace gedan::engine
