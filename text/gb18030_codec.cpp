#include "text/gb18030_codec.h"

#include <array>
#include <cstdint>

#include "text/gb18030.h"
#include "text/gb18030_table.h"

namespace gedan {
namespace {

using Byte = unsigned char;

// Four-byte codes are numbered in the order of their bytes, 81 30 81 30 being 0; characters past
// U+FFFF start at 90 30 81 30.
constexpr std::uint32_t kCodesPerFirstByte = 10 * 126 * 10;
constexpr std::uint32_t kSupplementaryStart = (0x90 - 0x81) * kCodesPerFirstByte;
constexpr std::uint32_t kSupplementaryCodes = 0x100000;
// Codes for the bytes 0x80-0xFF of input that was not UTF-8, at the start of the first byte 8E:
// far from both ends of the range GB18030 leaves unassigned.
constexpr std::uint32_t kUndecodedByteStart = (0x8E - 0x81) * kCodesPerFirstByte;
constexpr std::uint32_t kUndecodedByteCodes = 0x80;
static_assert(kUndecodedByteStart >= kGb18030BmpFourByteCodes &&
              kUndecodedByteStart + kUndecodedByteCodes <= kSupplementaryStart);

// Both directions for the Basic Multilingual Plane, spread out from the generated table once so
// that every character is one look-up.
struct Tables {
  // The code of each BMP code point: a two-byte code as lead << 8 | trail, a four-byte code as its
  // four bytes, first byte highest. Zero for ASCII and surrogates.
  std::array<std::uint32_t, 0x10000> codeOf{};
  // The code point of each four-byte BMP code, by number.
  std::array<char16_t, kGb18030BmpFourByteCodes> fourByte{};
};

std::uint32_t FourByteCode(std::uint32_t number) {
  const std::uint32_t b4 = 0x30 + number % 10;
  const std::uint32_t b3 = 0x81 + number / 10 % 126;
  const std::uint32_t b2 = 0x30 + number / 1260 % 10;
  const std::uint32_t b1 = 0x81 + number / kCodesPerFirstByte;
  return b1 << 24 | b2 << 16 | b3 << 8 | b4;
}

const Tables& BuildTables() {
  // Never freed: threads still converting while the program exits keep a valid table.
  auto* tables = new Tables;
  for (std::size_t i = 0; i < kGb18030TwoByteCodes; ++i) {
    const std::uint32_t lead = 0x81 + static_cast<std::uint32_t>(i / kGb18030TrailsPerLead);
    std::uint32_t trail = 0x40 + static_cast<std::uint32_t>(i % kGb18030TrailsPerLead);
    if (trail >= 0x7F) ++trail;  // 0x7F is no trail byte
    tables->codeOf[kGb18030TwoByte[i]] = lead << 8 | trail;
  }
  std::size_t run = 0;
  for (std::uint32_t number = 0; number < kGb18030BmpFourByteCodes; ++number) {
    while (run + 1 < kGb18030FourByteRunCount && kGb18030FourByteRuns[run + 1].firstIndex <= number)
      ++run;
    const std::uint32_t codePoint =
        kGb18030FourByteRuns[run].firstCodePoint + (number - kGb18030FourByteRuns[run].firstIndex);
    tables->fourByte[number] = static_cast<char16_t>(codePoint);
    tables->codeOf[codePoint] = FourByteCode(number);
  }
  return *tables;
}

const Tables& GetTables() {
  static const Tables& tables = BuildTables();
  return tables;
}

bool IsDigit(Byte b) {
  return b >= 0x30 && b <= 0x39;
}

}  // namespace

Gb18030Character DecodeGb18030(TextView text, std::size_t p) {
  auto byte = [&](std::size_t i) { return static_cast<Byte>(text[i]); };
  const Byte lead = byte(p);
  if (lead < 0x80) return {lead, 1};
  if (lead == 0x80) return {U'\u20AC', 1};
  if (!IsGb18030Lead(lead) || p + 1 >= text.size()) return {kReplacementCharacter, 1};
  const Byte second = byte(p + 1);
  if (IsDigit(second)) {
    if (p + 3 >= text.size() || !IsGb18030Lead(byte(p + 2)) || !IsDigit(byte(p + 3)))
      return {kReplacementCharacter, 1};
    const std::uint32_t number = (lead - 0x81u) * kCodesPerFirstByte + (second - 0x30u) * 1260 +
                                 (byte(p + 2) - 0x81u) * 10 + (byte(p + 3) - 0x30u);
    if (number < kGb18030BmpFourByteCodes) return {GetTables().fourByte[number], 4};
    if (number >= kSupplementaryStart && number - kSupplementaryStart < kSupplementaryCodes)
      return {0x10000 + (number - kSupplementaryStart), 4};
    return {kReplacementCharacter, 4};
  }
  if (second < 0x40 || second == 0x7F || second == 0xFF) return {kReplacementCharacter, 1};
  const std::size_t trail = second < 0x7F ? second - 0x40u : second - 0x41u;
  return {kGb18030TwoByte[(lead - 0x81u) * kGb18030TrailsPerLead + trail], 2};
}

void AppendGb18030(char32_t codePoint, std::string& out) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
    return;
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (surrogate || codePoint > 0x10FFFF) codePoint = kReplacementCharacter;
  const std::uint32_t code = codePoint < 0x10000
                                 ? GetTables().codeOf[codePoint]
                                 : FourByteCode(kSupplementaryStart + (codePoint - 0x10000));
  if (code <= 0xFFFF) {
    out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
  } else {
    const char bytes[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16 & 0xFF),
                           static_cast<char>(code >> 8 & 0xFF), static_cast<char>(code & 0xFF)};
    out.append(bytes, 4);
  }
}

void AppendUndecodedByte(unsigned char byte, std::string& out) {
  const std::uint32_t code = FourByteCode(kUndecodedByteStart + (byte & 0x7Fu));
  const char bytes[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16 & 0xFF),
                         static_cast<char>(code >> 8 & 0xFF), static_cast<char>(code & 0xFF)};
  out.append(bytes, 4);
}

int UndecodedByteAt(TextView text, std::size_t p) {
  if (p + 3 >= text.size() || static_cast<Byte>(text[p]) != 0x8E) return -1;
  const auto byte = [&](std::size_t i) { return static_cast<Byte>(text[p + i]); };
  if (!IsDigit(byte(1)) || !IsGb18030Lead(byte(2)) || !IsDigit(byte(3))) return -1;
  const std::uint32_t number = (0x8Eu - 0x81u) * kCodesPerFirstByte + (byte(1) - 0x30u) * 1260 +
                               (byte(2) - 0x81u) * 10 + (byte(3) - 0x30u);
  if (number < kUndecodedByteStart || number >= kUndecodedByteStart + kUndecodedByteCodes)
    return -1;
  return static_cast<int>(0x80 + (number - kUndecodedByteStart));
}

}  // namespace gedan
