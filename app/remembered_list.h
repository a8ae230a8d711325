#pragma once

// The window's last song list, kept between runs so that a restart comes back to it and an
// unfinished run is one click away: the link it came from, the playlist's name, the folder of the
// songs, and each row's texts, check mark and the reason it failed, in the user's data folder
// ($XDG_DATA_HOME/gedan/last-list.json, UTF-8 JSON).
//
//   writer.Post(RememberedListPath(), RememberedListDocument(link, model, folder, name));
//                                              // whenever the list changes, and on close
//   if (auto list = RestoreList(model)) ...    // at start, into the empty model
//
// A status the list was left with mid-song ("初始化", "下载中") is no longer true after a restart
// and is not restored; the song files themselves are looked at again when the next run starts.

#include <QByteArray>
#include <QString>
#include <optional>

#include "text/value.h"

namespace gedan {

class SongTableModel;

QString RememberedListPath();
// The file's bytes for the list in `model`, fetched from `link` (a playlist named `playlistName`,
// internal text) and downloaded into `directory`; an empty folder or name is not stored. Made on
// the window thread (it reads the model); written by a LatestFileWrite (app/latest_file_write.h).
QByteArray RememberedListDocument(const QString& link, const SongTableModel& model,
                                  const QString& directory = {}, const Text& playlistName = {});

struct RestoredList {
  QString link;
  QString directory;  // empty when none was stored
  Text playlistName;  // empty when none was stored
};
// Appends the stored rows to `model`; what else was stored, or none when nothing usable is.
std::optional<RestoredList> RestoreList(SongTableModel& model);

}  // namespace gedan
