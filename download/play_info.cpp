#include "download/play_info.h"

#include "http/web_access.h"
#include "json/json_object.h"

namespace gedan {

PlayInfo ReadPlayInfo(TextView playInfoUrl) {
  PlayInfo info;
  WebRequest request;
  request.url = Text(playInfoUrl);
  WebOutputs outputs;
  outputs.status = &info.status;
  bool complete = false;
  outputs.bodyComplete = &complete;
  const Text body = WebAccess(request, outputs);
  // An answer cut off in transfer can still be valid JSON; only a whole one is believed.
  JsonObject answer;
  if (!complete || !answer.Parse(body)) return info;
  info.ok = true;
  info.playUrl = answer.GetText("data['play_url']");
  info.songName = answer.GetText("data['song_name']");
  info.authorName = answer.GetText("data['author_name']");
  info.albumName = answer.GetText("data['album_name']");
  info.image = answer.GetText("data['img']");
  info.lyrics = answer.GetText("data['lyrics']");
  return info;
}

Text ResolvePlayUrl(TextView playInfoUrl) {
  return ReadPlayInfo(playInfoUrl).playUrl;
}

}  // namespace gedan
