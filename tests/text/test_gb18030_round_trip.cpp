// Every Unicode scalar value through the internal code page and back, in both Unicode forms, with
// Python's gb18030 codec as the reference for the bytes in between.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "text/encoding.h"
#include "text/gb18030_codec.h"

namespace gedan {
namespace {

// Every scalar value from U+0001 (U+0000 would end the texts) in order, encoded by Python.
constexpr const char* kReference =
    "import sys\n"
    "text = ''.join(chr(c) for c in range(1, 0x110000) if not 0xD800 <= c <= 0xDFFF)\n"
    "sys.stdout.buffer.write(text.encode('gb18030'))\n";

struct AllScalars {
  std::vector<char32_t> codePoints;
  std::string utf8;
  std::u16string utf16;
};

AllScalars MakeAllScalars() {
  AllScalars all;
  for (char32_t c = 1; c < 0x110000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    all.codePoints.push_back(c);
    // The Unicode forms are written by hand, so that the test does not lean on the code it checks.
    if (c < 0x80) {
      all.utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      all.utf8 += static_cast<char>(0xC0 | c >> 6);
      all.utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      all.utf8 += static_cast<char>(0xE0 | c >> 12);
      all.utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      all.utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      all.utf8 += static_cast<char>(0xF0 | c >> 18);
      all.utf8 += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      all.utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      all.utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    if (c < 0x10000) {
      all.utf16 += static_cast<char16_t>(c);
    } else {
      all.utf16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      all.utf16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return all;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// When the whole texts differ, the first few characters that do, one by one, so that a failure
// names them instead of printing megabytes.
std::string FirstDifferences(const AllScalars& all, const std::string& reference) {
  std::string report;
  int shown = 0;
  std::size_t p = 0;
  for (char32_t c : all.codePoints) {
    if (p >= reference.size()) break;
    const Gb18030Character expected = DecodeGb18030(reference, p);
    const std::string code = reference.substr(p, expected.width);
    p += expected.width;
    Text ours;
    AppendGb18030(c, ours);
    if (ours == code && expected.codePoint == c) continue;
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    report += std::string(name) + ": reference " + Hex(code) + ", ours " + Hex(ours) +
              (expected.codePoint == c ? "" : ", reference decodes to another character") + "\n";
    if (++shown == 10) break;
  }
  return report;
}

TEST(Gb18030RoundTrip, EveryScalarValueBothWaysAsPythonsCodecHasIt) {
  const std::string python = testing::FindProgram("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const testing::ChildResult result = testing::RunChild(python, {"-c", kReference});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string& reference = result.out;

  const AllScalars all = MakeAllScalars();
  ASSERT_EQ(all.codePoints.size(), 1112063u);  // every scalar value but U+0000

  // Whole texts at once: the conversions as the program uses them, each checked in one compare.
  const bool encodesAsReference = Utf8ToAnsi(all.utf8) == reference;
  EXPECT_TRUE(encodesAsReference) << "UTF-8 to internal text\n" << FirstDifferences(all, reference);
  EXPECT_TRUE(Utf16StringToAnsi(all.utf16) == reference) << "UTF-16 to internal text\n"
                                                         << FirstDifferences(all, reference);
  EXPECT_TRUE(AnsiToUtf8(reference) == all.utf8) << "internal text to UTF-8\n"
                                                 << FirstDifferences(all, reference);
  EXPECT_TRUE(AnsiToUtf16String(reference) == all.utf16) << "internal text to UTF-16\n"
                                                         << FirstDifferences(all, reference);
  std::vector<std::size_t> offsets;
  EXPECT_TRUE(AnsiToUtf16StringMapped(reference, &offsets) == all.utf16)
      << "internal text to UTF-16, mapped\n"
      << FirstDifferences(all, reference);
}

}  // namespace
}  // namespace gedan
