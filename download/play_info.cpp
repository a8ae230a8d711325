#include "download/play_info.h"

#include <cstdint>

#include "http/web_access.h"
#include "json/json_object.h"
#include "text/encoding.h"

namespace gedan {
namespace {

// Whether the bytes are well-formed UTF-8 (overlong forms and surrogates included as faults).
bool IsUtf8(const Bytes& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = bytes[i];
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      codePoint = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

// A length in milliseconds as the answer gives it, a number or its text; -1 for anything else.
std::int64_t Milliseconds(const Text& text) {
  if (text.empty() || text.size() > 15) return -1;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

PlayInfo ReadPlayInfo(TextView playInfoUrl) {
  PlayInfo info;
  WebRequest request;
  request.url = Text(playInfoUrl);
  request.maxBodyBytes = kMaxPlayInfoBytes;
  WebOutputs outputs;
  outputs.status = &info.status;
  bool complete = false;
  outputs.bodyComplete = &complete;
  Bytes raw;
  outputs.responseBytes = &raw;
  Text body = WebAccess(request, outputs);
  // JSON travels as UTF-8 whatever the page around it would declare; an answer in another
  // encoding is taken as the HTTP client decoded it.
  if (IsUtf8(raw)) body = Utf8ToAnsi(raw);
  // An answer cut off in transfer can still be valid JSON; only a whole one is believed. A worker
  // reads one answer per song: its thread's engine serves them all, and each still starts empty.
  JsonObject answer = JsonObject::OnThreadEngine();
  if (!complete || !answer.Parse(body)) return info;
  info.ok = true;
  info.playUrl = answer.GetText("data['play_url']");
  info.songName = answer.GetText("data['song_name']");
  info.authorName = answer.GetText("data['author_name']");
  info.albumName = answer.GetText("data['album_name']");
  info.image = answer.GetText("data['img']");
  info.lyrics = answer.GetText("data['lyrics']");
  info.timelengthMs = Milliseconds(answer.GetText("data['timelength']"));
  return info;
}

Text ResolvePlayUrl(TextView playInfoUrl) {
  return ReadPlayInfo(playInfoUrl).playUrl;
}

}  // namespace gedan
