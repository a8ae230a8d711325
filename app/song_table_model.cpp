/*
 * A table model of songs whose rows are kept in rows_ but reach views in batches. AppendRow only
 * grows the vector and starts a single-shot timer, and PublishRows later announces every row from
 * published_ onward in one insert. rowCount reports published_, and CellChanged drops change
 * signals for rows not yet published, so setters can fill a new row before any view sees it. Each
 * row keeps the raw Text of each column for callers and a separate display string, plus the
 * progress, speed, size, reason and check state that data() serves through its roles. Status words
 * are translated for display and coloured against the palette.
 */
#include "app/song_table_model.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>

#include "app/qt_text.h"
#include "download/download_task.h"
#include "text/encoding.h"

namespace gedan {
namespace {

// The position of each entry in kColumns is the column index.
struct ColumnLayout {
  const char* title;  // UTF-8
  int width;          // pixels
};

// The titles are only marked here; ColumnTitle translates them when called. The unmarked titles go
// through tr too but have no collected translation, so they show as written.
constexpr ColumnLayout kColumns[kSongColumnCount] = {
    {QT_TRANSLATE_NOOP("gedan::SongTableModel", "索引"), 50},
    // The name takes what the view has beyond the other columns; this is its share by default.
    {QT_TRANSLATE_NOOP("gedan::SongTableModel", "歌名 [点击全选]"), 350},
    // Read by few and long: narrow until someone widens them.
    {"hash", 60},
    {"album_id", 60},
    {"URL", 40},
    {QT_TRANSLATE_NOOP("gedan::SongTableModel", "已下载进度"), 120},
    {QT_TRANSLATE_NOOP("gedan::SongTableModel", "下载状态"), 80},
};

// The status words the download writes (data, in the core's text), with their translations.
struct StatusWord {
  const char* internal;  // as the core writes it
  const char* shown;     // UTF-8 source text of the translation
};
// A status is matched by exact comparison with the core's text. A status not listed here is shown
// as it came.
constexpr StatusWord kStatusWords[] = {
    {kStatusStarting, QT_TRANSLATE_NOOP("gedan::SongTableModel", "初始化")},
    {kStatusDownloading, QT_TRANSLATE_NOOP("gedan::SongTableModel", "下载中")},
    {kStatusDone, QT_TRANSLATE_NOOP("gedan::SongTableModel", "下载完成")},
    {kStatusFailed, QT_TRANSLATE_NOOP("gedan::SongTableModel", "出错任务")},
    {kStatusPresent, QT_TRANSLATE_NOOP("gedan::SongTableModel", "本地存在")},
    {kStatusStopped, QT_TRANSLATE_NOOP("gedan::SongTableModel", "已停止")},
};

// Each Text is built once on first use, not on every data() call during a repaint.
const Text& StatusDone() {
  static const Text text(kStatusDone);
  return text;
}
const Text& StatusFailed() {
  static const Text text(kStatusFailed);
  return text;
}
const Text& StatusPresent() {
  static const Text text(kStatusPresent);
  return text;
}
const Text& StatusStopped() {
  static const Text text(kStatusStopped);
  return text;
}

// A status colour that stays readable on the palette's base colour, light or dark.
QVariant StatusColour(const Text& status) {
  // A base lightness under 128 (of 255) counts as dark; for example, a base of (30,30,30) has
  // lightness 30 and gets the lighter colours.
  const QPalette palette = QGuiApplication::palette();
  const bool darkBase = palette.color(QPalette::Base).lightness() < 128;
  if (status == StatusDone()) return darkBase ? QColor(0x5f, 0xd0, 0x6f) : QColor(0x1a, 0x7f, 0x37);
  if (status == StatusFailed())
    return darkBase ? QColor(0xff, 0x7b, 0x72) : QColor(0xc0, 0x1c, 0x28);
  // Present is no failure and no work done: a calm blue, not the grey of a disabled text.
  if (status == StatusPresent())
    return darkBase ? QColor(0x79, 0xc0, 0xff) : QColor(0x0b, 0x5c, 0xad);
  // A stopped song is neither done nor failed: the palette's quiet grey.
  if (status == StatusStopped()) return palette.color(QPalette::Disabled, QPalette::Text);
  // For any other status the invalid variant leaves the view's normal text colour.
  return {};
}

}  // namespace

// The timer is single-shot, and AppendRow starts it only while it is idle, so a burst of appends
// is published at most once per kPublishIntervalMs.
SongTableModel::SongTableModel(QObject* parent) : QAbstractTableModel(parent) {
  publishTimer_.setSingleShot(true);
  publishTimer_.setInterval(kPublishIntervalMs);
  connect(&publishTimer_, &QTimer::timeout, this, &SongTableModel::PublishRows);
}

QString SongTableModel::ColumnTitle(int column) {
  if (column < 0 || column >= kSongColumnCount) return {};
  return tr(kColumns[column].title);
}

// Translation happens at call time. An unknown status is converted as it is.
QString SongTableModel::ShownStatus(const Text& status) {
  for (const StatusWord& word : kStatusWords)
    if (status == word.internal) return tr(word.shown);
  return ToQString(status);
}

// The translated words are measured, so the width fits the current language.
int SongTableModel::WidestStatus(const QFontMetrics& metrics) {
  int widest = 0;
  for (const StatusWord& word : kStatusWords)
    widest = std::max(widest, metrics.horizontalAdvance(tr(word.shown)));
  return widest;
}

int SongTableModel::ColumnWidth(int column) {
  if (column < 0 || column >= kSongColumnCount) return 0;
  return kColumns[column].width;
}

// Rows are checked against Count, not published_, so the setters also work on rows that are not
// yet published.
bool SongTableModel::HasCell(int row, int column) const {
  return row >= 0 && row < Count() && column >= 0 && column < kSongColumnCount;
}

// The timer is stopped first so a pending publish cannot insert rows that are gone. The early
// return on an empty model avoids a needless reset.
void SongTableModel::Clear() {
  publishTimer_.stop();
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  published_ = 0;
  endResetModel();
}

// The return value is the new row's index; with 3 rows present it returns 3.
int SongTableModel::AppendRow() {
  rows_.emplace_back();
  if (!publishTimer_.isActive()) publishTimer_.start();
  return Count() - 1;
}

// The stop also covers a direct call, so the pending timeout does not fire again. For example,
// with 2 rows published and 5 stored, rows 2 to 4 are inserted and published_ becomes 5.
void SongTableModel::PublishRows() {
  publishTimer_.stop();
  if (published_ == Count()) return;
  beginInsertRows(QModelIndex(), published_, Count() - 1);
  published_ = Count();
  endInsertRows();
}

// The status column also reports ForegroundRole, because its colour depends on the status text.
void SongTableModel::SetText(int row, int column, const Text& text) {
  if (!HasCell(row, column)) return;
  Row& cells = rows_[row];
  cells.texts[column] = text;
  // A name comes from a page: shown without the control characters it may carry (the text itself
  // is kept as it came, for the file name and the clipboard).
  cells.shown[column] =
      column == kColumnStatus ? ShownStatus(text) : WithoutControls(ToQString(text));
  if (column == kColumnStatus) {
    CellChanged(row, column, {Qt::DisplayRole, Qt::ForegroundRole});
  } else {
    CellChanged(row, column, {Qt::DisplayRole});
  }
}

// For example, 1.3 shows as 1.0 and 0.5 stays 0.5. NaN fails the >= test and becomes -1. An
// unchanged value sends no signal.
void SongTableModel::SetProgress(int row, double fraction) {
  if (!HasCell(row, kColumnProgress)) return;
  // NaN and negatives alike mean "no bar".
  const double shown = fraction >= 0 ? std::min(fraction, 1.0) : -1.0;
  if (rows_[row].progress == shown) return;
  rows_[row].progress = shown;
  CellChanged(row, kColumnProgress, {kProgressRole});
}

// Any negative value becomes -1, which data() reports as no value.
void SongTableModel::SetSpeed(int row, qint64 bytesPerSecond) {
  if (!HasCell(row, kColumnProgress)) return;
  const qint64 shown = std::max<qint64>(-1, bytesPerSecond);
  if (rows_[row].speed == shown) return;
  rows_[row].speed = shown;
  CellChanged(row, kColumnProgress, {kSpeedRole});
}

void SongTableModel::SetSize(int row, qint64 bytes) {
  if (!HasCell(row, kColumnProgress)) return;
  const qint64 shown = std::max<qint64>(-1, bytes);
  if (rows_[row].size == shown) return;
  rows_[row].size = shown;
  CellChanged(row, kColumnProgress, {kSizeRole});
}

// An unchanged reason sends no signal. Only the status cell's tooltip changes.
void SongTableModel::SetReason(int row, const QString& reason) {
  if (!HasCell(row, kColumnStatus) || rows_[row].reason == reason) return;
  rows_[row].reason = reason;
  CellChanged(row, kColumnStatus, {Qt::ToolTipRole});
}

QString SongTableModel::Reason(int row) const {
  return HasCell(row, kColumnStatus) ? rows_[row].reason : QString();
}

double SongTableModel::Progress(int row) const {
  return HasCell(row, kColumnProgress) ? rows_[row].progress : -1.0;
}

// Views have not been told about unpublished rows, so no signal is sent for them. Their later
// insert makes views read them fresh.
void SongTableModel::CellChanged(int row, int column, const QList<int>& roles) {
  if (!IsPublished(row)) return;
  const QModelIndex changed = index(row, column);
  emit dataChanged(changed, changed, roles);
}

Text SongTableModel::GetText(int row, int column) const {
  return HasCell(row, column) ? rows_[row].texts[column] : Text();
}

// Returns -1 for a row that does not exist, otherwise 1 for checked and 0 for unchecked.
int SongTableModel::CheckState(int row) const {
  if (!HasCell(row, 0)) return -1;
  return rows_[row].checked ? 1 : 0;
}

// Any nonzero state counts as checked.
void SongTableModel::SetCheckState(int row, int state) {
  if (!HasCell(row, 0)) return;
  const bool checked = state != 0;
  if (rows_[row].checked == checked) return;
  rows_[row].checked = checked;
  CellChanged(row, 0, {Qt::CheckStateRole});
}

// Returns published_, not Count, so rows appended since the last publish stay hidden.
int SongTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : published_;
}

int SongTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kSongColumnCount;
}

QVariant SongTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !HasCell(index.row(), index.column())) return {};
  const Row& cells = rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
      return cells.shown[index.column()];
    case Qt::CheckStateRole:
      if (index.column() != 0) return {};
      return cells.checked ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
      if (index.column() != kColumnStatus) return {};
      return StatusColour(cells.texts[kColumnStatus]);
    case Qt::ToolTipRole:
      if (index.column() != kColumnStatus || cells.reason.isEmpty()) return {};
      return cells.reason;
    case kProgressRole:
      if (index.column() != kColumnProgress || cells.progress < 0) return {};
      return cells.progress;
    case kSpeedRole:
      if (index.column() != kColumnProgress || cells.speed < 0) return {};
      return cells.speed;
    case kSizeRole:
      if (index.column() != kColumnProgress || cells.size < 0) return {};
      return cells.size;
    default:
      return {};
  }
}

// Only the check box in column 0 can be set; any other call returns false. CheckToggled is emitted
// on every accepted call, even when the state did not change.
bool SongTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0) return false;
  const int state = value.value<Qt::CheckState>() == Qt::Checked ? 1 : 0;
  SetCheckState(index.row(), state);
  emit CheckToggled(index.row(), state);
  return true;
}

// Only column 0 is user-checkable, and no cell is editable.
Qt::ItemFlags SongTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

// Only horizontal headers have titles; vertical headers get nothing.
QVariant SongTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return ColumnTitle(section);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

}  // namespace gedan
