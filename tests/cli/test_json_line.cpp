// The JSON lines of the terminal front end: every text, however hostile, gives a valid UTF-8 JSON
// string that reads back as the text.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/json_line.h"
#include "json/json_object.h"
#include "text/encoding.h"

namespace gedan::cli {
namespace {

struct EscapeCase {
  const char* name;
  std::string text;
  std::string json;
};

TEST(JsonStringTest, EscapesWhatJsonForbidsAndKeepsEveryOtherCharacter) {
  const std::vector<EscapeCase> cases = {
      {"plain", "Song Three", R"("Song Three")"},
      {"quotes and backslashes", R"(say "hi" \ C:\x\")", R"("say \"hi\" \\ C:\\x\\\"")"},
      {"short escapes", "a\bb\fc\nd\re\tf", R"("a\bb\fc\nd\re\tf")"},
      {"other controls", "\x01\x1f\x7fz", R"("\u0001\u001f\u007fz")"},
      // What a terminal would take for commands once the line is shown: ESC, BEL, CSI, NEL.
      {"escape sequences",
       "\x1b]2;owned\x07\xC2\x9B"
       "2J\xC2\x85",
       R"("\u001b]2;owned\u0007\u009b2J\u0085")"},
      {"line separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"chinese, korean, emoji", "周杰伦 - 晴天 아이유 🎵", "\"周杰伦 - 晴天 아이유 🎵\""},
      {"slash stays", "a/b", R"("a/b")"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonString(c.text), c.json);
    // The JSON reader gives the text back.
    JsonObject object;
    ASSERT_TRUE(object.Parse(Utf8ToAnsi("{\"v\":" + JsonString(c.text) + "}")));
    EXPECT_EQ(AnsiToUtf8(object.GetText("v")), c.text);
  }
}

TEST(JsonStringTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const std::vector<EscapeCase> cases = {
      {"stray byte",
       "a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"cut-off sequence", "a\xE4\xB8", R"("a\ufffd\ufffd")"},
      {"overlong slash", "\xC0\xAF", R"("\ufffd\ufffd")"},
      {"surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"lone continuation", "\x80x", R"("\ufffdx")"},
      {"zero byte", std::string("a\0b", 3), R"("a\u0000b")"},
      {"GB18030 bytes", "\xC7\xE7\xCC\xEC", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonString(c.text), c.json);
  }
}

TEST(JsonLineTest, MembersInOrderWithNumbersAndNulls) {
  JsonLine line;
  line.Add("index", 3).Add("name", "a\"b").Add("total", std::int64_t{5000000000}).AddNull("path");
  EXPECT_EQ(line.Text(), R"({"index":3,"name":"a\"b","total":5000000000,"path":null})");
  EXPECT_EQ(JsonLine().Text(), "{}");
}

}  // namespace
}  // namespace gedan::cli
