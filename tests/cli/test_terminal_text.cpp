// What the terminal front end does to a name before it reaches the screen, and how a live line
// fits the window.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/live_line.h"
#include "cli/terminal_text.h"

namespace gedan::cli {
namespace {

TEST(TerminalName, EveryControlCharacterBecomesASpaceAndBrokenBytesAReplacement) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"plain 周杰伦 😀", "plain 周杰伦 😀"},
      {"clear\x1b[2Jscreen", "clear [2Jscreen"},
      {"title\x1b]0;owned\x07!", "title ]0;owned !"},
      {"a\tb\r\nc\x7f"
       "d",
       "a b  c d"},
      {std::string("nul\0x", 5), "nul x"},
      {"c1\xC2\x9B"
       "31m\xC2\x85"
       "end",
       "c1 31m end"},  // CSI and NEL as C1 characters
      {"raw\x9B"
       "31m",
       "raw\xEF\xBF\xBD"
       "31m"},  // a C1 byte that is no UTF-8
      {"caf\xE9", "caf\xEF\xBF\xBD"},
      {"cut\xE4\xB8", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},  // U+00A0 is printable
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalName(c.name), c.shown) << c.name;
}

TEST(DisplayColumns, WideCharactersTakeTwoColumnsAndCombiningMarksNone) {
  struct Case {
    std::string text;
    int columns;
  };
  const std::vector<Case> cases = {
      {"abc", 3},      {"周杰伦", 6},       {"😀", 2},           {"한국어", 6}, {"e\xCC\x81", 1},
      {"ｆｕｌｌ", 8}, {"\xEF\xBF\xBD", 1}, {"晴天 - Jay", 10},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayColumns(c.text), c.columns) << c.text;
}

TEST(CutToColumns, NeverSplitsACharacterAndMarksTheCut) {
  EXPECT_EQ(CutToColumns("short", 10), "short");
  EXPECT_EQ(CutToColumns("周杰伦 - 晴天", 8), "周杰伦 …");
  EXPECT_EQ(CutToColumns("周杰伦 - 晴天", 7), "周杰伦…");
  EXPECT_EQ(CutToColumns("周杰伦 - 晴天", 13), "周杰伦 - 晴天");
  EXPECT_EQ(CutToColumns("周杰伦 - 晴天", 12), "周杰伦 - 晴…");
  EXPECT_EQ(CutToColumns("😀😀😀", 4), "😀…");
  EXPECT_EQ(CutToColumns("abc", 0), "");
  EXPECT_EQ(FitToColumns("周a", 6), "周a   ");
  EXPECT_EQ(DisplayColumns(FitToColumns("😀😀😀😀", 5)), 5);
}

// However long the name and whatever its characters, the line stays short of the last column at
// every width, and keeps the figures while there is room for them.
TEST(LiveLine, FitsTheTerminalAtEveryWidth) {
  const std::vector<std::string> labels = {
      "[0] a",
      "[12] 周杰伦 - 晴天 (Live at the Taipei Arena, remastered edition with bonus)",
      "[3] 😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀",
      "[4] " + std::string(300, 'x'),
  };
  const std::vector<LiveProgress> states = {
      {0, -1, 0}, {1536, 6 << 20, 350000}, {1023LL << 30, 1024LL << 30, 1000LL << 20}};
  for (const int columns : {20, 40, 60, 80, 100, 120, 200}) {
    for (const std::string& label : labels) {
      for (const LiveProgress& state : states) {
        const std::string line = LiveLine(label, state, columns);
        EXPECT_LT(DisplayColumns(line), columns) << columns << ": " << line;
        if (columns >= 60) {
          EXPECT_NE(line.find("B/s"), std::string::npos) << columns << ": " << line;
          EXPECT_EQ(line.rfind(label.substr(0, 4), 0), 0u) << line;
        }
      }
    }
  }
  EXPECT_NE(LiveLine("[0] a", {1 << 20, 2 << 20, 1 << 20}, 120).find("[##########----------]"),
            std::string::npos);
}

// A song tried again says why while nothing arrives, and shows its figures again once bytes do.
TEST(LiveLine, ASongTriedAgainSaysWhyWhileNothingArrives) {
  const std::string trouble =
      "retry 2/5: cannot connect to 127.0.0.1 (connection refused) [Failed to connect to "
      "127.0.0.1 port 9 after 0 ms: Couldn't connect to server]";
  const std::string label = "[12] 周杰伦 - 晴天 (Live at the Taipei Arena, remastered edition)";
  for (const int columns : {20, 40, 80, 120, 300}) {
    const std::string stalled = LiveLine(label, {1 << 20, 6 << 20, 0, trouble}, columns);
    EXPECT_LT(DisplayColumns(stalled), columns) << stalled;
    if (columns >= 80) {
      EXPECT_EQ(stalled.rfind("[12] 周杰伦", 0), 0u) << stalled;
      EXPECT_NE(stalled.find("retry 2/5: cannot connect"), std::string::npos) << stalled;
    }
    const std::string moving = LiveLine(label, {1 << 20, 6 << 20, 350000, trouble}, columns);
    EXPECT_EQ(moving.find("retry"), std::string::npos) << moving;
  }
}

// What a page or a server said may reach a live line or a message unfiltered by its caller: the
// line itself is printable, and a control character is measured as the space it becomes.
TEST(LiveLine, ControlCharactersOfANameOrAReasonBecomeSpaces) {
  const std::string label = "[0] a\x1b]2;owned\x07\x1b[2Jb";
  const std::string trouble =
      "retry 1/5: HTTP 503 (\x1b[2J\xC2\x9B"
      "31m)";
  for (const int columns : {20, 80}) {
    for (const std::int64_t speed : {0, 350000}) {
      const std::string line = LiveLine(label, {1 << 20, 6 << 20, speed, trouble}, columns);
      EXPECT_EQ(line, TerminalName(line)) << line;
      EXPECT_LT(DisplayColumns(line), columns) << line;
    }
  }
  EXPECT_NE(LiveLine(label, {1 << 20, 6 << 20, 0, trouble}, 120).find("[0] a ]2;owned  [2Jb"),
            std::string::npos);
}

TEST(Say, PrintsOneLineWhateverTheTextHolds) {
  std::ostringstream out;
  Say(out, "gedan-cli list", "cannot fetch x: [404 Not\x1b]2;owned\x07\x1b[2J\r\nFound]");
  PrintLine(out, "  + a\tb");
  EXPECT_EQ(out.str(),
            "gedan-cli list: cannot fetch x: [404 Not ]2;owned  [2J  Found]\n"
            "  + a b\n");
}

}  // namespace
}  // namespace gedan::cli
