#include "engine/part_control.h"

#include <algorithm>
#include <string_view>

#include "engine/ascii_fields.h"

namespace gedan::engine {

std::string FormatControl(const ControlRecord& record) {
  std::string text = "gedan-parts 1\ntotal " + std::to_string(record.total) + "\nvalidator " +
                     record.validator + "\n";
  for (const Part& part : record.parts) {
    text += "part " + std::to_string(part.start) + " " + std::to_string(part.reached) + " " +
            std::to_string(part.end) + "\n";
  }
  text += "end\n";
  return text;
}

bool ParseControl(const std::string& text, ControlRecord* record) {
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto newline = rest.find('\n');
    if (newline == std::string_view::npos) return false;
    lines.push_back(rest.substr(0, newline));
    rest.remove_prefix(newline + 1);
  }
  if (lines.size() < 5 || lines[0] != "gedan-parts 1" || lines.back() != "end") return false;
  if (!StartsWithNoCase(lines[1], "total ") ||
      !ParseByteCount(lines[1].substr(6), &record->total)) {
    return false;
  }
  if (!StartsWithNoCase(lines[2], "validator ")) return false;
  record->validator = std::string(lines[2].substr(10));
  std::int64_t expected = 0;
  for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!StartsWithNoCase(line, "part ")) return false;
    line.remove_prefix(5);
    auto first = line.find(' ');
    auto second = line.find(' ', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return false;
    Part part;
    if (!ParseByteCount(line.substr(0, first), &part.start) ||
        !ParseByteCount(line.substr(first + 1, second - first - 1), &part.reached) ||
        !ParseByteCount(line.substr(second + 1), &part.end)) {
      return false;
    }
    if (part.start != expected || part.reached < part.start || part.reached > part.end) {
      return false;
    }
    expected = part.end;
    record->parts.push_back(part);
  }
  return expected == record->total && record->total > 0;
}

std::optional<ControlRecord> ResumableRecord(const std::string& text, std::int64_t partSize) {
  ControlRecord record;
  if (!ParseControl(text, &record)) return std::nullopt;
  bool anyLeft = false;
  for (const Part& part : record.parts) {
    if (part.reached > part.start && part.reached > partSize) return std::nullopt;
    anyLeft = anyLeft || !part.Complete();
  }
  if (!anyLeft) return std::nullopt;
  return record;
}

namespace {

// `count` parts of equal size from `start` to `end`, the last one taking the rest.
void AppendEqualParts(std::vector<Part>& parts, std::int64_t start, std::int64_t end,
                      std::int64_t count) {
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
  return static_cast<double>(restBytes) <= pace * budget;
}

}  // namespace gedan::engine
