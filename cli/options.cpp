/*
 * Walks a command's arguments one at a time. Next splits each into a name and an optional attached
 * value, and Is matches that name. Value, Number and Rate take the value from after '=' or by
 * consuming the following argument, and leave a translated complaint in error_ when they fail.
 */
#include "cli/options.h"

#include <charconv>

#include "cli/messages.h"
#include "cli/rate.h"

namespace gedan::cli {

bool OptionReader::Next() {
  while (index_ < args_.size()) {
    current_ = args_[index_++];
    hasAttached_ = false;
    name_ = current_;
    // Only the first "--" is swallowed; it makes every later argument plain, a second "--"
    // included.
    if (!onlyPlain_ && current_ == "--") {
      onlyPlain_ = true;
      continue;
    }
    // A lone "-" is plain, so it can be a value such as the links file's "-" for standard input;
    // an empty argument is plain too.
    plain_ = onlyPlain_ || current_.empty() || current_[0] != '-' || current_ == "-";
    // Only long options split at '=': "--dir=x" gives the name "--dir", while "-dx" keeps its
    // whole text as its name and matches no short option.
    if (!plain_ && current_.starts_with("--")) {
      const std::size_t equals = current_.find('=');
      if (equals != std::string::npos) {
        name_ = current_.substr(0, equals);
        attached_ = current_.substr(equals + 1);
        hasAttached_ = true;
      }
    }
    return true;
  }
  return false;
}

bool OptionReader::Is(const char* shortName, const char* longName) const {
  return !plain_ && ((shortName != nullptr && name_ == shortName) ||
                     (longName != nullptr && name_ == longName));
}

std::string OptionReader::Unknown() const {
  return Fill(_("unknown option '{1}'"), {current_});
}

bool OptionReader::Value(std::string& value) {
  if (hasAttached_) {
    value = attached_;
    return true;
  }
  if (index_ >= args_.size()) {
    error_ = Fill(_("option '{1}' needs a value"), {name_});
    return false;
  }
  value = args_[index_++];
  return true;
}

bool OptionReader::Number(int& value, int low, int high) {
  std::string text;
  if (!Value(text)) return false;
  int number = 0;
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars alone would take "12abc" as 12, so the parse must end at the text's end; a number
  // too big for int fails as out of range.
  if (problem != std::errc() || end != text.data() + text.size() || text.empty() || number < low ||
      number > high) {
    error_ = Fill(_("option '{1}' takes a whole number from {2} to {3}, not '{4}'"),
                  {name_, std::to_string(low), std::to_string(high), text});
    return false;
  }
  value = number;
  return true;
}

bool OptionReader::Rate(std::int64_t& value) {
  std::string text;
  if (!Value(text)) return false;
  const std::optional<std::int64_t> rate = ParseRate(text);
  if (!rate) {
    error_ =
        Fill(_("option '{1}' takes bytes per second such as 500K or 2M, not '{2}'"), {name_, text});
    return false;
  }
  value = *rate;
  return true;
}

}  // namespace gedan::cli
