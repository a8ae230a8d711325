#pragma once

// A small reader of command options: "-d DIR", "--dir DIR", "--dir=DIR", flags, and the plain
// arguments between them.
//
//   OptionReader reader(args);
//   while (reader.Next()) {
//     if (reader.Is("-d", "--dir")) { if (!reader.Value(dir)) return Usage(reader.error()); }
//     else if (reader.IsPlain()) link = reader.current();
//     else return Usage(reader.Unknown());
//   }

#include <cstdint>
#include <string>
#include <vector>

namespace gedan::cli {

class OptionReader {
 public:
  explicit OptionReader(const std::vector<std::string>& args) : args_(args) {}

  // Moves to the next argument; false at the end.
  bool Next();
  const std::string& current() const { return current_; }
  // Whether the argument is a plain one (no leading "-", or anything after "--").
  bool IsPlain() const { return plain_; }
  bool Is(const char* shortName, const char* longName) const;
  // Takes the option's value (attached with "=" or the next argument).
  bool Value(std::string& value);
  // The value as a whole number from `low` to `high`.
  bool Number(int& value, int low, int high);
  // The value as a rate in bytes per second (rate.h: 500K, 2M); 0 for none.
  bool Rate(std::int64_t& value);
  std::string Unknown() const;
  const std::string& error() const { return error_; }

 private:
  const std::vector<std::string>& args_;
  std::size_t index_ = 0;
  std::string current_;
  std::string name_;
  std::string attached_;
  bool hasAttached_ = false;
  bool plain_ = false;
  bool onlyPlain_ = false;
  std::string error_;
};

}  // namespace gedan::cli
