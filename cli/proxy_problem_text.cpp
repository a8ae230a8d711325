/*
 * Maps the English sentences the core gives for a refused proxy address onto catalogue entries.
 * Each entry of kSentences is the core's sentence split around the user's part. ProxyProblemText
 * tries the entries in order, translating a fixed sentence whole or putting the piece between
 * `before` and `after` into {1}.
 */
#include "cli/proxy_problem_text.h"

#include <array>

#include "cli/messages.h"

namespace gedan::cli {
namespace {

// The core's sentence, split where the address or the scheme goes in, and ours with {1} there.
struct Sentence {
  std::string_view before;
  std::string_view after;  // empty for a sentence without a part of the user's
  const char* words;
};

constexpr std::array<Sentence, 6> kSentences = {{
    {"the proxy address is empty", "", N_("the proxy address is empty")},
    {"out of memory", "", N_("out of memory")},
    {"the proxy address has no host", "", N_("the proxy address has no host")},
    {"'", "' is no proxy address ([scheme://][user:password@]host[:port])",
     N_("'{1}' is no proxy address ([scheme://][user:password@]host[:port])")},
    {"the proxy scheme '", "' is none of http, https, socks4, socks4a, socks5, socks5h",
     N_("the proxy scheme '{1}' is none of http, https, socks4, socks4a, socks5, socks5h")},
    {"a proxy address has no path ('", "')", N_("a proxy address has no path ('{1}')")},
}};

}  // namespace

std::string ProxyProblemText(std::string_view english) {
  for (const Sentence& sentence : kSentences) {
    if (sentence.after.empty()) {
      // A sentence without a part of the user's matches only as the exact whole text.
      if (english == sentence.before) return _(sentence.words);
      continue;
    }
    // The length check keeps prefix and suffix from overlapping: a text that is only "' is no
    // proxy address (...)" starts with "'" but is refused here.
    if (english.size() >= sentence.before.size() + sentence.after.size() &&
        english.starts_with(sentence.before) && english.ends_with(sentence.after)) {
      // From "'ftp//x' is no proxy address (...)" the part taken is ftp//x.
      const std::string_view part = english.substr(
          sentence.before.size(), english.size() - sentence.before.size() - sentence.after.size());
      return Fill(_(sentence.words), {part});
    }
  }
  return std::string(english);
}

}  // namespace gedan::cli
