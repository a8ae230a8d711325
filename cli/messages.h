#pragma once

// The terminal front end speaks the user's language: its messages go through GNU gettext (domain
// "gedan-cli"), so under a Chinese locale (LANG=zh_CN.UTF-8, or LANGUAGE=zh_CN) they are Chinese
// and English otherwise. Machine-read output (--json, the tab-separated list) never changes.
//
//   UseUserLanguage();                                   // once, first thing in main
//   err << Fill(_("cannot fetch {1}: {2}"), {link, why});
//
// Placeholders are numbered, so that a translation may put them in another order.

#include <initializer_list>
#include <string>
#include <string_view>

#include <libintl.h>

#define _(text) ::gettext(text)
// Marks a text for translation where it is defined; _() translates it where it is used.
#define N_(text) text

namespace gedan::cli {

inline constexpr const char* kTextDomain = "gedan-cli";

// Takes the user's language for messages (not for numbers: those stay as scripts read them) and
// finds the catalogues: beside the program in the build tree, under share/locale when installed.
void UseUserLanguage();

// Whether messages come out in Chinese (the catalogue in use names its language).
bool MessagesInChinese();

// `pattern` with {1}, {2}, ... replaced by the values. Defined here, so that a part of the
// terminal front end built on its own (a unit test, a fuzzer) needs nothing else of it.
inline std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size() + 32);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
        pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      const std::size_t k = static_cast<std::size_t>(pattern[i + 1] - '1');
      if (k < values.size()) {
        out += *(values.begin() + k);
        i += 2;
        continue;
      }
    }
    out.push_back(pattern[i]);
  }
  return out;
}

}  // namespace gedan::cli
