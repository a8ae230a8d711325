/*
 * Turns an HTTP status into words for the user and reads a status number out of a status text.
 * HttpStatusWords looks the number up in a fixed table of seventeen error codes and adds the
 * meaning only when it is found. StatusOfText accepts exactly three leading digits.
 */
#include "cli/http_status_words.h"

#include <array>
#include <utility>

#include "cli/messages.h"

namespace gedan::cli {
namespace {

// The statuses a download meets in practice; any other is said by its number alone.
constexpr std::array<std::pair<long, const char*>, 17> kMeanings = {{
    {400, N_("bad request")},
    {401, N_("a login is needed")},
    {403, N_("forbidden")},
    {404, N_("not found")},
    {405, N_("method not allowed")},
    {407, N_("the proxy wants a login")},
    {408, N_("the request took too long")},
    {410, N_("gone")},
    {416, N_("range not satisfiable")},
    {429, N_("too many requests")},
    {451, N_("unavailable for legal reasons")},
    {500, N_("internal server error")},
    {501, N_("not implemented")},
    {502, N_("bad gateway")},
    {503, N_("service unavailable")},
    {504, N_("gateway timeout")},
    {507, N_("insufficient storage")},
}};

}  // namespace

std::string HttpStatusWords(long status) {
  const std::string number = std::to_string(status);
  for (const auto& [code, meaning] : kMeanings) {
    // The table's meanings are only marked with N_, so each one is translated here with _ when it
    // is used.
    if (code == status) return Fill(_("the server answered HTTP {1} ({2})"), {number, _(meaning)});
  }
  return Fill(_("the server answered HTTP {1}"), {number});
}

long StatusOfText(std::string_view statusText) {
  // A text of fewer than three characters, such as "50", has no status and gives 0.
  if (statusText.size() < 3) return 0;
  long status = 0;
  for (const char c : statusText.substr(0, 3)) {
    if (c < '0' || c > '9') return 0;
    // Builds the number one digit at a time: for "503 Service Unavailable" the value goes 5, then
    // 50, then 503.
    status = status * 10 + (c - '0');
  }
  // "4040" is no status of three digits.
  if (statusText.size() > 3 && statusText[3] >= '0' && statusText[3] <= '9') return 0;
  return status;
}

}  // namespace gedan::cli
