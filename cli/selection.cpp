/*
 * Parses a comma-separated selection of song indexes and inclusive ranges into sorted rows without
 * repeats. It stops at the first item that is malformed or out of range, with a translated reason.
 */
#include "cli/selection.h"

#include <charconv>
#include <set>

#include "cli/messages.h"

namespace gedan::cli {
namespace {

bool ParseIndex(std::string_view digits, long long& value) {
  // Twelve decimal digits at most, so the value always fits a long long, and a sign or blank
  // counts as malformed.
  if (digits.empty() || digits.size() > 12) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return problem == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

bool ParseSelection(std::string_view text, int count, std::vector<int>& rows, std::string& error) {
  std::set<int> chosen;
  if (text.empty()) {
    error = _("the selection is empty");
    return false;
  }
  std::size_t start = 0;
  // `<=` lets a trailing comma produce an empty last item, which ParseIndex refuses: "1," and
  // "1,,2" are malformed.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = text.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    long long first = 0;
    long long last = 0;
    // An item with a dash needs digits on both sides: "5-9" gives 5 and 9, while "-3" and "3-"
    // fail, and so does "5-9-1", since "9-1" is no index.
    const bool parsed =
        dash == std::string_view::npos
            ? ParseIndex(item, first) && ((last = first), true)
            : ParseIndex(item.substr(0, dash), first) && ParseIndex(item.substr(dash + 1), last);
    if (!parsed || first > last) {
      error = Fill(_("malformed selection item '{1}' (use e.g. 0,2,5-9)"), {item});
      return false;
    }
    // Only `last` is checked, since first <= last holds here.
    if (last >= count) {
      // Said without a plural, which the translations would need a form of each for.
      error = count > 0 ? Fill(_("the selection names song {1}, but the list holds songs 0-{2}"),
                               {std::to_string(last), std::to_string(count - 1)})
                        : Fill(_("the selection names song {1}, but the list holds no songs"),
                               {std::to_string(last)});
      return false;
    }
    // Overlapping or repeated items are kept once by the set: "2-4,3" gives 2, 3, 4.
    for (long long row = first; row <= last; ++row) chosen.insert(static_cast<int>(row));
    start = comma + 1;
  }
  rows.assign(chosen.begin(), chosen.end());
  return true;
}

}  // namespace gedan::cli
