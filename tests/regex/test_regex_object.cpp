#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "regex/regex_object.h"
#include "text/encoding.h"
#include "text/primitives.h"

namespace gedan {
namespace {

// The charset probe the HTTP client runs over the head of every page.
constexpr const char* kCharsetPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";
// "#引号" in GB18030 (iconv -f UTF-8 -t GB18030): 23 D2 FD BA C5.
constexpr const char* kQuote = "#\xD2\xFD\xBA\xC5";

struct MatchCase {
  const char* name;
  std::string pattern = {};
  std::string subject = {};
  bool caseSensitive = false;
  bool multiline = true;
  bool global = true;
  bool quoteMarker = false;
  // Expected results.
  bool accepted = true;
  int matchCount = 0;
  std::string lastMatch = {};   // MatchText(MatchCount())
  std::string firstGroup = {};  // SubMatchText(1, 1)
  int subMatchCount = 0;
  const char* getPattern = nullptr;  // GetPattern(); nullptr: the pattern as given
  const char* marked = nullptr;      // ReplaceMatches("<$&>"), which shows where each match is
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.name;
}

// clang-format off
const MatchCase kMatchCases[] = {
    {.name = "CharsetAfterContentType", .pattern = kCharsetPattern,
     .subject = "<meta name=x content=text/html;charset=gb2312>",
     .matchCount = 1, .lastMatch = "<meta name=x content=text/html;charset=gb2312",
     .firstGroup = "gb2312", .subMatchCount = 1},
    // The one non-word character allowed after "charset=" is the quote.
    {.name = "QuotedCharset", .pattern = kCharsetPattern, .subject = "<meta charset=\"utf-8\">",
     .matchCount = 1, .lastMatch = "<meta charset=\"utf-8", .firstGroup = "utf-8",
     .subMatchCount = 1},
    {.name = "UpperCaseIgnoredByDefault", .pattern = kCharsetPattern,
     .subject = "<META CHARSET=UTF-8>",
     .matchCount = 1, .lastMatch = "<META CHARSET=UTF-8", .firstGroup = "UTF-8",
     .subMatchCount = 1},
    {.name = "UpperCaseWhenCaseSensitive", .pattern = kCharsetPattern,
     .subject = "<META CHARSET=UTF-8>", .caseSensitive = true},
    {.name = "NoMetaTag", .pattern = kCharsetPattern, .subject = "<html><head><title>x</title>"},
    // "." stops at line ends, so a tag broken over two lines is not found.
    {.name = "MetaTagOverTwoLines", .pattern = kCharsetPattern,
     .subject = "<meta http-equiv=Content-Type\r\ncontent=\"text/html; charset=gbk\">"},
    // \w is ASCII only: the name ends at the first Chinese character (D6 D0 is 中).
    {.name = "WordClassIsAscii", .pattern = kCharsetPattern,
     .subject = "<meta charset=utf_8\xD6\xD0>",
     .matchCount = 1, .lastMatch = "<meta charset=utf_8", .firstGroup = "utf_8",
     .subMatchCount = 1},
    {.name = "RejectedPattern", .pattern = "(", .subject = "(((", .accepted = false},
    {.name = "DigitsGlobal", .pattern = "\\d+", .subject = "a12b345",
     .matchCount = 2, .lastMatch = "345"},
    {.name = "DigitsFirstOnly", .pattern = "\\d+", .subject = "a12b345", .global = false,
     .matchCount = 1, .lastMatch = "12"},
    {.name = "QuoteMarker", .pattern = std::string("charset=") + kQuote + "(\\w+)",
     .subject = "charset=\"x\"", .quoteMarker = true,
     .matchCount = 1, .lastMatch = "charset=\"x", .firstGroup = "x", .subMatchCount = 1,
     .getPattern = "charset=\"(\\w+)"},
    {.name = "QuoteMarkerLeftAlone", .pattern = std::string("charset=") + kQuote + "(\\w+)",
     .subject = "charset=\"x\""},
    {.name = "LineStartWhenMultiline", .pattern = "^b\\w*$", .subject = "a\nbc\nd",
     .matchCount = 1, .lastMatch = "bc"},
    {.name = "SubjectStartOnly", .pattern = "^b\\w*$", .subject = "a\nbc\nd",
     .multiline = false},
    // Escapes of the script engines' syntax; the expected results are an ECMAScript engine's.
    {.name = "UnicodeEscapeRange", .pattern = "[\\u4e00-\\u9fa5]+",
     .subject = "ab\xD6\xD0\xCE\xC4" "c\xB8\xE8",  // ab中文c歌
     .matchCount = 2, .lastMatch = "\xB8\xE8", .marked = "ab<\xD6\xD0\xCE\xC4>c<\xB8\xE8>"},
    {.name = "UnicodeEscapeIgnoringCase", .pattern = "\\u00e9", .subject = "\xA8\xA6\x81\x30\x87\x37",
     .matchCount = 2, .lastMatch = "\x81\x30\x87\x37"},  // éÉ
    {.name = "EscapesWithoutTheirDigits", .pattern = "\\x41\\x4\\u12\\U", .subject = "Ax4u12U",
     .matchCount = 1, .lastMatch = "Ax4u12U"},
    // Lines end at LF. A search may begin on the LF of a CR LF pair, and ^ matches after a final
    // LF.
    {.name = "NonWordCharacterIsTheLfOfCrLf", .pattern = "[^\\w]b", .subject = "\r\nb",
     .matchCount = 1, .lastMatch = "\nb", .marked = "\r<\nb>"},
    {.name = "EveryLineStart", .pattern = "^", .subject = "a\n\nb\n",
     .matchCount = 4, .marked = "<>a\n<>\n<>b\n<>"},
    {.name = "EmptyMatchesAroundCrLf", .pattern = "x*", .subject = "\r\n",
     .matchCount = 3, .marked = "<>\r<>\n<>"},
    {.name = "DollarOnlyAtTheVeryEnd", .pattern = "a$", .subject = "a\n", .multiline = false},
    // Where ECMAScript also ends lines at CR, the original engine and this one do not: "." matches
    // a CR, and $ matches after it, not in front of it.
    {.name = "DollarAfterCarriageReturn", .pattern = "^b\\w*$", .subject = "a\r\nbc\r\nd"},
    {.name = "DotMatchesCarriageReturn", .pattern = "^.", .subject = "\r\n\r\n",
     .matchCount = 2, .lastMatch = "\r", .marked = "<\r>\n<\r>\n"},
    {.name = "LinesOfCrLfText", .pattern = "^.*$", .subject = "a\r\n\r\nb",
     .matchCount = 3, .lastMatch = "b", .marked = "<a\r>\n<\r>\n<b>"},
    // Empty matches: one wherever nothing else matched.
    {.name = "EmptyMatches", .pattern = "x*", .subject = "axxb", .matchCount = 4},
    // After an empty match the search looks for a non-empty one at the same place.
    {.name = "EmptyThenNonEmpty", .pattern = "\\d??", .subject = "12", .matchCount = 5},
};
// clang-format on

class RegexMatchTable : public testing::TestWithParam<MatchCase> {};

TEST_P(RegexMatchTable, GivesCountsTextsAndGroups) {
  const MatchCase& c = GetParam();
  RegexObject re;
  EXPECT_EQ(re.Match(c.pattern, c.subject, c.caseSensitive, c.multiline, c.global, c.quoteMarker),
            c.accepted);
  EXPECT_EQ(re.MatchCount(), c.matchCount);
  EXPECT_EQ(re.MatchText(re.MatchCount()), c.lastMatch);
  EXPECT_EQ(re.SubMatchText(1, 1), c.firstGroup);
  EXPECT_EQ(re.SubMatchCount(), c.subMatchCount);
  EXPECT_EQ(re.GetPattern(), c.getPattern ? c.getPattern : c.pattern);
  EXPECT_EQ(re.MatchText(c.matchCount + 1), "");
  if (c.marked != nullptr) {
    EXPECT_EQ(re.ReplaceMatches("<$&>"), c.marked);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RegexMatchTable, testing::ValuesIn(kMatchCases),
                         [](const testing::TestParamInfo<MatchCase>& row) {
                           return std::string(row.param.name);
                         });

TEST(RegexObject, EverythingIsEmptyBeforeTheFirstMatch) {
  RegexObject re;
  int position = 0;
  EXPECT_EQ(re.GetPattern(), "");
  EXPECT_EQ(re.MatchCount(), 0);
  EXPECT_EQ(re.SubMatchCount(), 0);
  EXPECT_EQ(re.MatchText(1, &position), "");
  EXPECT_EQ(position, -1);
  EXPECT_EQ(re.SubMatchText(1, 1), "");
  EXPECT_EQ(re.ReplaceMatches("x"), "");
}

TEST(RegexObject, RejectedPatternDropsTheEarlierMatches) {
  RegexObject re;
  ASSERT_TRUE(re.Match("(b)", "abc"));
  ASSERT_EQ(re.MatchCount(), 1);

  EXPECT_FALSE(re.Match("a[", "abc"));
  EXPECT_EQ(re.MatchCount(), 0);
  EXPECT_EQ(re.MatchText(1), "");
  EXPECT_EQ(re.SubMatchText(1, 1), "");
  EXPECT_EQ(re.SubMatchCount(), 0);
  EXPECT_EQ(re.ReplaceMatches("x"), "");
}

// A thread keeps its last compiled patterns: each use still gets its own options, and a pattern
// pushed out by many others compiles again.
TEST(RegexObject, PatternsUsedAgainKeepTheirOwnOptions) {
  RegexObject re;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(re.Match("^ab", "AB\nab", /*caseSensitive=*/false));
    EXPECT_EQ(re.MatchCount(), 2);
    ASSERT_TRUE(re.Match("^ab", "AB\nab", /*caseSensitive=*/true));
    EXPECT_EQ(re.MatchCount(), 1);
    ASSERT_TRUE(re.Match("^ab", "AB\nab", false, /*multiline=*/false));
    EXPECT_EQ(re.MatchCount(), 1);
    EXPECT_FALSE(re.Match("(ab", "ab"));
    for (int other = 0; other < 40; ++other)
      ASSERT_TRUE(re.Match("x" + std::to_string(other), "x1 x2 x30"));
  }
}

TEST(RegexObject, MissingMatchesAndGroupsAreEmptyWithPositionMinusOne) {
  RegexObject re;
  ASSERT_TRUE(re.Match("(a)|(b)", "xb"));
  EXPECT_EQ(re.SubMatchCount(), 2);

  int position = 0;
  EXPECT_EQ(re.SubMatchText(1, 2, &position), "b");
  EXPECT_EQ(position, 1);
  // Group 1 took no part in the match.
  position = 0;
  EXPECT_EQ(re.SubMatchText(1, 1, &position), "");
  EXPECT_EQ(position, -1);

  for (auto [match, group] : {std::pair{0, 1}, {2, 1}, {-1, 1}, {1, 0}, {1, 3}, {1, -1}}) {
    position = 0;
    EXPECT_EQ(re.SubMatchText(match, group, &position), "") << match << "," << group;
    EXPECT_EQ(position, -1) << match << "," << group;
  }
  for (int index : {0, 2, -1}) {
    position = 0;
    EXPECT_EQ(re.MatchText(index, &position), "") << index;
    EXPECT_EQ(position, -1) << index;
  }
}

// Positions count bytes of the internal text, while the engine counts UTF-16 units: every
// character in front of the match below takes more bytes than units (中文 2+2 bytes, 1 unit each;
// 😀 4 bytes, 2 units; 한 4 bytes, 1 unit).
TEST(RegexObject, PositionsAreByteOffsetsInTheSubject) {
  const Text before = Utf8ToAnsi("中文😀한 ");
  const Text between = Utf8ToAnsi(" 歌名 ");
  const Text subject = before + "id=42" + between + "id=7";
  ASSERT_EQ(TextLength(before), 13);

  RegexObject re;
  ASSERT_TRUE(re.Match("id=(\\d+)", subject));
  ASSERT_EQ(re.MatchCount(), 2);

  int position = 0;
  EXPECT_EQ(re.MatchText(1, &position), "id=42");
  EXPECT_EQ(position, 13);
  EXPECT_EQ(re.SubMatchText(1, 1, &position), "42");
  EXPECT_EQ(position, 16);
  EXPECT_EQ(re.MatchText(2, &position), "id=7");
  EXPECT_EQ(position, 13 + 5 + TextLength(between));
  EXPECT_EQ(subject.substr(position, 4), "id=7");
}

TEST(RegexObject, MatchesChineseTextAndKeepsSurrogatePairsWhole) {
  RegexObject re;
  const Text subject = Utf8ToAnsi("歌名：晴天 歌名：七里香");
  ASSERT_TRUE(re.Match(Utf8ToAnsi("歌名：(\\S+)"), subject));
  ASSERT_EQ(re.MatchCount(), 2);
  EXPECT_EQ(re.SubMatchText(2, 1), Utf8ToAnsi("七里香"));

  // One "." is one character, also beyond the 16-bit range (GB18030 94 39 FC 36 is U+1F600, by
  // iconv).
  ASSERT_TRUE(re.Match("^.$", "\x94\x39\xFC\x36"));
  EXPECT_EQ(re.MatchCount(), 1);
  EXPECT_EQ(re.MatchText(1), "\x94\x39\xFC\x36");
}

struct ReplaceCase {
  const char* name;
  const char* pattern;
  std::string subject = {};
  const char* replacement;
  bool global;
  std::string expected;
};

TEST(RegexObject, ReplaceMatchesExpandsGroupReferences) {
  // clang-format off
  const ReplaceCase cases[] = {
      {"Group", "(\\d+)", "a12b345", "<$1>", true, "a<12>b<345>"},
      {"FirstOnly", "(\\d+)", "a12b345", "<$1>", false, "a<12>b345"},
      {"Remove", "\\d", "a12b3", "", true, "ab"},
      {"WholeMatchAndDollar", "\\d+", "a12", "[$&$$]", true, "a[12$]"},
      {"AroundTheMatch", "b", "abc", "($`|$')", true, "a(a|c)c"},
      // $2 names no group and stays; $10 is group 1 and a "0" when there is no group 10.
      {"UnknownGroups", "(b)", "abc", "$2$10$x$", true, "a$2b0$x$c"},
      {"TwoDigitGroup", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "abcdefghijk", "$11$1", true, "ka"},
      {"NothingMatched", "z", "abc", "x", true, "abc"},
      {"EmptyMatches", "x*", "abc", "-", true, "-a-b-c-"},
      // U+1F600 is two UTF-16 units; no empty match falls between them.
      {"EmptyMatchesAroundEmoji", "x*", "\x94\x39\xFC\x36", "-", true, "-\x94\x39\xFC\x36-"},
      {"ChineseKept", "\\d+", Utf8ToAnsi("第1首 第2首"), "#", true, Utf8ToAnsi("第#首 第#首")},
  };
  // clang-format on
  for (const ReplaceCase& c : cases) {
    RegexObject re;
    ASSERT_TRUE(re.Match(c.pattern, c.subject, false, true, c.global)) << c.name;
    EXPECT_EQ(re.ReplaceMatches(c.replacement), c.expected) << c.name;
  }
}

TEST(RegexObject, ReplaceMatchesWithAChineseReplacement) {
  RegexObject re;
  ASSERT_TRUE(re.Match("(\\w+)=(\\w+)", "a=1;b=2"));
  EXPECT_EQ(re.ReplaceMatches(Utf8ToAnsi("$2是$1")), Utf8ToAnsi("1是a;2是b"));
}

TEST(RegexObject, CopiesShareTheResultsOfTheirMatch) {
  RegexObject original;
  ASSERT_TRUE(original.Match("(\\d+)", "a12b345"));

  RegexObject copy(original);
  RegexObject assigned;
  ASSERT_TRUE(assigned.Match("x", "x"));
  assigned = original;

  // The original moves on; the copies keep what they were given.
  ASSERT_TRUE(original.Match("z", "abc"));
  EXPECT_EQ(original.MatchCount(), 0);
  for (const RegexObject* re : {&copy, &assigned}) {
    EXPECT_EQ(re->MatchCount(), 2);
    EXPECT_EQ(re->SubMatchText(2, 1), "345");
    EXPECT_EQ(re->GetPattern(), "(\\d+)");
    EXPECT_EQ(re->ReplaceMatches("#"), "a#b#");
  }

  RegexObject fresh;
  RegexObject copyOfFresh(fresh);
  EXPECT_EQ(copyOfFresh.MatchCount(), 0);
  EXPECT_EQ(copyOfFresh.GetPattern(), "");

  copy = copy;  // NOLINT: self-assignment keeps the results
  EXPECT_EQ(copy.MatchCount(), 2);
}

// Nested repetition over a long run without the expected end backtracks exponentially; the match
// limit ends the search, and the matches found before it stay. ctest's time-out catches a hang.
TEST(RegexObject, CatastrophicBacktrackingEndsTheSearch) {
  RegexObject re;
  const Text hostile = std::string(5000, 'a') + "!";
  ASSERT_TRUE(re.Match("(a+)+$", hostile));
  EXPECT_EQ(re.MatchCount(), 0);

  ASSERT_TRUE(re.Match("(a+)+$", "aa\n" + std::string(40, 'a') + "!"));
  EXPECT_EQ(re.MatchCount(), 1);
  EXPECT_EQ(re.MatchText(1), "aa");
}

// Subjects with bytes that are not valid text: the engine sees U+FFFD (0x80: the euro sign) in
// their place, but the results are cut out of the subject as given, and positions count its bytes.
struct ByteExactCase {
  const char* name;
  std::string pattern;
  std::string subject;
  std::string replacement;
  std::string replaced;                              // ReplaceMatches(replacement)
  std::vector<std::pair<std::string, int>> matches;  // MatchText(i) and its position
};

TEST(RegexObject, ResultsKeepTheSubjectBytesAndCountThem) {
  const std::string emoji = "\x94\x39\xFC\x36";  // 😀, four bytes, two UTF-16 units
  // clang-format off
  const ByteExactCase cases[] = {
      {"BrokenBytesAround", "\\d+", "\x81 1 2\xFF" "3\xD6", "#", "\x81 # #\xFF#\xD6",
       {{"1", 2}, {"2", 4}, {"3", 6}}},
      {"BrokenByteInsideTheMatch", "a.b", "a\xFF" "b-a\x80" "b", "<$&>",
       "<a\xFF" "b>-<a\x80" "b>", {{"a\xFF" "b", 0}, {"a\x80" "b", 4}}},
      {"MultiByteBeforeTheMatch", "id=(\\d)", "\xFF\xD6\xD0" + emoji + "\x81 id=7", "$1",
       "\xFF\xD6\xD0" + emoji + "\x81 7", {{"id=7", 9}}},
      // 80 is the euro sign, matched by it and by ".", and given back as 80, not as A2 E3.
      {"EuroSignByte", "\xA2\xE3(\\d)", "\x80" "5 \xA2\xE3" "6", "$1", "5 6",
       {{"\x80" "5", 0}, {"\xA2\xE3" "6", 3}}},
      {"EuroSignAsAnyCharacter", "^.", "\x80" "a", "", "a", {{"\x80", 0}}},
      {"AroundTheMatch", "b", "\xFF" "b\x80", "[$`|$']", "\xFF[\xFF|\x80]\x80", {{"b", 1}}},
      {"LeadByteAtTheEnd", "x", "x\x81", "y", "y\x81", {{"x", 0}}},
      {"BrokenReplacementKept", "a", "a", "\xFF$&\x81", "\xFF" "a\x81", {{"a", 0}}},
  };
  // clang-format on
  for (const ByteExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    RegexObject re;
    ASSERT_TRUE(re.Match(c.pattern, c.subject));
    EXPECT_EQ(re.ReplaceMatches(c.replacement), c.replaced);
    ASSERT_EQ(re.MatchCount(), static_cast<int>(c.matches.size()));
    for (std::size_t i = 0; i < c.matches.size(); ++i) {
      int position = -2;
      EXPECT_EQ(re.MatchText(static_cast<int>(i) + 1, &position), c.matches[i].first) << i;
      EXPECT_EQ(position, c.matches[i].second) << i;
    }
  }
  // A group's position is a byte offset too.
  RegexObject re;
  ASSERT_TRUE(re.Match("a(\\d)", "\xFF\x81" + emoji + "a1"));
  int position = -2;
  EXPECT_EQ(re.SubMatchText(1, 1, &position), "1");
  EXPECT_EQ(position, 7);
}

TEST(RegexObject, BrokenSubjectBytesDoNotStopTheMatch) {
  RegexObject re;
  // A lead byte before a space, a byte that is never valid, and a lead byte at the very end.
  ASSERT_TRUE(re.Match("\\d+",
                       "\x81 1 2\xFF"
                       "3\xD6"));
  EXPECT_EQ(re.MatchCount(), 3);
  EXPECT_EQ(re.MatchText(3), "3");
}

}  // namespace
}  // namespace gedan
