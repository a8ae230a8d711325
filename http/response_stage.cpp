#include "http/response_stage.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "http/cookies.h"
#include "text/encoding.h"
#include "text/markers.h"
#include "text/numbers.h"
#include "text/primitives.h"

namespace gedan {
namespace {

constexpr TextView kCharsetPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";
constexpr int kCharsetWindow = 1024;

// Header values are whatever bytes a server sent, not internal text: a value ending in a byte of
// 0x80 or above would take the CR after it as its trail byte when scanned character by character,
// and the next line would run into it. Line breaks are therefore found byte by byte.
// Pieces as SplitText gives them: no empty last piece after a final CR LF.
TextArray SplitHeaderLines(TextView rawHeaders) {
  TextArray lines;
  std::size_t start = 0;
  while (start < rawHeaders.size()) {
    std::size_t end = rawHeaders.find("\r\n", start);
    if (end == TextView::npos) end = rawHeaders.size();
    lines.emplace_back(rawHeaders.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The status line after its protocol ("HTTP/1.1 ", "HTTP/2 "), up to its line break; empty when
// there is no line break.
Text StatusText(TextView rawHeaders) {
  std::size_t lineEnd = rawHeaders.find("\r\n");
  if (lineEnd == TextView::npos) return {};
  TextView line = rawHeaders.substr(0, lineEnd);
  std::size_t blank = line.find(' ');
  if (blank == TextView::npos) return {};
  return Text(line.substr(blank + 1));
}

Text SetCookiePiece(const Text& line) {
  Text piece = FindText(line, ";") != kNotFound
                   ? TextBetween(line, "Set-Cookie:", ";")
                   : ReplaceText(line, "Set-Cookie:", "", 1, kNoLimit, Case::kIgnore);
  return TrimBoth(piece);
}

TextView Trimmed(TextView text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Pages labelled with any name of GB2312, GBK, GB18030 or code page 936 are in practice written in
// GBK (browsers read all of them so), and their bytes already are internal text. Decoding them with
// a converter that takes a GB2312 label literally would lose every GBK-only character and shift
// the ones after it.
bool IsGbkFamily(TextView charset) {
  static constexpr TextView kLabels[] = {
      "chinese", "cn-gb",   "csgb2312",   "csgb231280",  "csiso58gb231280",
      "gb2312",  "gb_2312", "gb_2312-80", "gb2312-80",   "gb2312-1980",
      "gbk",     "x-gbk",   "iso-ir-58",  "euc-cn",      "x-euc-cn",
      "euccn",   "cp936",   "ms936",      "windows-936", "gb18030"};
  charset = Trimmed(charset);
  for (TextView label : kLabels)
    if (CompareText(charset, label, Case::kIgnore) == 0) return true;
  return false;
}

// A byte-order mark's charset, or nullptr when the body opens with none.
const char* ByteOrderMarkCharset(const Bytes& body) {
  auto opensWith = [&](std::initializer_list<unsigned char> mark) {
    return body.size() >= mark.size() && std::equal(mark.begin(), mark.end(), body.begin());
  };
  if (opensWith({0xEF, 0xBB, 0xBF})) return "utf-8";
  if (opensWith({0xFF, 0xFE})) return "utf-16le";
  if (opensWith({0xFE, 0xFF})) return "utf-16be";
  return nullptr;
}

// A name as charsets are named. The header's value goes to the converter as it is, and a name
// with "/" in it would ask the converter for more than a charset.
bool IsCharsetName(TextView name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
           c == ':';
  });
}

}  // namespace

Text HeaderCharset(TextView rawHeaders) {
  Text charset;
  for (const Text& line : SplitHeaderLines(rawHeaders)) {
    const std::size_t colon = line.find(':');
    if (colon == Text::npos ||
        CompareText(line.substr(0, colon), "Content-Type", Case::kIgnore) != 0)
      continue;
    // The last Content-Type line counts, as in browsers; one without a charset names none.
    charset.clear();
    TextView parameters = TextView(line).substr(colon + 1);
    while (!parameters.empty()) {
      const std::size_t semicolon = std::min(parameters.find(';'), parameters.size());
      const TextView parameter = Trimmed(parameters.substr(0, semicolon));
      parameters.remove_prefix(std::min(semicolon + 1, parameters.size()));
      const std::size_t equals = parameter.find('=');
      if (equals == TextView::npos ||
          CompareText(Trimmed(parameter.substr(0, equals)), "charset", Case::kIgnore) != 0)
        continue;
      TextView value = Trimmed(parameter.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      if (IsCharsetName(value)) charset = Text(value);
      break;
    }
  }
  return charset;
}

Text DecodeDeclaredCharset(const Bytes& body, const Text& page, RegexObject& regex,
                           TextView headerCharset) {
  // A byte-order mark settles the encoding before any declaration does, as in browsers.
  if (const char* marked = ByteOrderMarkCharset(body)) {
    if (auto decoded = DecodeCharset(body, marked)) return std::move(*decoded);
  }
  Text charset;
  if (regex.Match(kCharsetPattern, TextLeft(page, kCharsetWindow)))
    charset = regex.SubMatchText(1, 1);
  // A page's own declaration wins over the server's, which often names a default set for the
  // whole site.
  if (charset.empty()) charset = Text(headerCharset);
  if (charset.empty()) return page;
  Text result = page;
  if (!IsGbkFamily(charset)) {
    if (auto decoded = DecodeCharset(body, charset)) result = std::move(*decoded);
  }
  return result;
}

Text RunResponseStage(ResponseInput input, const WebOutputs& outputs) {
  Text rawHeaders;
  if (!input.transport.QueryRawHeaders(input.request, &rawHeaders)) return {};
  if (outputs.returnedHeaders != nullptr) *outputs.returnedHeaders = rawHeaders;
  if (outputs.status != nullptr) *outputs.status = StatusText(rawHeaders);

  Text cookies = outputs.returnedCookies != nullptr ? *outputs.returnedCookies : Text();
  for (const Text& line : SplitHeaderLines(rawHeaders)) {
    // Only this exact spelling counts, as the name in front of ": ".
    if (TextBefore(line, ": ") == "Set-Cookie") cookies += SetCookiePiece(line) + "; ";
    if (CompareText(TextLeft(line, 10), "Location: ", Case::kIgnore) == 0 &&
        outputs.location != nullptr)
      *outputs.location = TextMid(line, 11, TextLength(line) - 10);
  }
  cookies = TextLeft(cookies, TextLength(cookies) - 2);
  if (input.mergeCookies && !input.requestCookies.empty())
    cookies = MergeCookies(input.requestCookies, cookies);
  if (outputs.returnedCookies != nullptr) *outputs.returnedCookies = cookies;

  if (outputs.responseBytes != nullptr) *outputs.responseBytes = input.body;
  return DecodeDeclaredCharset(input.body, ToText(input.body), input.regex,
                               HeaderCharset(rawHeaders));
}

}  // namespace gedan
