#pragma once

// Every download option of the window in one dialog (设置…): where songs go, how they are fetched,
// what is written beside them and how the program reaches the network. The values it shows are
// read when it opens; OK hands them back, Cancel leaves everything as it was. A value that cannot
// work (a proxy that does not parse, a certificate file that is not there) is said beside its
// field while it is typed, and OK waits until it is put right.
//
//   auto* dialog = new SettingsDialog(SettingsDialog::Read(settings, folder, workers), this);
//   connect(dialog, &QDialog::accepted, [dialog] { SettingsDialog::Remember(dialog->values(),
//   settings); }); dialog->open();

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace gedan {

class RememberedSettings;

struct SettingsValues {
  QString directory;  // as typed in the window's folder box
  int workers = 1;    // songs at once (同时下载)
  int connections = 3;
  bool tags = true;
  bool id3v23 = false;
  bool cover = true;
  bool lyrics = false;
  bool m3u = false;
  bool playlistFolder = false;
  int lowestSpeed = 0;  // bytes per second, 0: no limit
  QString proxy;        // as app/network_menu.h reads it
  QString caFile;
};

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  SettingsDialog(const SettingsValues& values, QWidget* parent = nullptr);

  // The remembered values, with the folder and the songs at once from the window's controls.
  static SettingsValues Read(const RememberedSettings& settings, const QString& directory,
                             int workers);
  // Stores `values` and puts the network part in effect at once.
  static void Remember(const SettingsValues& values, RememberedSettings& settings);
  // What is wrong with a proxy or a certificate file as typed; empty when it can be used.
  static QString ProxyProblemText(const QString& proxy);
  static QString CaFileProblemText(const QString& file);

  SettingsValues values() const;
  // Whether every field holds a value that can be used (OK is enabled).
  bool valid() const;
  // Closes with OK only while every value can be used (also for Enter).
  void accept() override;

 private:
  QWidget* CreateFolderGroup(const SettingsValues& values);
  QWidget* CreateDownloadGroup(const SettingsValues& values);
  QWidget* CreateFilesGroup(const SettingsValues& values);
  QWidget* CreateNetworkGroup(const SettingsValues& values);
  void BrowseFolder();
  void BrowseCaFile();
  void Check();

  QLineEdit* directory_ = nullptr;
  QSpinBox* workers_ = nullptr;
  QSpinBox* connections_ = nullptr;
  QSpinBox* lowestSpeed_ = nullptr;
  QCheckBox* tags_ = nullptr;
  QComboBox* id3Version_ = nullptr;
  QCheckBox* cover_ = nullptr;
  QCheckBox* lyrics_ = nullptr;
  QCheckBox* m3u_ = nullptr;
  QCheckBox* playlistFolder_ = nullptr;
  QLineEdit* proxy_ = nullptr;
  QLabel* proxyProblem_ = nullptr;
  QLineEdit* caFile_ = nullptr;
  QLabel* caFileProblem_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace gedan
