#include "catalogue/fetch_song_list.h"

#include "catalogue/play_info_url.h"
#include "catalogue/playlist_name.h"
#include "catalogue/song_page.h"
#include "http/web_access.h"
#include "text/encoding.h"
#include "text/numbers.h"

namespace gedan {
namespace {

// The HTTP client's failure texts are numbered 700 and up; an HTTP status is below 600.
bool IsRequestFailure(const Text& page, const Text& status) {
  return page.empty() && (status.empty() || status[0] == '7');
}

}  // namespace

SongListResult FetchSongList(TextView shareLink, SongTable& table) {
  SongPage songs;
  SongListResult result;
  WebRequest request;
  request.url = Text(shareLink);
  WebOutputs outputs;
  outputs.status = &result.status;
  bool bodyComplete = false;
  outputs.bodyComplete = &bodyComplete;
  const Text page = WebAccess(request, outputs);
  // A page cut off in transfer may still hold the markers around a shortened list. Its status
  // names the response ("200 OK"); what failed was the read.
  if (!bodyComplete) {
    result.outcome = SongListOutcome::kFetchFailed;
    if (result.status.empty() || result.status[0] != '7')
      result.status = Utf8ToAnsi("713 读取数据失败!");
    return result;
  }
  if (!songs.Load(page)) {
    result.outcome = IsRequestFailure(page, result.status) ? SongListOutcome::kFetchFailed
                                                           : SongListOutcome::kNoSongList;
    return result;
  }

  const int count = songs.Count();
  table.DeleteAllItems();
  result.outcome = SongListOutcome::kFilled;
  result.playlistName = PlaylistName(page, shareLink);
  for (int k = 0; k < count; ++k) {
    const int row = table.InsertItem();
    if (row < 0) {
      result.outcome = SongListOutcome::kAbandoned;
      break;
    }
    const SongEntry song = songs.Entry(k);
    table.SetItemText(row, kColumnIndex, ToText(row));
    table.SetItemText(row, kColumnName, song.name);
    table.SetItemText(row, kColumnHash, song.hash);
    table.SetItemText(row, kColumnAlbumId, song.albumId);
    table.SetItemText(row, kColumnUrl, PlayInfoUrl(song.hash, song.albumId));
    ++result.rows;
  }
  return result;
}

}  // namespace gedan
