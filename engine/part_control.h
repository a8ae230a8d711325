#pragma once

// The parts a task fetches and the control record that keeps their progress beside the ".part"
// file, so that a later task for the same target goes on where this one stopped. Pure functions:
// the record is text in, text out; part_file.h reads and writes it.
//
//   gedan-parts 2
//   identity song 0123abcd      what the file is: a song's hash, or the URL it came from
//   total 30000
//   etag "abc"                  the version of the file the bytes belong to (strong ETag, and
//   last-modified Tue, ...       Last-Modified), either empty when the server sent none
//   part 0 10000 10000          start, reached, end (exclusive)
//   part 10000 12000 20000
//   part 20000 20000 30000
//   complete 30412              only once every byte is in: the size of the finished ".part"
//   end
//
// A record of the first layout ("gedan-parts 1", one "validator" line, no identity) is still read:
// its ETag or Last-Modified becomes the version, and its identity is unknown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gedan::engine {

// Bytes [start, end) of the file, written from start up to `reached`.
struct Part {
  std::int64_t start = 0;
  std::int64_t reached = 0;
  std::int64_t end = -1;  // exclusive; -1 while the size of the file is unknown
  bool Complete() const { return end >= 0 && reached >= end; }
  bool operator==(const Part&) const = default;
};

// Which version of a file an answer carries. A weak ETag says nothing byte for byte and is left
// out; an ETag is sent back as "If-Range" before Last-Modified, so that a changed file comes back
// whole instead of as a range of the new one.
struct FileVersion {
  std::string etag;  // strong, quotes included
  std::string lastModified;
  bool Known() const { return !etag.empty() || !lastModified.empty(); }
  const std::string& IfRange() const { return !etag.empty() ? etag : lastModified; }
  bool operator==(const FileVersion&) const = default;
};

enum class VersionMatch { kSame, kDifferent, kUnknown };

// Whether a later answer's version is the first one's: by ETag when both carry one, else by
// Last-Modified when both do; unknown when they share neither.
VersionMatch CompareVersions(const FileVersion& first, const FileVersion& later);

struct ControlRecord {
  std::string identity;  // empty when unknown (a record of the first layout)
  std::int64_t total = -1;
  FileVersion version;
  std::vector<Part> parts;
  // The size of the finished ".part" file once every byte is in (and the file perhaps tagged),
  // -1 before: a task that died before the rename is finished from it without a new transfer.
  std::int64_t complete = -1;
  bool operator==(const ControlRecord&) const = default;
};

std::string FormatControl(const ControlRecord& record);

// True only for a whole record (every line ended, the "end" line last) whose parts cover the file
// from 0 to its total, in order, without a gap or an overlap, each reached within its bounds: a
// record torn by a crash or damaged otherwise is never trusted. `record` is undefined when false.
bool ParseControl(const std::string& text, ControlRecord* record);

// The record to resume from, given the control file's text, the size of the ".part" file beside
// it and what the task fetches; none when the record is unusable, belongs to another file, claims
// bytes the ".part" file does not hold, or misses no byte without saying the file is complete at
// exactly the ".part" file's size.
std::optional<ControlRecord> ResumableRecord(const std::string& text, std::int64_t partSize,
                                             const std::string& identity);

// Splits a file of `total` (> 0) bytes into the parts `connections` fetch at once: equal parts,
// the last one taking the rest, and a single part for a file smaller than the buffer or a read.
//
// With `firstEnd` (> 0), the first answer was asked for bytes [0, firstEnd) only and the first part
// ends there, so that its connection ends cleanly and asks for more. The others then get the
// shares they would have had, and the first connection the rest of its share as a last part
// (taken from the back of the queue): [0, F) [F, F+S) ... [F+(n-1)S, T) for shares S = T/n. When
// F is larger than a share, what follows it is split among the others alone; when F reaches the
// end, the first part is the whole file.
std::vector<Part> PlanParts(std::int64_t total, int connections, int bufferSize, int receiveBlock,
                            std::int64_t firstEnd = -1);

// Whether the rest of a split file is fetched over the first connection alone: its first part of
// `firstBytes` came in `seconds`, and the `restBytes` after it would follow within `budget`
// seconds at that pace. Every further connection costs a request and its answer; on a link that
// delivers the whole rest in a moment, they cost more than they save.
bool RestFitsOneConnection(std::int64_t firstBytes, double seconds, std::int64_t restBytes,
                           double budget);

}  // namespace gedan::engine
