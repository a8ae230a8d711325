// The control record beside a ".part" file decides which bytes of it a later task trusts. A record
// accepted wrongly leaves a hole or stale bytes inside a file that is then saved as complete, so
// every kind of damage must make it refused (the task then starts from 0, which is only slower).

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/part_control.h"

namespace gedan::engine {

void PrintTo(const Part& part, std::ostream* out) {
  *out << "{" << part.start << ", " << part.reached << ", " << part.end << "}";
}

void PrintTo(const ControlRecord& record, std::ostream* out) {
  *out << FormatControl(record);
}

namespace {

const ControlRecord kRecord{"url http://h/a b.mp3",
                            30000,
                            {"\"etag with spaces\"", "Tue, 01 Dec 2026 10:00:00 GMT"},
                            {{0, 10000, 10000}, {10000, 12000, 20000}, {20000, 20000, 30000}}};

constexpr const char* kText =
    "gedan-parts 2\n"
    "identity url http://h/a b.mp3\n"
    "total 30000\n"
    "etag \"etag with spaces\"\n"
    "last-modified Tue, 01 Dec 2026 10:00:00 GMT\n"
    "part 0 10000 10000\n"
    "part 10000 12000 20000\n"
    "part 20000 20000 30000\n"
    "end\n";

// The first layout, as an older gedan wrote it.
constexpr const char* kOldText =
    "gedan-parts 1\n"
    "total 30000\n"
    "validator \"etag with spaces\"\n"
    "part 0 10000 10000\n"
    "part 10000 12000 20000\n"
    "part 20000 20000 30000\n"
    "end\n";

TEST(ControlRecordTest, FormatsTheFileFormatAndReadsItBack) {
  EXPECT_EQ(FormatControl(kRecord), kText);
  ControlRecord parsed;
  ASSERT_TRUE(ParseControl(kText, &parsed));
  EXPECT_EQ(parsed, kRecord);

  const ControlRecord bare{"", 5, {}, {{0, 3, 5}}};
  parsed = {};
  ASSERT_TRUE(ParseControl(FormatControl(bare), &parsed));
  EXPECT_EQ(parsed, bare);

  ControlRecord complete{"song 0a", 5, {"", "Tue"}, {{0, 5, 5}}, 417};
  parsed = {};
  ASSERT_TRUE(ParseControl(FormatControl(complete), &parsed));
  EXPECT_EQ(parsed, complete);

  // The format outlives a program version: a record written by an older one must still be read.
  parsed = {};
  ASSERT_TRUE(ParseControl(kOldText, &parsed));
  EXPECT_EQ(parsed.identity, "");
  EXPECT_EQ(parsed.version, (FileVersion{"\"etag with spaces\"", ""}));
  EXPECT_EQ(parsed.parts, kRecord.parts);
  parsed = {};
  ASSERT_TRUE(ParseControl("gedan-parts 1\ntotal 5\nvalidator Tue\npart 0 3 5\nend\n", &parsed));
  EXPECT_EQ(parsed.version, (FileVersion{"", "Tue"}));
}

TEST(ControlRecordTest, RefusesEveryTornRecord) {
  // A crash while the record is rewritten leaves any prefix of it.
  const std::string text = kText;
  for (std::size_t length = 0; length < text.size(); ++length) {
    ControlRecord parsed;
    EXPECT_FALSE(ParseControl(text.substr(0, length), &parsed)) << length;
  }
}

TEST(ControlRecordTest, RefusesDamagedRecords) {
  const auto with = [](const std::string& parts, const std::string& total = "total 30000\n") {
    return "gedan-parts 1\n" + total + "validator v\n" + parts + "end\n";
  };
  const std::string goodParts = "part 0 5 15000\npart 15000 15000 30000\n";
  ControlRecord parsed;
  ASSERT_TRUE(ParseControl(with(goodParts), &parsed));  // the base every case below damages

  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"gap between parts", with("part 0 5 15000\npart 15001 15001 30000\n")},
      {"overlapping parts", with("part 0 5 15000\npart 14999 14999 30000\n")},
      {"parts not from 0", with("part 1 5 15000\npart 15000 15000 30000\n")},
      {"parts short of the total", with("part 0 5 15000\npart 15000 15000 29999\n")},
      {"parts beyond the total", with("part 0 5 15000\npart 15000 15000 30001\n")},
      {"reached beyond the end", with("part 0 15001 15000\npart 15000 15000 30000\n")},
      {"reached before the start", with("part 0 5 15000\npart 15000 14999 30000\n")},
      {"negative number", with("part 0 -5 15000\npart 15000 15000 30000\n")},
      {"number beyond int64", with("part 0 5 99999999999999999999\n")},
      {"part without its end", with("part 0 5\npart 15000 15000 30000\n")},
      {"two spaces", with("part 0  5 15000\npart 15000 15000 30000\n")},
      {"part of garbage", with("part 0 5 15000\nxyz\npart 15000 15000 30000\n")},
      {"no parts", with("")},
      {"total 0", with("part 0 0 0\n", "total 0\n")},
      {"total not a number", with(goodParts, "total many\n")},
      {"total missing", "gedan-parts 1\nvalidator v\n" + goodParts + "end\n"},
      {"validator missing", "gedan-parts 1\ntotal 30000\n" + goodParts + "end\n"},
      {"another version", "gedan-parts 2" + with(goodParts).substr(13)},
      {"end missing", with(goodParts).substr(0, with(goodParts).size() - 4)},
      {"bytes after the end", with(goodParts) + "x"},
      {"lines after the end", with(goodParts) + "part 0 5 15000\nend\n"},
      {"CR LF line ends",
       "gedan-parts 1\r\ntotal 30000\r\nvalidator v\r\npart 0 5 30000\r\nend\r\n"},
      {"NUL inside", with("part 0 5 15000\npart 15000 15000 30000\n").insert(20, 1, '\0')},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    ControlRecord damaged;
    EXPECT_FALSE(ParseControl(c.text, &damaged)) << c.what;
  }
  const std::string text = kText;
  const std::string complete = FormatControl({"id", 5, {}, {{0, 5, 5}}, 5});
  const struct {
    const char* what;
    std::string text;
  } newer[] = {
      {"identity missing", "gedan-parts 2\n" + text.substr(text.find("total"))},
      {"etag and date swapped",
       "gedan-parts 2\nidentity x\ntotal 5\nlast-modified T\netag e\n"
       "part 0 3 5\nend\n"},
      {"complete with a part missing",
       "gedan-parts 2\nidentity x\ntotal 5\netag \nlast-modified \npart 0 3 5\ncomplete 5\nend\n"},
      {"complete without a size", complete.substr(0, complete.find("complete") + 9) + "\nend\n"},
      {"complete before the parts",
       "gedan-parts 2\nidentity x\ntotal 5\netag \nlast-modified \ncomplete 5\npart 0 5 5\nend\n"},
  };
  ControlRecord good;
  ASSERT_TRUE(ParseControl(complete, &good));
  for (const auto& c : newer) {
    ControlRecord damaged;
    EXPECT_FALSE(ParseControl(c.text, &damaged)) << c.what;
  }
}

