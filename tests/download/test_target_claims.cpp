#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "download/target_claims.h"
#include "text/encoding.h"

namespace gedan {
namespace {

// Names that a case-folding file system (FAT, exFAT, NTFS) takes for one file are one claim;
// names it keeps apart stay apart. UTF-8 here, internal text on the way in.
TEST(ClaimKeyTest, NamesThatDifferInCaseAloneAreOneName) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"Love.mp3", "LOVE.mp3", true},
      {"love.MP3", "LoVe.mp3", true},
      {"Ünïcödé ÀÉÎÕÞ", "üNÏCÖDÉ àéîõþ", true},  // Latin-1
      {"Łódź Ŝŵŷ Œ Ÿ", "łÓDŹ ŝŴŶ œ ÿ", true},    // Latin Extended-A
      {"Phở Việt", "PHỞ VIỆT", true},            // Vietnamese
      {"ΑΓΆΠΗ Ώρα", "αγάπη ώρα", true},          // Greek, with tonos
      {"ΣΟΦΟΣ", "σοφος", true},                  // final sigma
      {"Любовь Ёлка Ђ", "ЛЮБОВЬ ёлка ђ", true},  // Cyrillic
      {"ＬＯＶＥ 爱", "ｌｏｖｅ 爱", true},      // full-width Latin in Chinese text
      {"×", "÷", false},                         // signs, not letters
      {"À", "A", false},                         // an accent is no case
      {"ß", "SS", false},                        // no fold that changes the length
      {"ı", "I", false},                         // dotless i has no simple partner
      {"爱情", "愛情", false},                   // simplified and traditional
      {"Ą", "ą", true},
      {"Ą", "ă", false},  // neighbours in the same block are not partners
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClaimKey(Utf8ToAnsi(c.a)) == ClaimKey(Utf8ToAnsi(c.b)), c.same)
        << c.a << " / " << c.b;
  }
}

// Internal text is GB18030, whose second bytes include the ASCII letters: "\x81\x41" and
// "\x81\x61" are two different characters, not one in two cases. Bytes that are not UTF-8 (a
// folder given byte for byte) fold only where they are ASCII letters themselves.
TEST(ClaimKeyTest, NoByteInsideAMultiByteCharacterIsFolded) {
  const Text upper = "\x81\x41.mp3";
  const Text lower = "\x81\x61.mp3";
  ASSERT_NE(AnsiToUtf8(upper), AnsiToUtf8(lower));
  EXPECT_NE(ClaimKey(upper), ClaimKey(lower));

  const Text notUtf8Upper =
      Utf8ToAnsi(std::string("\xC3"
                             "A\xFF\xE4\xBD.mp3"));
  const Text notUtf8Lower =
      Utf8ToAnsi(std::string("\xC3"
                             "a\xFF\xE4\xBD.mp3"));
  EXPECT_EQ(ClaimKey(notUtf8Upper), ClaimKey(notUtf8Lower));
  EXPECT_NE(ClaimKey(Utf8ToAnsi(std::string("\xC3\xBF"))),   // ÿ
            ClaimKey(Utf8ToAnsi(std::string("\xC3\x9F"))));  // ß
  // A stray byte is no Latin-1 letter: "\xC0" and "\xE0" would be "À" and "à" there.
  EXPECT_NE(ClaimKey(Utf8ToAnsi(std::string("\xC0.mp3"))),
            ClaimKey(Utf8ToAnsi(std::string("\xE0.mp3"))));
}

// The claims of a run, in list order: each later name that is one with an earlier claim once
// case is ignored takes its own name's next free number, keeping its own spelling.
TEST(TargetClaimsTest, NamesThatDifferInCaseAloneAreNumberedInListOrder) {
  struct Case {
    const char* what;
    std::vector<const char*> claims;
    std::vector<const char*> expected;
  };
  const std::vector<Case> cases = {
      {"case alone",
       {"d/Love.mp3", "d/LOVE.mp3", "d/love.mp3"},
       {"d/Love.mp3", "d/LOVE (2).mp3", "d/love (3).mp3"}},
      {"the extension's case", {"d/Song.mp3", "d/song.MP3"}, {"d/Song.mp3", "d/song (2).MP3"}},
      {"a numbered name taken by another spelling",
       {"d/Love (2).mp3", "d/Love.mp3", "d/LOVE.mp3"},
       {"d/Love (2).mp3", "d/Love.mp3", "d/LOVE (3).mp3"}},
      {"Cyrillic", {"d/Любовь.mp3", "d/ЛЮБОВЬ.mp3"}, {"d/Любовь.mp3", "d/ЛЮБОВЬ (2).mp3"}},
      {"no case at all",
       {"d/爱.mp3", "d/愛.mp3", "d/爱.mp3"},
       {"d/爱.mp3", "d/愛.mp3", "d/爱 (2).mp3"}},
  };
  for (const Case& c : cases) {
    TargetClaims claims;
    std::vector<std::string> got;
    for (const char* path : c.claims) got.push_back(AnsiToUtf8(claims.Claim(Utf8ToAnsi(path))));
    EXPECT_EQ(got, std::vector<std::string>(c.expected.begin(), c.expected.end())) << c.what;
  }
}

// A claimed file that turns out to hold another song moves on to the next number free in any
// case; the GB18030 pair that looks like two cases of one letter claims two names.
TEST(TargetClaimsTest, ClaimNextSkipsNumbersTakenInAnotherCase) {
  TargetClaims claims;
  const Text first = claims.Claim(Utf8ToAnsi("d/Love.mp3"));
  EXPECT_EQ(AnsiToUtf8(claims.Claim(Utf8ToAnsi("d/LOVE (2).mp3"))), "d/LOVE (2).mp3");
  EXPECT_EQ(AnsiToUtf8(claims.ClaimNext(first)), "d/Love (3).mp3");
  EXPECT_EQ(AnsiToUtf8(claims.Claim(Utf8ToAnsi("d/lOVE.mp3"))), "d/lOVE (4).mp3");

  EXPECT_EQ(claims.Claim("d/\x81\x41.mp3"), "d/\x81\x41.mp3");
  EXPECT_EQ(claims.Claim("d/\x81\x61.mp3"), "d/\x81\x61.mp3");
}

}  // namespace
}  // namespace gedan
