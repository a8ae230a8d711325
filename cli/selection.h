#pragma once

// The song selection of the terminal front end: indexes as `list` prints them, single or as
// inclusive ranges, separated by commas.
//
//   ParseSelection("0,2,5-9", 12, rows, error)  -> true, rows {0, 2, 5, 6, 7, 8, 9}
//   ParseSelection("3-1", 12, rows, error)      -> false, error "..."

#include <string>
#include <string_view>
#include <vector>

namespace gedan::cli {

// Rows in ascending order without repeats; false with a one-line reason when the text is
// malformed or names a row outside 0 .. count-1.
bool ParseSelection(std::string_view text, int count, std::vector<int>& rows, std::string& error);

}  // namespace gedan::cli
