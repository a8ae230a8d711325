#pragma once

// The window's last song list, kept between runs so that a restart comes back to it and an
// unfinished run is one click away: the link it came from, and each row's texts and check mark,
// in the user's data folder ($XDG_DATA_HOME/gedan/last-list.json, UTF-8 JSON).
//
//   writer.Post(RememberedListPath(), RememberedListDocument(link, model));
//                                              // after a fetch, a run, and on close
//   if (auto link = RestoreList(model)) ...    // at start, into the empty model
//
// A status the list was left with mid-song ("初始化", "下载中") is no longer true after a restart
// and is not restored; the song files themselves are looked at again when the next run starts.

#include <QByteArray>
#include <QString>
#include <optional>

namespace gedan {

class SongTableModel;

QString RememberedListPath();
// The file's bytes for the list in `model`, fetched from `link`. Made on the window thread (it
// reads the model); written by a LatestFileWrite (app/latest_file_write.h).
QByteArray RememberedListDocument(const QString& link, const SongTableModel& model);
// Appends the stored rows to `model`; the stored link, or none when nothing usable is stored.
std::optional<QString> RestoreList(SongTableModel& model);

}  // namespace gedan
