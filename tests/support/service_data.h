#pragma once

// What the fakes of the service serve: songs' bytes made from a seed, and the JSON string
// literals of their answers.

#include <cstddef>
#include <cstdint>
#include <string>

namespace gedan::testing {

// One step of SplitMix64: well-spread 64 bits from any 64 bits.
std::uint64_t SplitMix(std::uint64_t x);

// `size` bytes of every value, the same for the same seed.
std::string MadeBytes(std::size_t size, std::uint64_t seed);

// A JSON string literal of UTF-8 text, as it is (control characters as \u00XX).
std::string JsonString(const std::string& text);

// A JSON string literal of UTF-8 text in ASCII, every other character as \uXXXX, as the service's
// play-info answers come (they declare no charset, so raw UTF-8 would be read as GB18030).
std::string AsciiJsonString(const std::string& utf8);

}  // namespace gedan::testing
