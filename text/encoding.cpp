#include "text/encoding.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include <iconv.h>

#include "text/gb18030_codec.h"

namespace gedan {
namespace {

// ---- Unicode forms -----------------------------------------------------------------------------

// Length of the well-formed UTF-8 character at the start of `in`, or 0 when there is none.
std::size_t Utf8CharacterLength(const char* in, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  auto within = [&](std::size_t i, unsigned char low, unsigned char high) {
    return i < length && byte(i) >= low && byte(i) <= high;
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return within(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    return within(1, low, high) && within(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
    return within(1, low, high) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// What becomes of a byte that starts no well-formed UTF-8 character.
enum class BrokenUtf8 {
  kReplace,  // one U+FFFD: text read from a page or an answer
  kKeep,     // its own code, so that it converts back to itself: names of files, arguments
};

// UTF-8 as internal text. The bytes after a broken one are read afresh.
Text EncodeUtf8AsInternal(std::string_view utf8, BrokenUtf8 broken) {
  Text out;
  out.reserve(utf8.size());
  std::size_t p = 0;
  while (p < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[p]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++p;
      continue;
    }
    const std::size_t length = Utf8CharacterLength(utf8.data() + p, utf8.size() - p);
    if (length == 0 && broken == BrokenUtf8::kKeep) {
      AppendUndecodedByte(lead, out);
      ++p;
      continue;
    }
    char32_t codePoint = kReplacementCharacter;
    if (length > 0) {
      codePoint = lead & (0x7F >> length);
      for (std::size_t i = 1; i < length; ++i)
        codePoint = codePoint << 6 | (static_cast<unsigned char>(utf8[p + i]) & 0x3F);
    }
    AppendGb18030(codePoint, out);
    p += std::max<std::size_t>(length, 1);
  }
  return out;
}

// UTF-16 as internal text; a surrogate without its partner is one U+FFFD.
Text EncodeUtf16AsInternal(std::u16string_view utf16) {
  Text out;
  out.reserve(utf16.size() * 2);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
      continue;
    }
    char32_t codePoint = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      codePoint = 0x10000 + ((unit - 0xD800u) << 10) + (utf16[i + 1] - 0xDC00u);
      ++i;
    }
    AppendGb18030(codePoint, out);  // a lone surrogate encodes as U+FFFD
  }
  return out;
}

void AppendUtf8(char32_t codePoint, std::string& out) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | codePoint >> 6));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | codePoint >> 12));
    out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | codePoint >> 18));
    out.push_back(static_cast<char>(0x80 | (codePoint >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// Appends the UTF-16 units of a code point; returns how many.
std::size_t AppendUtf16(char32_t codePoint, std::u16string& out) {
  if (codePoint < 0x10000) {
    out.push_back(static_cast<char16_t>(codePoint));
    return 1;
  }
  codePoint -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
  return 2;
}

// UTF-8 of internal text; a byte kept from broken UTF-8 as itself or, unless `keepBytes`, as the
// replacement character its code decodes to.
std::string InternalToUtf8(TextView text, bool keepBytes) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  std::size_t p = 0;
  while (p < text.size()) {
    if (static_cast<unsigned char>(text[p]) < 0x80) {
      out.push_back(text[p++]);
      continue;
    }
    if (const int byte = keepBytes ? UndecodedByteAt(text, p) : -1; byte >= 0) {
      out.push_back(static_cast<char>(byte));
      p += 4;
      continue;
    }
    const Gb18030Character c = DecodeGb18030(text, p);
    AppendUtf8(c.codePoint, out);
    p += c.width;
  }
  return out;
}

// ---- Other charsets, through iconv -------------------------------------------------------------

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

// Opening a converter costs more than converting a short text, so each thread keeps the ones it
// has used. nullptr when iconv does not know the pair. Charset names come from web pages, so
// unknown names are not kept and the cache starts afresh when it grows large: a stream of pages
// naming ever new charsets (or spelling one in ever new letter cases) cannot make it grow without
// bound. The handle returned stays valid until the next call on this thread.
iconv_t Converter(const std::string& to, const std::string& from) {
  constexpr std::size_t kMaxConverters = 32;
  thread_local std::map<std::pair<std::string, std::string>, IconvHandle> cache;
  auto key = std::make_pair(to, from);
  auto it = cache.find(key);
  if (it == cache.end()) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    if (cache.size() >= kMaxConverters) cache.clear();
    it = cache.emplace(std::move(key), IconvHandle(cd)).first;
  }
  return static_cast<iconv_t>(it->second.get());
}

// Converts all of `in` to UTF-8. A byte iconv refuses (invalid or incomplete input) becomes one
// U+FFFD, so a broken byte never swallows the text that follows.
std::string ConvertToUtf8(iconv_t cd, const char* in, std::size_t inLength) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  if (inLength == 0) return out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.resize(inLength * 2 + 16);
  char* src = const_cast<char*>(in);
  std::size_t srcLeft = inLength;
  std::size_t used = 0;
  while (srcLeft > 0) {
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    used = out.size() - dstLeft;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    if (out.size() - used < kReplacement.size()) out.resize(out.size() * 2 + kReplacement.size());
    std::memcpy(out.data() + used, kReplacement.data(), kReplacement.size());
    used += kReplacement.size();
    ++src;
    --srcLeft;
  }
  // Flush a stateful decoder.
  for (;;) {
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    std::size_t rc = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    used = out.size() - dstLeft;
    if (rc != static_cast<std::size_t>(-1) || errno != E2BIG) break;
    out.resize(out.size() * 2);
  }
  out.resize(used);
  return out;
}