TEST(ResumableRecordTest, ResumesOnlyWhenThePartFileHoldsTheBytesAndSomeAreMissing) {
  const std::string text = kText;
  // Part 1 reached 12000: a ".part" file shorter than that lost bytes the record claims.
  const std::string& identity = kRecord.identity;
  EXPECT_EQ(ResumableRecord(text, 12000, identity), kRecord);
  EXPECT_FALSE(ResumableRecord(text, 11999, identity));
  // Part 2 has no byte yet, so the file need not reach its start.
  EXPECT_EQ(ResumableRecord(text, 12000, identity)->parts.size(), 3u);
  EXPECT_FALSE(ResumableRecord(text.substr(0, text.size() - 1), 30000, identity));

  // The bytes of another file are never continued; a record of the first layout names none.
  EXPECT_FALSE(ResumableRecord(text, 12000, "url http://h/other.mp3"));
  EXPECT_TRUE(ResumableRecord(kOldText, 12000, "url http://h/other.mp3"));

  // A record missing no byte is trusted only where it says the file is finished, at its size.
  const std::string full = FormatControl({"id", 10, {"", "v"}, {{0, 5, 5}, {5, 10, 10}}});
  EXPECT_FALSE(ResumableRecord(full, 10, "id"));
  const std::string finished = FormatControl({"id", 10, {"", "v"}, {{0, 5, 5}, {5, 10, 10}}, 14});
  EXPECT_TRUE(ResumableRecord(finished, 14, "id"));
  EXPECT_FALSE(ResumableRecord(finished, 10, "id"));
  EXPECT_FALSE(ResumableRecord(finished, 14, "other"));
}

