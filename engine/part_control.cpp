/*
 * Writes and reads the text record kept beside a ".part" file, and plans the byte ranges a task
 * fetches. FormatControl writes the "gedan-parts 2" layout. ParseControl reads that layout and the
 * older "gedan-parts 1" one, and refuses any record whose parts do not run without a gap from byte
 * 0 to the total. ResumableRecord builds on ParseControl and also checks the record against the
 * caller's identity and the given ".part" size. PlanParts and RestFitsOneConnection decide how a
 * file is split among connections.
 */
#include "engine/part_control.h"

#include <algorithm>
#include <string_view>

#include "engine/ascii_fields.h"

namespace gedan::engine {

namespace {

// A line's value must stay on its line: a line break from a server or a URL becomes a space.
std::string OneLine(std::string_view text) {
  std::string line(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

// "name value" when `line` starts with "name ", the value then in `value`.
bool Field(std::string_view line, std::string_view name, std::string_view* value) {
  // A line of just "name " is accepted with an empty value, so an empty etag or identity written
  // by FormatControl reads back as empty.
  if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ' ')
    return false;
  *value = line.substr(name.size() + 1);
  return true;
}

// Parts from line `first` on, up to the line before the last; false on anything else.
bool ReadParts(const std::vector<std::string_view>& lines, std::size_t first, std::size_t last,
               ControlRecord* record) {
  std::int64_t expected = 0;
  for (std::size_t i = first; i < last; ++i) {
    std::string_view line;
    if (!Field(lines[i], "part", &line)) return false;
    auto one = line.find(' ');
    auto two = line.find(' ', one + 1);
    // Both spaces must be present; a third space is left inside the end field for ParseByteCount
    // to judge.
    if (one == std::string_view::npos || two == std::string_view::npos) return false;
    Part part;
    if (!ParseByteCount(line.substr(0, one), &part.start) ||
        !ParseByteCount(line.substr(one + 1, two - one - 1), &part.reached) ||
        !ParseByteCount(line.substr(two + 1), &part.end)) {
      return false;
    }
    // Each part must start where the previous one ended, the first at 0, with its reached position
    // inside its own range.
    if (part.start != expected || part.reached < part.start || part.reached > part.end) {
      return false;
    }
    expected = part.end;
    record->parts.push_back(part);
  }
  // The parts must cover exactly 0 to a positive total: "part 0 0 50" and "part 50 60 100" with
  // total 100 pass, while a total of 120 fails.
  return !record->parts.empty() && expected == record->total && record->total > 0;
}

}  // namespace

VersionMatch CompareVersions(const FileVersion& first, const FileVersion& later) {
  // An ETag, when both sides have one, decides alone; a date is compared only when an ETag is
  // missing on either side.
  if (!first.etag.empty() && !later.etag.empty())
    return first.etag == later.etag ? VersionMatch::kSame : VersionMatch::kDifferent;
  if (!first.lastModified.empty() && !later.lastModified.empty())
    return first.lastModified == later.lastModified ? VersionMatch::kSame
                                                    : VersionMatch::kDifferent;
  return VersionMatch::kUnknown;
}

std::string FormatControl(const ControlRecord& record) {
  std::string text = "gedan-parts 2\nidentity " + OneLine(record.identity) + "\ntotal " +
                     std::to_string(record.total) + "\netag " + OneLine(record.version.etag) +
                     "\nlast-modified " + OneLine(record.version.lastModified) + "\n";
  for (const Part& part : record.parts) {
    text += "part " + std::to_string(part.start) + " " + std::to_string(part.reached) + " " +
            std::to_string(part.end) + "\n";
  }
  // A negative complete count means unfinished, and then no "complete" line is written at all.
  if (record.complete >= 0) text += "complete " + std::to_string(record.complete) + "\n";
  text += "end\n";
  return text;
}

bool ParseControl(const std::string& text, ControlRecord* record) {
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto newline = rest.find('\n');
    // A last line without its newline rejects the whole text, so a record cut short by an
    // interrupted write is never read.
    if (newline == std::string_view::npos) return false;
    lines.push_back(rest.substr(0, newline));
    rest.remove_prefix(newline + 1);
  }
  std::string_view value;
  if (lines.size() >= 5 && lines[0] == "gedan-parts 1" && lines.back() == "end") {
    // The first layout: one validator, either an ETag (quoted) or a date.
    if (!Field(lines[1], "total", &value) || !ParseByteCount(value, &record->total)) return false;
    if (!StartsWithNoCase(lines[2], "validator ")) return false;
    const std::string validator(lines[2].substr(10));
    // A quoted validator is taken as an ETag and a date is kept as lastModified. A weak "W/" tag
    // is kept as neither, so CompareVersions later answers kUnknown for it.
    if (!validator.empty() && validator.front() == '"') {
      record->version.etag = validator;
    } else if (!StartsWithNoCase(validator, "w/")) {
      record->version.lastModified = validator;
    }
    return ReadParts(lines, 3, lines.size() - 1, record);
  }
  // Seven lines is the least a version 2 record can have: the header, four fields, one part and
  // "end".
  if (lines.size() < 7 || lines[0] != "gedan-parts 2" || lines.back() != "end") return false;
  std::string_view etag;
  std::string_view lastModified;
  if (!Field(lines[1], "identity", &value)) return false;
  record->identity = std::string(value);
  if (!Field(lines[2], "total", &value) || !ParseByteCount(value, &record->total) ||
      !Field(lines[3], "etag", &etag) || !Field(lines[4], "last-modified", &lastModified))
    return false;
  record->version = {std::string(etag), std::string(lastModified)};
  std::size_t partsEnd = lines.size() - 1;
  // The optional "complete" line sits just before "end". With only one part line left after it,
  // ReadParts sees no parts and fails.
  if (Field(lines[partsEnd - 1], "complete", &value)) {
    if (!ParseByteCount(value, &record->complete)) return false;
    --partsEnd;
  }
  if (!ReadParts(lines, 5, partsEnd, record)) return false;
  if (record->complete >= 0) {
    // Only a record whose every part is in may say so.
    for (const Part& part : record->parts) {
      if (!part.Complete()) return false;
    }
  }
  return true;
}

std::optional<ControlRecord> ResumableRecord(const std::string& text, std::int64_t partSize,
                                             const std::string& identity) {
  ControlRecord record;
  if (!ParseControl(text, &record)) return std::nullopt;
  // A record with no identity, such as any version 1 record, is taken to belong to every file.
  if (!record.identity.empty() && record.identity != OneLine(identity)) return std::nullopt;
  if (record.complete >= 0) {
    // A finished record is used only when the ".part" size given equals the byte count it claims.
    if (record.complete != partSize) return std::nullopt;
    return record;
  }
  bool anyLeft = false;
  for (const Part& part : record.parts) {
    // The record must not claim more bytes than the ".part" file holds. A part with no progress
    // may still start beyond that size.
    if (part.reached > part.start && part.reached > partSize) return std::nullopt;
    anyLeft = anyLeft || !part.Complete();
  }
  // Parts that are all in but lack a "complete" line are not resumed.
  if (!anyLeft) return std::nullopt;
  return record;
}

namespace {

// `count` parts of equal size from `start` to `end`, the last one taking the rest.
void AppendEqualParts(std::vector<Part>& parts, std::int64_t start, std::int64_t end,
                      std::int64_t count) {
  // For start 0, end 10 and count 3, the size is 3 and the parts are [0,3), [3,6) and [6,10). An
  // empty range still yields one part.
  count = std::max<std::int64_t>(1, std::min(count, end - start));
  const std::int64_t size = (end - start) / count;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t from = start + size * i;
    parts.push_back(Part{from, from, i + 1 == count ? end : from + size});
  }
}

}  // namespace

