#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/bytes.h"
#include "text/encoding.h"

namespace gedan {
namespace {

// U+FFFD, which stands for every broken input sequence, in GB18030.
constexpr const char* kReplacement = "\x84\x31\xA4\x37";

std::u16string Units(std::string_view utf16le) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) {
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(utf16le[i]) |
                                        static_cast<unsigned char>(utf16le[i + 1]) << 8));
  }
  return out;
}

// One text in the three encodings; the bytes come from iconv -f UTF-8 -t GB18030 / UTF-16LE.
struct RoundTrip {
  const char* name;
  std::string utf8;
  std::string internal;
  std::string utf16le;
};

const RoundTrip kRoundTrips[] = {
    {"Ascii", "abc", "abc", std::string("a\0b\0c\0", 6)},
    {"Chinese", "中文", "\xD6\xD0\xCE\xC4", "\x2D\x4E\x87\x65"},
    // Hangul syllables take four bytes in GB18030.
    {"Korean", "한국어", "\x83\x36\x84\x33\x82\x37\xF4\x30\x83\x32\xEB\x35",
     "\x5C\xD5\x6D\xAD\xB4\xC5"},
    // Beyond the 16-bit range: four bytes, a surrogate pair.
    {"Emoji", "😀", "\x94\x39\xFC\x36", std::string("\x3D\xD8\x00\xDE", 4)},
    {"EuroAndAccent", "€é", "\xA2\xE3\xA8\xA6", std::string("\xAC\x20\xE9\x00", 4)},
};

TEST(Encoding, RoundTripsBetweenTheThreeEncodings) {
  for (const RoundTrip& r : kRoundTrips) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Utf8ToAnsi(r.utf8), r.internal);
    EXPECT_EQ(Utf8ToAnsi(ToBytes(r.utf8)), r.internal);
    EXPECT_EQ(AnsiToUtf8(r.internal), r.utf8);
    EXPECT_EQ(AnsiToUtf16String(r.internal), Units(r.utf16le));
    EXPECT_EQ(Utf16StringToAnsi(Units(r.utf16le)), r.internal);
    EXPECT_EQ(AnsiToUnicode(r.internal, true), ToBytes(r.utf16le));
    EXPECT_EQ(AnsiToUnicode(r.internal), ToBytes(r.utf16le + std::string(2, '\0')));
    EXPECT_EQ(UnicodeToAnsi(ToBytes(r.utf16le)), r.internal);
  }
}

// Characters whose codes changed between editions of GB18030, as Python's gb18030 codec has them
// (its bytes): the private-use characters a later edition left without a code, the four-byte
// forms older encoders give to characters that later got two-byte codes, and the pair the 2005
// edition swapped, which the codec keeps as 2000 had it.
TEST(Encoding, CharactersTheEditionsDisagreeOnKeepTheirCodes) {
  const RoundTrip cases[] = {
      {"PrivateUseE78D", "\xEE\x9E\x8D", "\xA6\xD9", "\x8D\xE7"},
      {"PrivateUseE855", "\xEE\xA1\x95", "\xFE\x91", "\x55\xE8"},
      {"VerticalCommaFE10", "\xEF\xB8\x90", "\x84\x31\x82\x36", "\x10\xFE"},
      {"Radical9FB4", "\xE9\xBE\xB4", "\x82\x35\x90\x37", "\xB4\x9F"},
      {"MWithAcute1E3F", "\xE1\xB8\xBF", "\x81\x35\xF4\x37", "\x3F\x1E"},
      {"PrivateUseE7C7", "\xEE\x9F\x87", "\xA8\xBC", "\xC7\xE7"},
      {"Last10FFFF", "\xF4\x8F\xBF\xBF", "\xE3\x32\x9A\x35", "\xFF\xDB\xFF\xDF"},
  };
  for (const RoundTrip& r : cases) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Utf8ToAnsi(r.utf8), r.internal);
    EXPECT_EQ(AnsiToUtf8(r.internal), r.utf8);
    EXPECT_EQ(Utf16StringToAnsi(Units(r.utf16le)), r.internal);
    EXPECT_EQ(AnsiToUtf16String(r.internal), Units(r.utf16le));
    EXPECT_EQ(DecodeCharset(ToBytes(r.utf8), "utf-8"), r.internal);
  }
}

