#pragma once

// libcurl's failures in our own words, in the user's language, from its code; libcurl's English
// text is shown only for a code this table does not know.
//
//   CurlCodeWords(CURLE_COULDNT_CONNECT, "127.0.0.1")
//       -> "cannot connect to 127.0.0.1 (connection refused)"
//          "无法连接到 127.0.0.1（连接被拒绝）" under a Chinese locale
//   CurlCodeWords(CURLE_SEND_FAIL_REWIND, "h")  -> "" (not in the table)
//
// Where a download's result keeps only libcurl's text, CurlCodeOfText finds the code back.

#include <string>
#include <string_view>

#include <curl/curl.h>

namespace gedan::cli {

// Empty when the code is not in the table. `host` may be empty: the words then say "the server".
std::string CurlCodeWords(CURLcode code, std::string_view host);

// The code whose failure libcurl's text (its error buffer, or curl_easy_strerror) tells of;
// CURLE_OK when the text is none of the table's.
CURLcode CurlCodeOfText(std::string_view text);

}  // namespace gedan::cli
