/*
 * Reads and writes the program's remembered choices through one per-user QSettings store, each
 * under a fixed "group/name" key. Text getters return nullopt or an empty string while a key is
 * absent, so a caller can tell "never set" apart from a stored empty value. Numeric values are
 * clamped both when written and when read, so a hand-edited or damaged entry still comes back in
 * range. Library options are booleans under "library/<key>", whose defaults come from the
 * KnownLibraryOptions table when the key is listed there.
 */
#include "app/remembered_settings.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

#include "download/download_task.h"
#include "engine/download_engine.h"

namespace gedan {
namespace {

// These strings are the names in the user's configuration; renaming one makes the program forget
// what was stored under the old name.
constexpr const char* kDirectory = "window/directory";
constexpr const char* kProxy = "network/proxy";
constexpr const char* kCaFile = "network/cacert";
constexpr const char* kExternalMode = "window/externalMode";
constexpr const char* kLastLink = "window/lastLink";
constexpr const char* kGeometry = "window/geometry";
constexpr const char* kColumnWidths = "window/columnWidths";
constexpr const char* kWorkers = "download/workers";
constexpr const char* kLowestSpeed = "download/lowestSpeed";
constexpr const char* kConnections = "download/connections";

// LibraryKey("lrc") gives "library/lrc", keeping the toggles in their own group apart from the
// fixed keys above.
QString LibraryKey(const QString& key) {
  return QStringLiteral("library/") + key;
}

}  // namespace

// Built once on first call and returned by reference. The labels are only marked for translation,
// so whoever shows them must translate them in this context.
const QList<RememberedSettings::LibraryOptionInfo>& RememberedSettings::KnownLibraryOptions() {
  static const QList<LibraryOptionInfo> options = {
      {"tags", QT_TRANSLATE_NOOP("gedan::RememberedSettings", "写入歌曲标签"), true},
      {"cover", QT_TRANSLATE_NOOP("gedan::RememberedSettings", "标签中写入封面"), true},
      {"lrc", QT_TRANSLATE_NOOP("gedan::RememberedSettings", "保存歌词 (.lrc)"), false},
      {"id3v23", QT_TRANSLATE_NOOP("gedan::RememberedSettings", "ID3v2.3 标签 (兼容旧播放器)"),
       false},
      {"folder", QT_TRANSLATE_NOOP("gedan::RememberedSettings", "每个歌单一个文件夹"), false},
      {"m3u", QT_TRANSLATE_NOOP("gedan::RememberedSettings", "写入歌单文件 (.m3u8)"), false},
  };
  return options;
}

// NativeFormat with UserScope gives one store per user, such as the registry on Windows or an ini
// file on Unix.
RememberedSettings::RememberedSettings()
    : store_(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("gedan"),
             QStringLiteral("gedan")) {}

// An absent key gives an invalid QVariant and so nullopt, while a stored empty string is valid and
// comes back as an engaged empty QString.
std::optional<QString> RememberedSettings::OptionalText(const char* key) const {
  const QVariant value = store_.value(QString::fromLatin1(key));
  if (!value.isValid()) return std::nullopt;
  return value.toString();
}

std::optional<QString> RememberedSettings::Directory() const {
  return OptionalText(kDirectory);
}
void RememberedSettings::SetDirectory(const QString& directory) {
  store_.setValue(QString::fromLatin1(kDirectory), directory);
}

// Absent means nullopt, so on a first run the caller picks its own mode instead of getting false.
std::optional<bool> RememberedSettings::ExternalMode() const {
  const QVariant value = store_.value(QString::fromLatin1(kExternalMode));
  if (!value.isValid()) return std::nullopt;
  return value.toBool();
}
void RememberedSettings::SetExternalMode(bool external) {
  store_.setValue(QString::fromLatin1(kExternalMode), external);
}

// Text that is no number fails toInt and falls back to 1; a stored 20 reads as 8 and a stored 0 as
// 1.
int RememberedSettings::Workers() const {
  bool ok = false;
  const int workers = store_.value(QString::fromLatin1(kWorkers), 1).toInt(&ok);
  return ok ? std::clamp(workers, 1, kMaxWorkers) : 1;
}
// Clamping here keeps the store itself in range: SetWorkers(12) stores 8.
void RememberedSettings::SetWorkers(int workers) {
  store_.setValue(QString::fromLatin1(kWorkers), std::clamp(workers, 1, kMaxWorkers));
}

std::optional<QString> RememberedSettings::LastLink() const {
  return OptionalText(kLastLink);
}
void RememberedSettings::SetLastLink(const QString& link) {
  store_.setValue(QString::fromLatin1(kLastLink), link);
}

QString RememberedSettings::Proxy() const {
  return OptionalText(kProxy).value_or(QString());
}
void RememberedSettings::SetProxy(const QString& proxy) {
  store_.setValue(QString::fromLatin1(kProxy), proxy);
}

QString RememberedSettings::CaFile() const {
  return OptionalText(kCaFile).value_or(QString());
}
void RememberedSettings::SetCaFile(const QString& file) {
  store_.setValue(QString::fromLatin1(kCaFile), file);
}

int RememberedSettings::LowestSpeed() const {
  bool ok = false;
  const int speed = store_.value(QString::fromLatin1(kLowestSpeed), kDefaultLowestSpeed).toInt(&ok);
  // A hand-edited value that is no number falls back; a negative one is read as off.
  return ok ? std::max(0, speed) : kDefaultLowestSpeed;
}
void RememberedSettings::SetLowestSpeed(int bytesPerSecond) {
  store_.setValue(QString::fromLatin1(kLowestSpeed), std::max(0, bytesPerSecond));
}

// The fallback comes from a default-built SessionOptions at compile time, so it follows the
// engine's default without repeating the number; a stored 40 reads as 16 and "abc" as that
// default.
int RememberedSettings::Connections() const {
  constexpr int kFallback = SessionOptions{}.connections;
  bool ok = false;
  const int connections = store_.value(QString::fromLatin1(kConnections), kFallback).toInt(&ok);
  return ok ? std::clamp(connections, 1, kMaxConnections) : kFallback;
}
void RememberedSettings::SetConnections(int connections) {
  store_.setValue(QString::fromLatin1(kConnections), std::clamp(connections, 1, kMaxConnections));
}

// An absent key converts to an empty QByteArray.
QByteArray RememberedSettings::WindowGeometry() const {
  return store_.value(QString::fromLatin1(kGeometry)).toByteArray();
}
void RememberedSettings::SetWindowGeometry(const QByteArray& geometry) {
  store_.setValue(QString::fromLatin1(kGeometry), geometry);
}

// One part that is not an integer discards the whole list, so the view keeps its defaults rather
// than a partial one. "50,,60" gives [50,60] because empty parts are skipped, but "50,x" gives an
// empty list. The length is not checked here.
QList<int> RememberedSettings::ColumnWidths() const {
  QList<int> widths;
  // Stored as "50,350,60,..." so that the configuration file stays readable and editable.
  const QString stored = store_.value(QString::fromLatin1(kColumnWidths)).toString();
  for (const QString& part : stored.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int width = part.trimmed().toInt(&ok);
    if (!ok) return {};
    widths << width;
  }
  return widths;
}
// An empty list stores an empty string, which reads back as an empty list.
void RememberedSettings::SetColumnWidths(const QList<int>& widths) {
  QStringList parts;
  for (int width : widths) parts << QString::number(width);
  store_.setValue(QString::fromLatin1(kColumnWidths), parts.join(QLatin1Char(',')));
}

// A listed key's table default replaces the caller's fallback, so LibraryOption("tags", false)
// still gives true while nothing is stored. A stored value overrides both.
bool RememberedSettings::LibraryOption(const QString& key, bool fallback) const {
  for (const LibraryOptionInfo& known : KnownLibraryOptions()) {
    if (key == QLatin1String(known.key)) fallback = known.fallback;
  }
  return store_.value(LibraryKey(key), fallback).toBool();
}
void RememberedSettings::SetLibraryOption(const QString& key, bool on) {
  store_.setValue(LibraryKey(key), on);
}

}  // namespace gedan
