// Hostile server header blocks and damaged control records for the download engine's readers. The
// whole input goes to each of them: as one Content-Range value, as header lines (split after each
// line feed) and as a control file's text. Must never crash, hang or leak, and what each accepts
// must keep the promises the engine relies on: a range lies inside its file, a header block
// reports only the last answer's fields, and a control record that parses covers its file exactly
// and reads back the same after it is written again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ascii_fields.h"
#include "engine/part_control.h"
#include "engine/response_headers.h"

namespace {

using namespace gedan::engine;

constexpr std::size_t kMaxInput = 8192;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckRange(std::string_view text) {
  ContentRange range;
  if (!ParseContentRange(text, &range)) return;
  Check(range.first >= 0 && range.first <= range.last);
  Check(range.total == -1 || range.last < range.total);
  // The numbers written plainly read back the same.
  const std::string plain = "bytes " + std::to_string(range.first) + "-" +
                            std::to_string(range.last) + "/" +
                            (range.total < 0 ? std::string("*") : std::to_string(range.total));
  ContentRange again;
  Check(ParseContentRange(plain, &again));
  Check(again.first == range.first && again.last == range.last && again.total == range.total);
}

void CheckHeaderBlock(std::string_view block) {
  ResponseHeaders headers;
  std::string_view lastStatusLine;
  for (std::size_t start = 0; start < block.size();) {
    std::size_t end = block.find('\n', start);
    end = end == std::string_view::npos ? block.size() : end + 1;
    std::string_view line = block.substr(start, end - start);
    ReadHeaderLine(line, &headers);
    if (StartsWithNoCase(line, "http/")) lastStatusLine = line;
    start = end;
  }
  Check(headers.status >= 0 && headers.status <= 999);
  Check(headers.contentLength >= -1);
  // Whatever it holds, the version sent back is one of the two fields it comes from, and never a
  // weak ETag.
  const FileVersion version = VersionOf(headers);
  Check(version.IfRange() == headers.etag || version.IfRange() == headers.lastModified);
  Check(!StartsWithNoCase(version.etag, "w/"));
  CheckRange(headers.contentRange);
  if (!lastStatusLine.empty()) {
    // A status line alone starts the record afresh: nothing of an earlier answer remains.
    ResponseHeaders fresh;
    fresh.etag = "stale";
    fresh.contentLength = 1;
    ReadHeaderLine(lastStatusLine, &fresh);
    Check(fresh.etag.empty() && fresh.contentLength == -1 && fresh.contentRange.empty());
  }
}

void CheckRecordCovers(const ControlRecord& record) {
  Check(record.total > 0 && !record.parts.empty());
  std::int64_t expected = 0;
  for (const Part& part : record.parts) {
    Check(part.start == expected);
    Check(part.start <= part.reached && part.reached <= part.end);
    expected = part.end;
  }
  Check(expected == record.total);
}

void CheckControl(const std::string& text, std::int64_t partSize) {
  ControlRecord record;
  const bool parsed = ParseControl(text, &record);
  const auto resumable = ResumableRecord(text, partSize, record.identity);
  Check(parsed || !resumable);
  if (!parsed) return;
  CheckRecordCovers(record);
  ControlRecord again;
  Check(ParseControl(FormatControl(record), &again));
  Check(again == record);
  if (resumable) {
    Check(*resumable == record);
    bool anyLeft = false;
    for (const Part& part : record.parts) {
      Check(part.reached == part.start || part.reached <= partSize || record.complete >= 0);
      anyLeft = anyLeft || !part.Complete();
    }
    // A record with no byte missing is resumed only as the finished file it names.
    Check(anyLeft != (record.complete == partSize));
  }
}

void CheckPlan(std::int64_t total, int connections, int bufferSize, int receiveBlock,
               std::int64_t firstEnd) {
  const std::vector<Part> parts = PlanParts(total, connections, bufferSize, receiveBlock, firstEnd);
  Check(!parts.empty() && parts.size() <= 17 && static_cast<std::int64_t>(parts.size()) <= total);
  CheckRecordCovers(ControlRecord{"", total, {}, parts});
  for (const Part& part : parts) Check(part.reached == part.start && part.end > part.start);
  // The first answer's piece is the first part, as asked for.
  if (firstEnd > 0) Check(parts.front().end == std::min(firstEnd, total));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckRange(input);
  CheckHeaderBlock(input);

  // The ".part" file's size and a plan's numbers come from the input's first bytes.
  std::uint64_t numbers[2] = {0, 0};
  std::memcpy(numbers, input.data(), std::min(size, sizeof numbers));
  CheckControl(input, static_cast<std::int64_t>(numbers[0] >> 1));
  const std::int64_t total = static_cast<std::int64_t>(numbers[0] >> 2) + 1;
  for (const std::int64_t firstEnd :
       {std::int64_t{-1}, static_cast<std::int64_t>(numbers[1] >> 40)})
    CheckPlan(total, static_cast<int>(numbers[1] % 19) - 2,
              static_cast<int>((numbers[1] >> 8) % 65536),
              static_cast<int>((numbers[1] >> 24) % 65536), firstEnd);
  return 0;
}
