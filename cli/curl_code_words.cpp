/*
 * Turns libcurl result codes into words in the user's language, and finds a code again from
 * libcurl's text. CurlCodeWords looks the code up in kWords and picks the form with or without a
 * host. CurlCodeOfText first searches kTexts for a known piece of an error-buffer message. Failing
 * that, it compares the text with curl_easy_strerror for each code in kWords. Both tables are
 * fixed and nothing is shared between calls.
 */
#include "cli/curl_code_words.h"

#include <array>

#include "cli/messages.h"

namespace gedan::cli {
namespace {

// Each code's words come in two forms, so a failure can be told whether or not the host is known.
struct CodeWords {
  CURLcode code;
  const char* withHost;  // {1}: the host
  const char* withoutHost;
};

// Codes that look the same to a user share words, as the two certificate codes do and the two
// HTTP/2 codes do. The bad-certificate-file form has no {1}, so it never names the host.
constexpr std::array<CodeWords, 19> kWords = {{
    {CURLE_URL_MALFORMAT, N_("the address is no valid http or https link"),
     N_("the address is no valid http or https link")},
    {CURLE_UNSUPPORTED_PROTOCOL, N_("{1} does not speak HTTP"),
     N_("the server does not speak HTTP")},
    {CURLE_COULDNT_RESOLVE_PROXY, N_("cannot find the proxy {1} (name lookup failed)"),
     N_("cannot find the proxy (name lookup failed)")},
    {CURLE_COULDNT_RESOLVE_HOST, N_("cannot find the server {1} (name lookup failed)"),
     N_("cannot find the server (name lookup failed)")},
    {CURLE_COULDNT_CONNECT, N_("cannot connect to {1} (connection refused)"),
     N_("cannot connect to the server (connection refused)")},
    {CURLE_WEIRD_SERVER_REPLY, N_("{1} answered something that is not HTTP"),
     N_("the server answered something that is not HTTP")},
    {CURLE_PARTIAL_FILE, N_("the connection to {1} ended before the whole answer came"),
     N_("the connection ended before the whole answer came")},
    {CURLE_OPERATION_TIMEDOUT, N_("{1} did not answer in time (timed out)"),
     N_("the server did not answer in time (timed out)")},
    {CURLE_TOO_MANY_REDIRECTS, N_("{1} redirected too many times"),
     N_("the server redirected too many times")},
    {CURLE_GOT_NOTHING, N_("{1} closed the connection without an answer"),
     N_("the server closed the connection without an answer")},
    {CURLE_SEND_ERROR, N_("the connection to {1} broke off while sending"),
     N_("the connection broke off while sending")},
    {CURLE_RECV_ERROR, N_("the connection to {1} broke off while receiving"),
     N_("the connection broke off while receiving")},
    {CURLE_SSL_CONNECT_ERROR, N_("the secure connection (TLS) to {1} failed"),
     N_("the secure connection (TLS) failed")},
    {CURLE_PEER_FAILED_VERIFICATION, N_("the certificate of {1} is not trusted"),
     N_("the server's certificate is not trusted")},
    {CURLE_SSL_ISSUER_ERROR, N_("the certificate of {1} is not trusted"),
     N_("the server's certificate is not trusted")},
    {CURLE_SSL_CIPHER, N_("{1} and gedan share no cipher for a secure connection (TLS)"),
     N_("the server and gedan share no cipher for a secure connection (TLS)")},
    {CURLE_SSL_CACERT_BADFILE, N_("the file of trusted certificate authorities cannot be read"),
     N_("the file of trusted certificate authorities cannot be read")},
    {CURLE_HTTP2, N_("the HTTP/2 connection to {1} failed"), N_("the HTTP/2 connection failed")},
    {CURLE_HTTP2_STREAM, N_("the HTTP/2 connection to {1} failed"),
     N_("the HTTP/2 connection failed")},
}};

// libcurl's error-buffer texts, which say more than curl_easy_strerror and so differ from it.
// Earlier entries win: a connection that timed out is told as "Failed to connect ... Timeout".
struct TextCode {
  // Matched anywhere in the text, with case kept.
  std::string_view part;
  CURLcode code;
};

constexpr std::array<TextCode, 24> kTexts = {{
    {"resolve proxy", CURLE_COULDNT_RESOLVE_PROXY},
    {"resolve host", CURLE_COULDNT_RESOLVE_HOST},
    {"Resolving timed out", CURLE_OPERATION_TIMEDOUT},
    {"timed out", CURLE_OPERATION_TIMEDOUT},
    {"Timeout was reached", CURLE_OPERATION_TIMEDOUT},
    {"Failed to connect to", CURLE_COULDNT_CONNECT},
    {"Connection refused", CURLE_COULDNT_CONNECT},
    {"SSL certificate problem", CURLE_PEER_FAILED_VERIFICATION},
    {"no alternative certificate subject name", CURLE_PEER_FAILED_VERIFICATION},
    {"SSL: certificate subject name", CURLE_PEER_FAILED_VERIFICATION},
    {"error setting certificate file", CURLE_SSL_CACERT_BADFILE},
    {"error setting certificate verify locations", CURLE_SSL_CACERT_BADFILE},
    {"transfer closed with", CURLE_PARTIAL_FILE},
    {"end of response with", CURLE_PARTIAL_FILE},
    {"Recv failure", CURLE_RECV_ERROR},
    {"Send failure", CURLE_SEND_ERROR},
    {"Empty reply from server", CURLE_GOT_NOTHING},
    {"redirects followed", CURLE_TOO_MANY_REDIRECTS},
    {"Received HTTP/0.9 when not allowed", CURLE_UNSUPPORTED_PROTOCOL},
    {"Unsupported HTTP version in response", CURLE_WEIRD_SERVER_REPLY},
    {"Invalid status line", CURLE_WEIRD_SERVER_REPLY},
    {"Weird server reply", CURLE_WEIRD_SERVER_REPLY},
    {"SSL_connect", CURLE_SSL_CONNECT_ERROR},
    {"URL rejected", CURLE_URL_MALFORMAT},
}};

}  // namespace

// The first entry with the code wins. A code missing from the table gives the empty string, so the
// caller can fall back to libcurl's own text.
std::string CurlCodeWords(CURLcode code, std::string_view host) {
  for (const CodeWords& words : kWords) {
    if (words.code != code) continue;
    // The words are stored untranslated and turned into the user's language here, and then {1} is
    // filled with the host.
    return host.empty() ? std::string(_(words.withoutHost)) : Fill(_(words.withHost), {host});
  }
  return {};
}

CURLcode CurlCodeOfText(std::string_view text) {
  // An empty text matches nothing and gives CURLE_OK at once.
  if (text.empty()) return CURLE_OK;
  for (const TextCode& known : kTexts) {
    // The first piece found decides, so reordering kTexts can change the code a text maps to.
    if (text.find(known.part) != std::string_view::npos) return known.code;
  }
  // Without an error buffer's text, libcurl's general one for the code.
  for (const CodeWords& words : kWords) {
    // Only an exact match counts, and only for codes in kWords. The strerror text of any other
    // code gives CURLE_OK.
    if (text == curl_easy_strerror(words.code)) return words.code;
  }
  return CURLE_OK;
}

}  // namespace gedan::cli
