#pragma once

// What a user who wants to see the traffic is shown (gedan-cli -v): each request's method and
// address as it leaves, and the status line of each answer, redirects and a proxy's answers
// included. Every transfer that goes through ApplyCommonOptions (pages, play-info answers, songs,
// covers) is told of; nothing is logged until a front end installs a writer.
//
//   SetRequestLog([](std::string_view line) { std::cerr << line << '\n'; });
//   // > GET http://example.org/share/list.html
//   // < http://example.org/share/list.html: HTTP/1.1 200 OK
//
// The writer is called on whichever thread runs the transfer; it keeps the lines whole.

#include <functional>
#include <string_view>

#include <curl/curl.h>

namespace gedan {

using RequestLog = std::function<void(std::string_view line)>;

// Installs the writer (none: the log is off again). Transfers set up afterwards are told of.
void SetRequestLog(RequestLog log);

// Has the transfer tell the writer of its requests and answers, when one is installed.
void AttachRequestLog(CURL* easy);

}  // namespace gedan