bool SameName(std::string_view charset, std::string_view name) {
  return charset.size() == name.size() &&
         std::equal(charset.begin(), charset.end(), name.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// U+FEFF at the start of a document is a byte-order mark, not text: a page or answer that opens
// with it would otherwise carry it into every value cut out of its beginning.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kInternalBom = "\x84\x31\x95\x33";

std::string_view BeforeZero(std::string_view text) {
  return text.substr(0, std::min(text.find('\0'), text.size()));
}

}  // namespace

Bytes AnsiToUnicode(TextView text, bool dropTerminator) {
  if (text.empty()) return {};
  const std::u16string units = AnsiToUtf16String(text);
  Bytes out;
  out.reserve(units.size() * 2 + 2);
  for (char16_t unit : units) {
    out.push_back(static_cast<unsigned char>(unit & 0xFF));
    out.push_back(static_cast<unsigned char>(unit >> 8));
  }
  if (!dropTerminator) out.insert(out.end(), {0, 0});
  return out;
}

Text UnicodeToAnsi(const Bytes& utf16le) {
  std::u16string units;
  units.reserve(utf16le.size() / 2);
  for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2)
    units.push_back(static_cast<char16_t>(utf16le[i] | utf16le[i + 1] << 8));
  return Utf16StringToAnsi(units);
}

Text Utf8ToAnsi(std::string_view utf8) {
  if (utf8.starts_with(kUtf8Bom)) utf8.remove_prefix(kUtf8Bom.size());
  return EncodeUtf8AsInternal(BeforeZero(utf8), BrokenUtf8::kKeep);
}

Text Utf8ToAnsi(const Bytes& utf8) {
  return Utf8ToAnsi(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

std::string AnsiToUtf8(TextView text) {
  return InternalToUtf8(text, true);
}

std::string AnsiToWellFormedUtf8(TextView text) {
  return InternalToUtf8(text, false);
}

std::u16string AnsiToUtf16String(TextView text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t p = 0;
  while (p < text.size()) {
    const Gb18030Character c = DecodeGb18030(text, p);
    AppendUtf16(c.codePoint, out);
    p += c.width;
  }
  return out;
}

std::u16string AnsiToUtf16StringMapped(TextView text, std::vector<std::size_t>* unitOffsets) {
  std::u16string out;
  std::vector<std::size_t>& offsets = *unitOffsets;
  offsets.clear();
  out.reserve(text.size());
  offsets.reserve(text.size() + 1);
  std::size_t p = 0;
  while (p < text.size()) {
    const Gb18030Character c = DecodeGb18030(text, p);
    for (std::size_t units = AppendUtf16(c.codePoint, out); units > 0; --units)
      offsets.push_back(p);
    p += c.width;
  }
  offsets.push_back(text.size());
  return out;
}

Text Utf16StringToAnsi(std::u16string_view utf16) {
  return EncodeUtf16AsInternal(utf16.substr(0, std::min(utf16.find(u'\0'), utf16.size())));
}

std::optional<Text> DecodeCharset(const Bytes& bytes, std::string_view charset) {
  if (charset.empty()) return std::nullopt;
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Text text;
  if (SameName(charset, "utf-8") || SameName(charset, "utf8")) {
    text = EncodeUtf8AsInternal(BeforeZero(raw), BrokenUtf8::kReplace);
  } else if (SameName(charset, "gb18030")) {
    text = BeforeZero(raw);  // already internal text
  } else {
    iconv_t cd = Converter("UTF-8", std::string(charset));
    if (cd == nullptr) return std::nullopt;
    text = EncodeUtf8AsInternal(BeforeZero(ConvertToUtf8(cd, raw.data(), raw.size())),
                                BrokenUtf8::kReplace);
  }
  // Whatever the charset, a leading U+FEFF can only be its byte-order mark.
  if (text.starts_with(kInternalBom)) text.erase(0, kInternalBom.size());
  return text;
}

}  // namespace gedan