TEST(PlanPartsTest, SplitsIntoContiguousPartsCoveringTheFile) {
  const struct {
    std::int64_t total;
    int connections;
    int bufferSize;
    int receiveBlock;
    std::vector<Part> expected;
  } cases[] = {
      {30000, 3, 20480, 20480, {{0, 0, 10000}, {10000, 10000, 20000}, {20000, 20000, 30000}}},
      {30002, 3, 20480, 20480, {{0, 0, 10000}, {10000, 10000, 20000}, {20000, 20000, 30002}}},
      {30000, 1, 20480, 20480, {{0, 0, 30000}}},
      {30000, 0, 20480, 20480, {{0, 0, 30000}}},
      // Below one buffer or one read, more connections only cost requests.
      {20479, 4, 20480, 1024, {{0, 0, 20479}}},
      {30000, 4, 1024, 40000, {{0, 0, 30000}}},
      // Never more parts than bytes.
      {2, 16, 1, 1, {{0, 0, 1}, {1, 1, 2}}},
      {1, 16, 1, 1, {{0, 0, 1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlanParts(c.total, c.connections, c.bufferSize, c.receiveBlock), c.expected)
        << c.total << " bytes over " << c.connections;
  }
}

// After a bounded first answer its piece is the first part; the other connections get the shares
// they would have had, and the first connection the rest of its own, planned last.
TEST(PlanPartsTest, ABoundedFirstAnswerKeepsItsPiece) {
  const std::int64_t mib = 1024 * 1024;
  const struct {
    std::int64_t total;
    int connections;
    int bufferSize;
    std::int64_t firstEnd;
    std::vector<Part> expected;
  } cases[] = {
      {6 * mib,
       3,
       20480,
       mib / 2,
       {{0, 0, mib / 2},
        {mib / 2, mib / 2, 5 * mib / 2},
        {5 * mib / 2, 5 * mib / 2, 9 * mib / 2},
        {9 * mib / 2, 9 * mib / 2, 6 * mib}}},
      // The piece is exactly a share: nothing left over for the first connection.
      {30000, 3, 20480, 10000, {{0, 0, 10000}, {10000, 10000, 20000}, {20000, 20000, 30000}}},
      // More than a share: the rest goes to the others alone.
      {30000, 3, 20480, 25000, {{0, 0, 25000}, {25000, 25000, 27500}, {27500, 27500, 30000}}},
      {30000, 1, 20480, 5000, {{0, 0, 5000}, {5000, 5000, 30000}}},
      // Below one buffer: one connection, which goes on after its piece.
      {1000, 3, 20480, 500, {{0, 0, 500}, {500, 500, 1000}}},
      // The piece is the whole file.
      {1000, 3, 20480, 1000, {{0, 0, 1000}}},
      {1000, 3, 20480, 4000, {{0, 0, 1000}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlanParts(c.total, c.connections, c.bufferSize, 1024, c.firstEnd), c.expected)
        << c.total << " bytes over " << c.connections << " after " << c.firstEnd;
  }
}

// The rest of a file stays on the first connection only when it would arrive within the budget
// at the first part's pace: loopback and a fast LAN keep one connection for a song, a link of a
// few MB/s splits it.
TEST(RestFitsOneConnectionTest, OnlyARestThatFollowsWithinTheBudgetStaysOnOneConnection) {
  constexpr std::int64_t kKiB = 1024;
  constexpr std::int64_t kMiB = 1024 * kKiB;
  const struct {
    const char* link;
    std::int64_t first;
    double seconds;
    std::int64_t rest;
    bool one;
  } cases[] = {
      {"loopback, a song", 512 * kKiB, 0.001, 7 * kMiB / 2, true},
      {"loopback, a film", 512 * kKiB, 0.001, 511 * kMiB, false},
      {"no time seen", 512 * kKiB, 0.0, 7 * kMiB / 2, true},
      {"100 MB/s, a song", 512 * kKiB, 0.005, 7 * kMiB / 2, true},
      {"100 MB/s, a long song", 512 * kKiB, 0.005, 9 * kMiB, false},
      {"8 MB/s", 512 * kKiB, 0.0625, 7 * kMiB / 2, false},
      {"nothing came", 0, 0.001, 7 * kMiB / 2, false},
      {"nothing left", 512 * kKiB, 0.5, 0, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RestFitsOneConnection(c.first, c.seconds, c.rest, 0.05), c.one) << c.link;
}

}  // namespace
}  // namespace gedan::engine
