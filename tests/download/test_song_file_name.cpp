#include <string>

#include <gtest/gtest.h>

#include "download/song_file_name.h"
#include "text/encoding.h"

namespace gedan {
namespace {

struct Case {
  const char* input;
  const char* expected;
};

TEST(SanitizeFileNameTest, ReplacesTheNineCharactersAndKeepsDoubleByteCharactersWhole) {
  const Case cases[] = {
      {"a/b:c", "a_b_c"},
      {"\\?*:\"<>|/", "_________"},
      {"plain name.mp3", "plain name.mp3"},
      {"", ""},
      // Double-byte characters whose second byte is the code of the backslash or the vertical bar.
      {"\x95\x5C/\x81\x7C", "\x95\x5C_\x81\x7C"},
      // A four-byte character between two refused characters.
      {"/\x81\x30\x81\x30|", "_\x81\x30\x81\x30_"},
      // Control characters from a page never reach a file name, where listing the folder on a
      // terminal would set its title and clear it.
      {"a\x1B]2;owned\x07\x1B[2J\tb\x7F", "a_]2;owned__[2J_b_"},
  };
  for (const Case& c : cases) EXPECT_EQ(SanitizeFileName(c.input), c.expected) << c.input;
  EXPECT_EQ(SanitizeFileName("a/b", "-"), "a-b");
}

TEST(PercentEncodeTest, KeepsBangToLowerZAndEncodesEveryOtherByte) {
  const Case cases[] = {
      {"d:\\m\\a \xB8\xE8.mp3", "d:\\m\\a%20%B8%E8.mp3"},
      {"d:\\music\\x y.mp3", "d:\\music\\x%20y.mp3"},
      {"!z{|}~", "!z%7B%7C%7D%7E"},
      {"\x01\x1F\x7F\x80\xFF", "%01%1F%7F%80%FF"},
      {"/tmp/a;b&c$(d)", "/tmp/a;b&c$(d)"},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentEncode(c.input), c.expected) << c.input;
}

TEST(SongFilePathTest, JoinsDirectoryNameAndExtension) {
  const struct {
    const char* directory;
    const char* name;
    const char* expected;
  } cases[] = {
      {"/music/", "x y", "/music/x y.mp3"},
      {"/music", "x y", "/music/x y.mp3"},
      {"", "x", "x.mp3"},
      {"rel", "a_b_c", "rel/a_b_c.mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(SongFilePath(c.directory, c.name), c.expected);
}

TEST(SongFilePathTest, ShortensALongNameOnACharacterBoundaryKeepingTheExtension) {
  // 200 characters of three UTF-8 bytes each: 600 bytes, far beyond a file name's 255.
  std::string utf8;
  for (int i = 0; i < 200; ++i) utf8 += "歌";
  const Text path = SongFilePath("/m", Utf8ToAnsi(utf8), 16);
  const std::string file = AnsiToUtf8(path).substr(3);
  ASSERT_TRUE(file.ends_with(".mp3"));
  EXPECT_LE(file.size() + 16, kMaxFileNameBytes);
  EXPECT_GT(file.size() + 16, kMaxFileNameBytes - 3);  // no more cut than a character needs
  const std::string stem = file.substr(0, file.size() - 4);
  EXPECT_EQ(stem.size() % 3, 0u);
  EXPECT_EQ(Utf8ToAnsi(stem), Utf8ToAnsi(utf8.substr(0, stem.size())));
}

TEST(SongFilePathTest, NameOfTenThousandCharactersIsSanitizedWholeAndCutToAFileName) {
  // Single- and double-byte characters and refused ones mixed, 10,000 characters in all.
  std::string utf8;
  std::string expected;
  for (int k = 0; k < 10'000; ++k) {
    const char* piece = k % 3 == 0 ? "歌" : (k % 3 == 1 ? "/" : "a");
    utf8 += piece;
    expected += k % 3 == 1 ? "_" : piece;
  }
  const Text sanitized = SanitizeFileName(Utf8ToAnsi(utf8));
  EXPECT_EQ(sanitized, Utf8ToAnsi(expected));

  const std::string file = AnsiToUtf8(SongFilePath("/m", sanitized, 16)).substr(3);
  ASSERT_TRUE(file.ends_with(".mp3"));
  EXPECT_LE(file.size() + 16, kMaxFileNameBytes);
  const std::string stem = file.substr(0, file.size() - 4);
  EXPECT_EQ(stem, expected.substr(0, stem.size()));
  EXPECT_GE(stem.size() + 4 + 16, kMaxFileNameBytes - 2);  // cut no more than a character needs
}

}  // namespace
}  // namespace gedan
