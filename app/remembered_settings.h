#pragma once

// What the desktop program remembers between runs, in the user's configuration (QSettings,
// organisation and application "gedan"): the download directory and mode, the window's geometry,
// the last share link, the proxy and trusted certificates, the lowest transfer speed, the
// connections per song, the song table's column widths, and on/off options of the download
// library.
//
//   RememberedSettings settings;
//   settings.SetLibraryOption("lrc", true);          // also offered in the row menu's options
//   if (settings.LibraryOption("tags")) WriteTags(...);
//
// Each getter gives its fallback while nothing is stored. Writes go to the store at once.

#include <QByteArray>
#include <QList>
#include <QSettings>
#include <QString>
#include <optional>

namespace gedan {

class RememberedSettings {
 public:
  // An option the window offers as a menu toggle.
  struct LibraryOptionInfo {
    const char* key;    // stored as "library/<key>"
    const char* label;  // menu text, translated in the context "gedan::RememberedSettings"
    bool fallback;
  };
  static const QList<LibraryOptionInfo>& KnownLibraryOptions();

  RememberedSettings();

  std::optional<QString> Directory() const;
  void SetDirectory(const QString& directory);
  std::optional<bool> ExternalMode() const;
  void SetExternalMode(bool external);
  std::optional<QString> LastLink() const;
  void SetLastLink(const QString& link);
  // Songs downloaded at once, 1 to kMaxWorkers; 1 while none is stored.
  static constexpr int kMaxWorkers = 8;
  int Workers() const;
  void SetWorkers(int workers);
  // QWidget::saveGeometry() form; empty while none is stored.
  QByteArray WindowGeometry() const;
  void SetWindowGeometry(const QByteArray& geometry);
  // The song table's column widths as the user left them; empty while none are stored.
  QList<int> ColumnWidths() const;
  void SetColumnWidths(const QList<int>& widths);

  // The network settings (app/network_menu.h): the proxy as the user typed it and a file of
  // trusted certificate authorities; empty while none is stored.
  QString Proxy() const;
  void SetProxy(const QString& proxy);
  QString CaFile() const;
  void SetCaFile(const QString& file);
  // The lowest pace of a song's transfer in bytes per second, 0 for none (DownloadSettings::
  // LowestSpeed); the engine's default while none is stored.
  int LowestSpeed() const;
  void SetLowestSpeed(int bytesPerSecond);
  // Connections that share one song's transfer, 1 to kMaxConnections; the engine's 3 while none
  // is stored.
  static constexpr int kMaxConnections = 16;
  int Connections() const;
  void SetConnections(int connections);

  // A known option falls back to its listed default, any other key to `fallback`.
  bool LibraryOption(const QString& key, bool fallback = false) const;
  void SetLibraryOption(const QString& key, bool on);

 private:
  std::optional<QString> OptionalText(const char* key) const;

  mutable QSettings store_;
};

}  // namespace gedan
