#pragma once

// The rows of the song table as a Qt model: seven text columns, a check box on column 0 of every
// row, the column titles. GUI thread only; other threads go through QtSongTable.
//
// Texts are kept as the core's internal text (returned unchanged by GetText()) and, converted once
// when written, as the QString the view paints, so painting converts nothing.
//
// Column 5 may also carry a progress fraction (0 to 1), the transfer's pace and the song's size,
// from which the view draws a bar with a readable text in place of the core's; column 6's status
// words are coloured (done, failed, already there).
//
// Appended rows count at once for the table operations (Count(), GetText(), ...), but reach the
// view in batches, at most every kPublishIntervalMs: a fill that lets events through after each
// row then repaints the view a few dozen times a second instead of once per row.

#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QString>
#include <QTimer>
#include <array>
#include <vector>

#include "catalogue/song_table.h"
#include "text/value.h"

namespace gedan {

class SongTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kPublishIntervalMs = 40;
  // data() of column 5: the progress fraction as a double, or nothing when no bar is shown.
  static constexpr int kProgressRole = Qt::UserRole + 1;
  // data() of column 5 beside the fraction: the transfer's pace in bytes per second while the song
  // is transferred, and the song's size in bytes once known; nothing otherwise.
  static constexpr int kSpeedRole = Qt::UserRole + 2;
  static constexpr int kSizeRole = Qt::UserRole + 3;

  explicit SongTableModel(QObject* parent = nullptr);

  static QString ColumnTitle(int column);
  static int ColumnWidth(int column);

  void Clear();
  // Appends an unchecked row of empty cells; returns its index.
  int AppendRow();
  // Missing rows and columns are ignored (Set) or read as empty / -1 (Get).
  void SetText(int row, int column, const Text& text);
  Text GetText(int row, int column) const;
  int Count() const { return static_cast<int>(rows_.size()); }
  int CheckState(int row) const;
  void SetCheckState(int row, int state);
  // 0 to 1 (clamped) shows a bar in column 5; a negative fraction (size unknown) removes it.
  // Repaints that one cell only, and only when the bar changes.
  void SetProgress(int row, double fraction);
  // The row's fraction, or -1 when it shows no bar or the row is missing.
  double Progress(int row) const;
  // The pace of the row's transfer; negative once it no longer runs. Repaints as SetProgress.
  void SetSpeed(int row, qint64 bytesPerSecond);
  // The song's size; negative while not known.
  void SetSize(int row, qint64 bytes);
  // Why the row's song failed, or what troubles it while it runs: the status cell's tooltip and a
  // line of the row menu. Empty: nothing to say.
  void SetReason(int row, const QString& reason);
  QString Reason(int row) const;
  // The status words as the user reads them: the core writes them in Chinese, the view shows them
  // in the language of the window.
  static QString ShownStatus(const Text& status);
  // The width of the widest status word as shown, in `metrics`.
  static int WidestStatus(const QFontMetrics& metrics);
  // Shows the view every row appended so far now rather than at the next batch.
  void PublishRows();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 signals:
  // The user toggled a row's box (not raised for SetCheckState). Nothing handles it yet.
  void CheckToggled(int row, int state);

 private:
  struct Row {
    std::array<Text, kSongColumnCount> texts;
    std::array<QString, kSongColumnCount> shown;
    bool checked = false;
    double progress = -1;
    qint64 speed = -1;
    qint64 size = -1;
    QString reason;
  };
  bool HasCell(int row, int column) const;
  bool IsPublished(int row) const { return row < published_; }
  void CellChanged(int row, int column, const QList<int>& roles);

  std::vector<Row> rows_;
  int published_ = 0;  // rows the view knows of: the first published_ of rows_
  QTimer publishTimer_;
};

}  // namespace gedan