// Code page 936 texts carry the euro sign as the single byte 80, which GB18030 (and Python's
// gb18030 codec) refuses; it reads as U+20AC in every conversion to Unicode and comes back as the
// GB18030 code A2 E3. After 81, the byte 80 is the second byte of 亐 U+4E90.
TEST(Encoding, ByteEightyIsTheEuroSign) {
  EXPECT_EQ(AnsiToUtf8("a\x80"
                       "b"),
            "a\xE2\x82\xAC"
            "b");
  EXPECT_EQ(AnsiToUtf8("\x80\x80"), "\xE2\x82\xAC\xE2\x82\xAC");
  EXPECT_EQ(AnsiToUtf16String("\x80"), u"\u20AC");
  EXPECT_EQ(AnsiToUnicode("\x80"), (Bytes{0xAC, 0x20, 0, 0}));
  EXPECT_EQ(AnsiToUtf8("\x81\x80"), "\xE4\xBA\x90");
  // One round settles the text: the euro sign keeps its GB18030 code from then on.
  EXPECT_EQ(Utf16StringToAnsi(AnsiToUtf16String("a\x80")), "a\xA2\xE3");
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8("\xA2\xE3")), "\xA2\xE3");
}

// Each unit leads back to the first byte of the character it came from; a broken byte is a
// character of its own, so the byte after it keeps its own offset.
TEST(Encoding, MappedConversionTellsWhereEachUnitCameFrom) {
  const Text text = "a\xD6\xD0\x94\x39\xFC\x36\x81 \x80\xFF";
  std::vector<std::size_t> offsets = {99};
  EXPECT_EQ(AnsiToUtf16StringMapped(text, &offsets), u"a\u4E2D\U0001F600\uFFFD \u20AC\uFFFD");
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 3, 3, 7, 8, 9, 10, 11}));
  EXPECT_EQ(AnsiToUtf16StringMapped("", &offsets), u"");
  EXPECT_EQ(offsets, std::vector<std::size_t>{0});
}

TEST(AnsiToUnicode, EndsWithTheTerminatorUnlessDropped) {
  EXPECT_EQ(AnsiToUnicode("A"), (Bytes{0x41, 0, 0, 0}));
  EXPECT_EQ(AnsiToUnicode("A", true), (Bytes{0x41, 0}));
  EXPECT_EQ(AnsiToUnicode(""), Bytes{});
  EXPECT_EQ(AnsiToUnicode("", true), Bytes{});
}

TEST(UnicodeToAnsi, StopsAtTheFirstZeroUnit) {
  EXPECT_EQ(UnicodeToAnsi({0x41, 0, 0, 0, 0x42, 0}), "A");
  EXPECT_EQ(UnicodeToAnsi({0x41, 0, 0x42}), "A");      // an odd last byte is ignored
  EXPECT_EQ(UnicodeToAnsi({0x00, 0x4E}), "\xD2\xBB");  // 一 U+4E00: a zero byte, not a zero unit
  EXPECT_EQ(UnicodeToAnsi({}), "");
  EXPECT_EQ(Utf16StringToAnsi(std::u16string(u"A\0B", 3)), "A");
}

