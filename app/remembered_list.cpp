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

QByteArray RememberedListDocument(const QString& link, const SongTableModel& model) {
  QJsonArray rows;
  for (int row = 0; row < model.Count(); ++row) {
    QJsonArray texts;
    for (int column = 0; column < kSongColumnCount; ++column)
      texts.append(FromText(model.GetText(row, column)));
    rows.append(QJsonObject{{QStringLiteral("texts"), texts},
                            {QStringLiteral("checked"), model.CheckState(row) == 1}});
  }
  const QJsonObject list{{QStringLiteral("format"), kFormat},
                         {QStringLiteral("link"), link},
                         {QStringLiteral("rows"), rows}};
  return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

std::optional<QString> RestoreList(SongTableModel& model) {
  QFile file(RememberedListPath());
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  const QJsonObject list = document.object();
  if (list.value(QStringLiteral("format")).toInt() != kFormat) return std::nullopt;
  for (const QJsonValue& value : list.value(QStringLiteral("rows")).toArray()) {
    const QJsonObject stored = value.toObject();
    const QJsonArray texts = stored.value(QStringLiteral("texts")).toArray();
    const int row = model.AppendRow();
    for (int column = 0; column < kSongColumnCount && column < texts.size(); ++column) {
      const Text text = ToText(texts.at(column));
      if (column == kColumnStatus && PassingStatus(text)) continue;
      model.SetText(row, column, text);
    }
    if (model.GetText(row, kColumnStatus) == kStatusDone) model.SetProgress(row, 1.0);
    model.SetCheckState(row, stored.value(QStringLiteral("checked")).toBool() ? 1 : 0);
  }
  model.PublishRows();
  return list.value(QStringLiteral("link")).toString();
}

}  // namespace gedan