std::vector<Part> PlanParts(std::int64_t total, int connections, int bufferSize, int receiveBlock,
                            std::int64_t firstEnd) {
  int count = std::max(1, connections);
  // A file smaller than a buffer or a read block gets a single part.
  if (total < bufferSize || total < receiveBlock) count = 1;
  std::vector<Part> parts;
  if (firstEnd <= 0) {
    AppendEqualParts(parts, 0, total, count);
    return parts;
  }
  // The first answer brings the whole file.
  if (firstEnd >= total) return {Part{0, 0, total}};
  parts.push_back(Part{0, 0, firstEnd});
  const std::int64_t share = total / count;
  if (count == 1) {
    parts.push_back(Part{firstEnd, firstEnd, total});
  } else if (firstEnd <= share) {
    for (int i = 1; i < count; ++i) {
      const std::int64_t from = firstEnd + share * (i - 1);
      parts.push_back(Part{from, from, from + share});
    }
    const std::int64_t rest = firstEnd + share * (count - 1);
    if (rest < total) parts.push_back(Part{rest, rest, total});
  } else {
    AppendEqualParts(parts, firstEnd, total, count - 1);
  }
  return parts;
}

bool RestFitsOneConnection(std::int64_t firstBytes, double seconds, std::int64_t restBytes,
                           double budget) {
  if (firstBytes <= 0 || restBytes < 0) return false;
  // A clock that saw no time pass says nothing of the pace but that it is high.
  const double pace = static_cast<double>(firstBytes) / std::max(seconds, 1e-4);
  // For example, 1,000,000 bytes in 2 seconds is 500,000 per second. With a budget of 3 in the
  // same time unit, a rest of up to 1,500,000 bytes fits.
  return static_cast<double>(restBytes) <= pace * budget;
}

}  // namespace gedan::engine
