#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "engine/response_headers.h"
#include "engine/task_run.h"
#include "engine/web_page.h"
#include "text/errno_words.h"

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

}  // namespace

// Checks an answer before its first byte is written. False stops the transfer (its reason in
// c.abort).
bool TaskRun::Decide(Connection& c) {
  c.decided = true;
  Part& part = parts_[static_cast<std::size_t>(c.part)];
  bool http = setup_.scheme != "ftp";
  long status = c.response.status;
  const std::string& validator = c.response.Validator();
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
  ContentRange named;
  if (http && status == 200 && c.requestEnd >= 0 &&
      AnsweredRange(c.response.contentRange, c.requestEnd, &named)) {
    // A whole answer that names the range it carries is that range: some servers answer a bounded
    // request with the bytes asked for under a plain 200.
    status = 206;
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
  if (status != 206) return AdoptWholeFile(c);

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
  if (!decided_) {
    if (resuming_) {
      bool changed = range.total != resumeRecord_.total ||
                     (!resumeRecord_.validator.empty() && !validator.empty() &&
                      validator != resumeRecord_.validator);
      if (changed) {
        Log("the file changed on the server; starting again from 0");
        c.abort = Abort::kRestart;
        return false;
      }
      resuming_ = false;
      total_ = range.total;
      validator_ = resumeRecord_.validator.empty() ? validator : resumeRecord_.validator;
      wholeFile_ = false;
    } else {
      if (range.total < 0) {
        // No size: read the rest of it over this connection.
        total_ = -1;
        wholeFile_ = true;
      } else {
        total_ = range.total;
        validator_ = validator;
        // A bounded first request's part ends where its answer does; a file asked for whole is
        // one part.
        Plan(total_, wholeAtOnce_        ? total_
                     : c.requestEnd >= 0 ? std::min(range.last + 1, total_)
                                         : -1);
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
  if (range.total != total_) {
    Fail(TaskError::kBadResponse,
         "the size changed during the transfer (" + c.response.contentRange + ")", status);
    c.abort = Abort::kTaskFailed;
    return false;
  }
  Report(c.reportedFirstPart ? kStateLaterPart : kStateFirstPart, c.index, part.reached, part.end);
  c.reportedFirstPart = true;
  return true;
}

// A whole answer (200) is the file from its first byte: it is never written at a part's offset.
// Whatever other connections fetched is dropped, and this one reads the file alone.
bool TaskRun::AdoptWholeFile(Connection& c) {
  if (restarts_ >= kMaxRestarts) {
    Fail(TaskError::kBadResponse, "the server keeps sending the whole file", c.response.status);
    c.abort = Abort::kTaskFailed;
    return false;
  }
  bool hadData = PartBytes() > 0 || c.requestStart > 0 || decided_;
  if (hadData) {
    ++restarts_;
    Log("the server sent the whole file; reading it from 0 over one connection");
    for (const auto& other : d_.connections_) {
      if (other.get() != &c && other->run == this && (other->active || other->waiting)) {
        Cancel(*other);
      }
    }
    if (ftruncate(fd_, 0) != 0) {
      Fail(TaskError::kFile, std::string("cannot truncate the part file: ") + ErrnoWords(errno));
      c.abort = Abort::kTaskFailed;
      return false;
    }
  }
  wholeFile_ = true;
  resuming_ = false;
  // The whole file, whatever range was asked for.
  c.requestEnd = -1;
  std::int64_t length = c.response.contentLength;
  if (setup_.scheme == "ftp") {
    curl_off_t ftpLength = -1;
    curl_easy_getinfo(c.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &ftpLength);
    length = ftpLength;
  }
  total_ = length >= 0 ? length : -1;
  validator_ = c.response.Validator();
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
