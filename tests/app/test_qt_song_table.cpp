// The window's song table beyond the SongTable contract (test_qt_song_table_contract): its model,
// calls from other threads, and the end of the window.

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cmath>
#include <thread>

#include "app/progress_delegate.h"
#include "app/qt_song_table.h"
#include "app/song_table_model.h"
#include "text/encoding.h"

using namespace gedan;

class QtSongTableTest : public QObject {
  Q_OBJECT

 private:
  // Lets the GUI thread serve queued calls until `done` is set (or 10 s have passed).
  static void ServeUntil(const std::atomic<bool>& done) {
    QDeadlineTimer limit(10000);
    while (!done && !limit.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
  }

 private slots:
  void modelShowsTextsChecksAndTitles() {
    SongTableModel model;
    QtSongTable table(&model);
    const int row = table.InsertItem();
    table.SetItemText(row, kColumnName, "\xC4\xE3\xBA\xC3");
    table.SetCheckState(row, 1);
    model.PublishRows();

    QCOMPARE(model.columnCount(), 7);
    QCOMPARE(model.data(model.index(row, kColumnName), Qt::DisplayRole).toString(),
             QString::fromUtf8("你好"));
    // A name from a page shows no control character; the text itself stays as it came.
    table.SetItemText(row, kColumnAlbumId,
                      "a\x1B]2;t\x07"
                      "b");
    model.PublishRows();
    QCOMPARE(model.data(model.index(row, kColumnAlbumId), Qt::DisplayRole).toString(),
             QStringLiteral("a ]2;t b"));
    QCOMPARE(table.GetItemText(row, kColumnAlbumId), Text("a\x1B]2;t\x07"
                                                          "b"));
    QCOMPARE(model.data(model.index(row, 0), Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::Checked);
    QVERIFY(!model.data(model.index(row, 1), Qt::CheckStateRole).isValid());
    QVERIFY(model.flags(model.index(row, 0)).testFlag(Qt::ItemIsUserCheckable));
    QVERIFY(!model.flags(model.index(row, 1)).testFlag(Qt::ItemIsUserCheckable));
    QVERIFY(!model.flags(model.index(row, 1)).testFlag(Qt::ItemIsEditable));

    const QStringList titles = {"索引", "歌名 [点击全选]", "hash",    "album_id",
                                "URL",  "已下载进度",      "下载状态"};
    const QList<int> widths = {50, 350, 60, 60, 40, 120, 80};
    for (int column = 0; column < 7; ++column) {
      QCOMPARE(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
               titles[column]);
      QCOMPARE(SongTableModel::ColumnWidth(column), widths[column]);
    }

    // The user's click on a box goes through setData and is announced.
    QSignalSpy toggled(&model, &SongTableModel::CheckToggled);
    QVERIFY(model.setData(model.index(row, 0), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(table.GetCheckState(row), 0);
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled[0][0].toInt(), row);
    QCOMPARE(toggled[0][1].toInt(), 0);
  }

  void appendedRowsReachTheViewInBatches() {
    SongTableModel model;
    QtSongTable table(&model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 50; ++i) table.SetItemText(table.InsertItem(), 0, "r");
    // Counted at once for the core, shown to the view a moment later in one step.
    QCOMPARE(table.GetItemCount(), 50);
    QCOMPARE(model.rowCount(), 0);
    QTRY_COMPARE(model.rowCount(), 50);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model.data(model.index(49, 0), Qt::DisplayRole).toString(), QStringLiteral("r"));

    // Published rows report their changes at once.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    table.SetItemText(3, kColumnStatus, "done");
    QCOMPARE(changed.count(), 1);

    table.DeleteAllItems();
    table.InsertItem();
    QCOMPARE(model.rowCount(), 0);
    QTRY_COMPARE(model.rowCount(), 1);
  }

  void callsFromAnotherThreadRunOnTheGuiThread() {
    SongTableModel model;
    QtSongTable table(&model);
    QThread* changedOn = nullptr;
    connect(
        &model, &QAbstractItemModel::dataChanged, this,
        [&] { changedOn = QThread::currentThread(); }, Qt::DirectConnection);
    model.PublishRows();

    std::atomic<bool> done = false;
    int row = -1;
    Text read;
    int checked = -1;
    std::thread engine([&] {
      row = table.InsertItem();
      table.SetItemText(row, kColumnProgress, "33% + 2.50KB");
      read = table.GetItemText(row, kColumnProgress);
      table.SetCheckState(row, 1);
      checked = table.GetCheckState(row);
      done = true;
    });
    ServeUntil(done);
    engine.join();

    QCOMPARE(row, 0);
    QCOMPARE(read, Text("33% + 2.50KB"));
    QCOMPARE(checked, 1);
    model.PublishRows();
    table.SetItemText(0, kColumnStatus, "x");
    QCOMPARE(changedOn, QThread::currentThread());
  }

  void detachingReleasesWaitingCallersAndEndsTheTable() {
    SongTableModel model;
    QtSongTable table(&model);
    table.InsertItem();

    // A write from another thread is queued without waiting; a read waits for the GUI thread,
    // which never serves it: detaching lets the reader go and drops the queued write.
    std::atomic<bool> wrote = false;
    std::atomic<bool> returned = false;
    Text read = "unread";
    std::thread engine([&] {
      table.SetItemText(0, kColumnStatus, "late");
      wrote = true;
      read = table.GetItemText(0, kColumnStatus);
      returned = true;
    });
    QTest::qSleep(50);
    QVERIFY(wrote);
    QVERIFY(!returned);
    table.Detach();
    engine.join();
    QCOMPARE(read, Text());
    QCOMPARE(model.GetText(0, kColumnStatus), Text());

    // From now on the table reads as empty and takes nothing, from any thread.
    int inserted = 0;
    int count = -1;
    int checked = 0;
    std::thread later([&] {
      inserted = table.InsertItem();
      count = table.GetItemCount();
      checked = table.GetCheckState(0);
      table.SetItemText(0, 0, "x");
    });
    later.join();
    QCOMPARE(inserted, -1);
    QCOMPARE(count, 0);
    QCOMPARE(checked, -1);
    QCOMPARE(table.InsertItem(), -1);
    QCOMPARE(table.GetItemText(0, 0), Text());
    QCOMPARE(model.Count(), 1);
  }
};

// The progress column: the fraction a download reports, repainted one cell at a time, drawn as a
// bar; and the colours of the final status words.
class ProgressColumnTest : public QObject {
  Q_OBJECT

 private slots:
  void progressChangesRepaintOnlyItsCell() {
    SongTableModel model;
    QtSongTable table(&model);
    for (int k = 0; k < 3; ++k) table.InsertItem();
    model.PublishRows();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    QCOMPARE(model.Progress(1), -1.0);
    QVERIFY(!model.index(1, kColumnProgress).data(SongTableModel::kProgressRole).isValid());
    table.SetProgress(1, 0.25);  // through the table, as a download thread would
    QCOMPARE(changed.size(), 1);
    const QModelIndex cell = model.index(1, kColumnProgress);
    QCOMPARE(changed[0][0].toModelIndex(), cell);
    QCOMPARE(changed[0][1].toModelIndex(), cell);
    QCOMPARE(changed[0][2].value<QList<int>>(), QList<int>{SongTableModel::kProgressRole});
    QCOMPARE(cell.data(SongTableModel::kProgressRole).toDouble(), 0.25);
    // Other cells of the row carry no fraction.
    QVERIFY(!model.index(1, kColumnStatus).data(SongTableModel::kProgressRole).isValid());

    model.SetProgress(1, 0.25);  // unchanged: no repaint
    QCOMPARE(changed.size(), 1);
    model.SetProgress(1, 7.0);  // clamped
    QCOMPARE(model.Progress(1), 1.0);
    model.SetProgress(1, -1);  // size unknown: no bar
    QVERIFY(!cell.data(SongTableModel::kProgressRole).isValid());
    QCOMPARE(changed.size(), 3);
    model.SetProgress(9, 0.5);  // missing row
    model.SetProgress(2, std::nan(""));
    QCOMPARE(model.Progress(2), -1.0);
    QCOMPARE(changed.size(), 3);

    model.SetProgress(0, 0.5);
    model.Clear();
    QCOMPARE(model.Progress(0), -1.0);
  }

  // The filled part of the bar, in pixels of the highlight colour along its top inner line.
  void barFillFollowsTheFraction() {
    SongTableModel model;
    const int row = model.AppendRow();
    model.PublishRows();
    model.SetText(row, kColumnProgress, "33% + 2.50KB");
    ProgressDelegate delegate;
    QPalette colours = QApplication::palette();
    colours.setColor(QPalette::Highlight, QColor(0, 0, 255));
    colours.setColor(QPalette::Base, QColor(255, 255, 255));
    const QRect cell(0, 0, 120, 22);
    const QRect inside = ProgressDelegate::BarRect(cell).adjusted(1, 1, -1, -1);

    for (double fraction : {0.0, 0.1, 0.33, 0.5, 0.9, 1.0}) {
      model.SetProgress(row, fraction);
      QImage image(cell.size(), QImage::Format_RGB32);
      image.fill(Qt::white);
      QPainter painter(&image);
      QStyleOptionViewItem option;
      option.rect = cell;
      option.palette = colours;
      option.state = QStyle::State_Enabled;
      delegate.paint(&painter, option, model.index(row, kColumnProgress));
      painter.end();
      int filled = 0;
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, inside.top()) == QColor(0, 0, 255)) ++filled;
      }
      const int expected = qRound(fraction * inside.width());
      QVERIFY2(qAbs(filled - expected) <= 1,
               qPrintable(QStringLiteral("fraction %1: %2 of %3 px filled, %4 expected")
                              .arg(fraction)
                              .arg(filled)
                              .arg(inside.width())
                              .arg(expected)));
    }
  }

  void finalStatusWordsAreColoured() {
    SongTableModel model;
    const int row = model.AppendRow();
    model.PublishRows();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex status = model.index(row, kColumnStatus);
    auto colourOf = [&](const char* word) {
      model.SetText(row, kColumnStatus, Utf8ToAnsi(word));
      return status.data(Qt::ForegroundRole);
    };
    const QVariant done = colourOf("下载完成");
    const QVariant failed = colourOf("出错任务");
    const QVariant present = colourOf("本地存在");
    QVERIFY(done.isValid() && failed.isValid() && present.isValid());
    const QColor green = done.value<QColor>();
    const QColor red = failed.value<QColor>();
    QVERIFY(green.green() > green.red() && green.green() > green.blue());
    QVERIFY(red.red() > red.green() && red.red() > red.blue());
    // Present is no failure and nothing disabled: a colour of its own, not the disabled grey.
    const QColor blue = present.value<QColor>();
    QVERIFY(blue.blue() > blue.red() && blue.blue() > blue.green());
    QVERIFY(blue != QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text));
    // Words on the way, and other columns, keep the view's colour.
    QVERIFY(!colourOf("下载中").isValid());
    QVERIFY(!model.index(row, kColumnName).data(Qt::ForegroundRole).isValid());
    // A status change repaints its colour too.
    QVERIFY(changed.last()[2].value<QList<int>>().contains(Qt::ForegroundRole));
  }
};

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QtSongTableTest table;
  ProgressColumnTest progress;
  return QTest::qExec(&table, argc, argv) | QTest::qExec(&progress, argc, argv);
}
#include "test_qt_song_table.moc"
