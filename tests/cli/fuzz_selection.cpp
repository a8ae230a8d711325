// Arbitrary selection texts for ParseSelection, checked against its contract: accepted rows are
// ascending, unique and within the list, and the rows written back as a selection parse to the
// same rows; a refused text comes with a reason.
//
// Input: two bytes of song count (little-endian), then the selection text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/selection.h"

namespace {

constexpr std::size_t kMaxText = 1024;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Rows as the shortest selection text: runs of consecutive rows become ranges.
std::string Render(const std::vector<int>& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    if (!text.empty()) text += ',';
    text += std::to_string(rows[i]);
    if (j > i) text += '-' + std::to_string(rows[j]);
    i = j + 1;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size - 2 > kMaxText) return 0;
  const int count = data[0] | (data[1] << 8);
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  std::vector<int> rows{-1};
  std::string error;
  if (!gedan::cli::ParseSelection(text, count, rows, error)) {
    Check(!error.empty());
    return 0;
  }
  Check(!rows.empty());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Check(rows[i] >= 0 && rows[i] < count);
    if (i > 0) Check(rows[i - 1] < rows[i]);
  }

  std::vector<int> again;
  Check(gedan::cli::ParseSelection(Render(rows), count, again, error));
  Check(again == rows);
  return 0;
}