TEST(Encoding, BrokenInputBecomesOneReplacementAndTheRestSurvives) {
  const std::string r = kReplacement;
  EXPECT_EQ(AnsiToUtf16String(Utf8ToAnsi("a\xFF"
                                         "b")),
            u"a\uFFFDb");
  EXPECT_EQ(AnsiToUtf16String(Utf8ToAnsi("a\x80"
                                         "b")),
            u"a\uFFFDb");  // a continuation byte alone
  EXPECT_EQ(*DecodeCharset(ToBytes("a\xFF"), "utf-8"), "a" + r);
  // An unpaired surrogate in UTF-16 (3D D8 is the first half of 😀).
  EXPECT_EQ(UnicodeToAnsi({0x3D, 0xD8, 0x41, 0x00}), r + "A");
  EXPECT_EQ(Utf16StringToAnsi(u"\xDE00z"), r + "z");
  // A GB18030 lead byte before a byte that cannot follow it.
  EXPECT_EQ(AnsiToUtf8("\x81 a"), "\xEF\xBF\xBD a");

  // A four-byte sequence of the right shape that stands for no character is one character, as
  // the text operations step over it: past U+FFFF in the first range, past U+10FFFF in the second.
  EXPECT_EQ(AnsiToUtf8("a\x84\x31\xA5\x30"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(AnsiToUtf16String("\xE3\x32\x9A\x36\xFE\x39\xFE\x39"), u"\uFFFD\uFFFD");
  EXPECT_EQ(AnsiToUtf8("\x8F\x39\xFE\x39"), "\xEF\xBF\xBD");
  // A lead byte and a digit without the rest of a four-byte sequence: the lead byte alone is
  // broken, the digit is itself.
  EXPECT_EQ(AnsiToUtf8("\x81\x30\x81"),
            "\xEF\xBF\xBD"
            "0\xEF\xBF\xBD");

  // Truncated and surrogate-encoded UTF-8 at the end: how many replacements is open, but nothing
  // before them is lost and nothing else appears.
  for (const char* broken : {"a\xE4\xB8", "a\xED\xA0\x80", "a\xF0\x9F\x98"}) {
    const std::u16string converted = AnsiToUtf16String(Utf8ToAnsi(broken));
    ASSERT_GE(converted.size(), 2u) << broken;
    EXPECT_EQ(converted[0], u'a');
    EXPECT_EQ(converted.find_first_not_of(u'\uFFFD', 1), std::u16string::npos) << broken;
  }
}

// A file name or argument that is not UTF-8 (Latin-1, a GBK name from an old archive) must reach
// the file system byte for byte, so broken UTF-8 survives the way through internal text; the
// text operations and the window see one U+FFFD per broken byte.
TEST(Encoding, BytesThatAreNotUtf8SurviveTheWayThroughInternalText) {
  const std::string kCases[] = {
      "caf\xE9.bin",                   // Latin-1
      "\xD6\xD0\xCE\xC4.mp3",          // GBK
      "a\xE4\xB8",                     // truncated
      "\xED\xA0\x80",                  // a surrogate
      "\xF4\x90\x80\x80",              // past U+10FFFF
      "\xC0\xAF/\xFF\xFE\x80\xBF",     // overlong, never UTF-8, continuation bytes alone
      "\xE4\xB8\xAD\xE9\xE6\x96\x87",  // broken between two good characters
  };
  for (const std::string& bytes : kCases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    const Text internal = Utf8ToAnsi(bytes);
    EXPECT_EQ(AnsiToUtf8(internal), bytes);
    EXPECT_EQ(AnsiToUtf8(internal + Utf8ToAnsi("/中.mp3")), bytes + "/中.mp3");
    EXPECT_NE(AnsiToUtf16String(internal).find(u'\uFFFD'), std::u16string::npos);
    // A reader of well-formed UTF-8 only sees what the window shows.
    EXPECT_EQ(AnsiToWellFormedUtf8(internal),
              AnsiToUtf8(Utf16StringToAnsi(AnsiToUtf16String(internal))));
  }
  EXPECT_EQ(AnsiToUtf16String(Utf8ToAnsi("\xE4\xB8\xAD\xE9\xE6\x96\x87")), u"中\uFFFD文");
  // Only those 128 codes: their neighbours in the unassigned range stay U+FFFD.
  for (const char* text : {"\x84\x31\xA5\x30", "\x8F\x39\xFE\x39", "\x8E\x30\x8D\x38"})
    EXPECT_EQ(AnsiToUtf8(text), "\xEF\xBF\xBD") << text;
}

struct CharsetCase {
  const char* charset;
  std::string bytes;
  std::optional<Text> expected;
};

// Pages and answers saved by Windows editors open with a byte-order mark (U+FEFF; in GB18030
// 84 31 95 33); it is dropped at the start and kept as a character anywhere else.
TEST(Encoding, ByteOrderMarkAtTheStartIsDropped) {
  EXPECT_EQ(Utf8ToAnsi("\xEF\xBB\xBF"
                       "1"),
            "1");
  EXPECT_EQ(Utf8ToAnsi(ToBytes("\xEF\xBB\xBF\xE4\xB8\xAD")), "\xD6\xD0");
  EXPECT_EQ(Utf8ToAnsi("\xEF\xBB\xBF"), "");
  EXPECT_EQ(Utf8ToAnsi("a\xEF\xBB\xBF"), "a\x84\x31\x95\x33");
  const CharsetCase cases[] = {
      {"utf-8", "\xEF\xBB\xBF<html>", "<html>"},
      {"UTF8", "\xEF\xBB\xBF\xE4\xB8\xAD", "\xD6\xD0"},
      {"utf-16le", std::string("\xFF\xFE<\0", 4), "<"},
      {"utf-16", std::string("\xFE\xFF\0<", 4), "<"},
      {"gb18030", "\x84\x31\x95\x33<", "<"},
      {"utf-8", "<\xEF\xBB\xBF", "<\x84\x31\x95\x33"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const CharsetCase& c = cases[i];
    EXPECT_EQ(DecodeCharset(ToBytes(c.bytes), c.charset), c.expected) << "row " << i;
  }
}

TEST(Utf8ToAnsi, StopsAtTheFirstZeroByte) {
  EXPECT_EQ(Utf8ToAnsi(std::string_view("a\0b", 3)), "a");
  EXPECT_EQ(Utf8ToAnsi(Bytes{'a', 0, 'b'}), "a");
  EXPECT_EQ(Utf8ToAnsi(Bytes{}), "");
}

TEST(DecodeCharset, DecodesNamedCharsetsAndRefusesUnknownNames) {
  // Big5 and GBK bytes of 中文 by iconv -t BIG5 / -t GBK.
  const CharsetCase cases[] = {
      {"utf-8", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
      {"UTF-8", "a\xFF", std::string("a") + kReplacement},
      {"big5", "\xA4\xA4\xA4\xE5", "\xD6\xD0\xCE\xC4"},
      {"gbk", "\xD6\xD0\xCE\xC4", "\xD6\xD0\xCE\xC4"},
      {"gb2312", "\xD6\xD0", "\xD6\xD0"},
      {"iso-8859-1", "caf\xE9", "caf\xA8\xA6"},
      {"utf-8", std::string("a\0b", 3), "a"},
      {"utf-8", "", ""},
      {"x-no-such-charset", "abc", std::nullopt},
      {"", "abc", std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const CharsetCase& c = cases[i];
    EXPECT_EQ(DecodeCharset(ToBytes(c.bytes), c.charset), c.expected) << "row " << i;
  }
}

// Pages choose the charset name; every spelling of it opens a converter, and the ones kept must
// not run out or go stale when many names come by.
TEST(DecodeCharset, KeepsWorkingOverManySpellingsOfCharsetNames) {
  const std::string name = "latin1";
  for (unsigned mask = 0; mask < (1u << name.size()); ++mask) {
    std::string spelling = name;
    for (std::size_t i = 0; i < name.size(); ++i)
      if (mask & (1u << i)) spelling[i] = static_cast<char>(std::toupper(spelling[i]));
    ASSERT_EQ(DecodeCharset(ToBytes("caf\xE9"), spelling), Text("caf\xA8\xA6")) << spelling;
    ASSERT_EQ(DecodeCharset(ToBytes("x"), spelling + "-unknown"), std::nullopt);
    ASSERT_EQ(Utf8ToAnsi("\xE4\xB8\xAD"), "\xD6\xD0");
  }
}

}  // namespace
}  // namespace gedan
