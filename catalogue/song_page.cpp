#include "catalogue/song_page.h"

#include "text/encoding.h"
#include "text/markers.h"
#include "text/numbers.h"

namespace gedan {
namespace {

const Text& StartMarker() {
  static const Text marker = "var dataFromSmarty = ";
  return marker;
}

const Text& EndMarker() {
  static const Text marker = Utf8ToAnsi(",//当前页面歌曲信息");
  return marker;
}

// The paths are written exactly so ("[k].hash", "[k]['song_name']"): the object pastes them into a
// script expression after its variable name.
Text ElementPath(int k, TextView member) {
  // Appended piece by piece: GCC 12 in Release warns falsely (-Wrestrict) about "[" + a temporary
  // string.
  Text path = "[";
  path += ToText(k);
  path += ']';
  path += member;
  return path;
}

}  // namespace

Text SongDataOf(TextView page) {
  return TextBetween(page, StartMarker(), EndMarker());
}

bool SongPage::Load(TextView page) {
  songs_.clear();
  // Any JSON value parses, but only an array is a song list: a text or an object would give rows
  // made of nothing.
  if (!da_.Parse(SongDataOf(page)) || da_.GetType() != kJsonArray) return false;
  TextArray names;
  const int count = da_.GetMemberNames(names);
  for (int k = 0; k < count; ++k) {
    // Without a hash there is nothing to ask the play-info address for.
    if (da_.Exists(ElementPath(k, ".hash"))) songs_.push_back(k);
  }
  return true;
}

int SongPage::Count() const {
  return static_cast<int>(songs_.size());
}

SongEntry SongPage::Entry(int index) {
  if (index < 0 || index >= Count()) return {};
  const int k = songs_[static_cast<std::size_t>(index)];
  SongEntry song;
  song.hash = da_.GetText(ElementPath(k, ".hash"));
  song.name = da_.GetText(ElementPath(k, "['song_name']"));
  song.albumId = da_.GetText(ElementPath(k, "['album_id']"));
  return song;
}

}  // namespace gedan
