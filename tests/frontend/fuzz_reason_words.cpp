// Feeds arbitrary texts to the translation of failure reasons: it must never crash, and a text
// with no letter in it can hold none of the known sentences, so it comes back as it went in.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frontend/reason_words.h"

namespace {

constexpr std::size_t kMaxInput = 8192;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string chinese = gedan::ReasonInChinese(text);
  if (std::none_of(text.begin(), text.end(), IsLetter)) Check(chinese == text);
  return 0;
}
