/*
 * Saves the song list as compact JSON and reads it back into the model. The document holds a
 * format number, the link and the rows, each with its kSongColumnCount texts converted from
 * internal text to UTF-8, a checked flag and any reason. The folder and playlist name are added
 * only when they are not empty. RestoreList rejects a file it cannot open or one of another
 * format, appends the stored rows, drops a mid-song status, and calls PublishRows once all rows
 * are set.
 */
#include "app/remembered_list.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <string>

#include "app/song_table_model.h"
#include "download/download_task.h"
#include "text/encoding.h"

namespace gedan {
namespace {

// Stored as "format"; a file with any other value, or with no such key (which toInt reads as 0),
// restores nothing.
constexpr int kFormat = 1;

QString FromText(const Text& text) {
  return QString::fromStdString(AnsiToUtf8(text));
}

Text ToText(const QJsonValue& value) {
  return Utf8ToAnsi(value.toString().toStdString());
}

bool PassingStatus(const Text& status) {
  return status == kStatusStarting || status == kStatusDownloading;
}

}  // namespace

QString RememberedListPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/gedan/last-list.json");
}

QByteArray RememberedListDocument(const QString& link, const SongTableModel& model,
                                  const QString& directory, const Text& playlistName) {
  QJsonArray rows;
  for (int row = 0; row < model.Count(); ++row) {
    QJsonArray texts;
    for (int column = 0; column < kSongColumnCount; ++column)
      texts.append(FromText(model.GetText(row, column)));
    QJsonObject stored{{QStringLiteral("texts"), texts},
                       {QStringLiteral("checked"), model.CheckState(row) == 1}};
    if (const QString reason = model.Reason(row); !reason.isEmpty())
      stored.insert(QStringLiteral("reason"), reason);
    rows.append(stored);
  }
  QJsonObject list{{QStringLiteral("format"), kFormat},
                   {QStringLiteral("link"), link},
                   {QStringLiteral("rows"), rows}};
  if (!directory.isEmpty()) list.insert(QStringLiteral("directory"), directory);
  if (!playlistName.empty()) list.insert(QStringLiteral("playlistName"), FromText(playlistName));
  return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

std::optional<RestoredList> RestoreList(SongTableModel& model) {
  QFile file(RememberedListPath());
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  // Bytes that do not parse, or a top-level array, give an empty object, whose format reads as 0
  // and fails the check below.
  const QJsonObject list = document.object();
  if (list.value(QStringLiteral("format")).toInt() != kFormat) return std::nullopt;
  for (const QJsonValue& value : list.value(QStringLiteral("rows")).toArray()) {
    const QJsonObject stored = value.toObject();
    const QJsonArray texts = stored.value(QStringLiteral("texts")).toArray();
    const int row = model.AppendRow();
    bool passing = false;
    // A row with fewer texts keeps the remaining cells as AppendRow left them; texts beyond
    // kSongColumnCount are ignored.
    for (int column = 0; column < kSongColumnCount && column < texts.size(); ++column) {
      const Text text = ToText(texts.at(column));
      // The passing status is not written, so the cell keeps its fresh value, and the row's stored
      // reason is then skipped too.
      if (column == kColumnStatus && PassingStatus(text)) {
        passing = true;
        continue;
      }
      model.SetText(row, column, text);
    }
    // Progress is not stored, so a finished song gets its full bar back from its status.
    if (model.GetText(row, kColumnStatus) == kStatusDone) model.SetProgress(row, 1.0);
    // What troubled a song while it ran (its retries) passed with it.
    if (!passing) model.SetReason(row, stored.value(QStringLiteral("reason")).toString());
    model.SetCheckState(row, stored.value(QStringLiteral("checked")).toBool() ? 1 : 0);
  }
  model.PublishRows();
  return RestoredList{
      .link = list.value(QStringLiteral("link")).toString(),
      .directory = list.value(QStringLiteral("directory")).toString(),
      .playlistName = ToText(list.value(QStringLiteral("playlistName"))),
  };
}

}  // namespace gedan
