#pragma once

// The two ways the engine reads the plain ASCII fields of response headers and of its own control
// record: a name compared without regard to letter case, and a count of bytes.

#include <cstdint>
#include <string_view>

namespace gedan::engine {

// Whether `text` begins with `prefix`; `prefix` is given in lower case, `text` may be in any case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// A count of bytes: decimal digits, blanks (space, tab) allowed around them. False for anything
// else, including a sign and a value beyond the range of std::int64_t; `value` is then undefined.
bool ParseByteCount(std::string_view text, std::int64_t* value);

}  // namespace gedan::engine
