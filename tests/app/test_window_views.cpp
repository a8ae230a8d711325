// What the window shows of its songs beyond their rows: the progress column as a person reads it,
// the playlist's title and song count above the table, and the columns' widths, which the user
// sets and the window keeps.

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "app/main_window.h"
#include "app/progress_delegate.h"
#include "app/qt_window_side.h"
#include "app/remembered_list.h"
#include "app/remembered_settings.h"
#include "app/song_list_view.h"
#include "app/song_table_model.h"
#include "support/loopback_server.h"
#include "support/share_page.h"
#include "window_test_home.h"

namespace gedan {
namespace {

constexpr qint64 kMiB = 1024 * 1024;

QLabel* TitleOf(const MainWindow& window) {
  return window.findChild<QLabel*>(QStringLiteral("playlistTitle"));
}

QHeaderView* HeaderOf(const MainWindow& window) {
  return window.findChild<QTableView*>(QString::fromUtf8("超级列表框1"))->horizontalHeader();
}

// A share page titled `title` with `count` songs.
std::string TitledPage(const std::string& title, int count) {
  std::string songs = "[";
  for (int k = 0; k < count; ++k) {
    if (k > 0) songs += ",";
    songs +=
        R"({"hash":"H)" + std::to_string(k) + R"(","song_name":"歌 )" + std::to_string(k) + R"("})";
  }
  return testing::SharePage(songs + "]", "<meta charset=\"utf-8\">", title);
}

}  // namespace
}  // namespace gedan

using namespace gedan;

class WindowViewsTest : public QObject {
  Q_OBJECT

 private:
  gedan::testing::WindowTestHome home_;

 private slots:
  void initTestCase() { QVERIFY(home_.SetUp()); }
  void init() { home_.Forget(); }
  void cleanupTestCase() { home_.TearDown(); }

  void barTextReadsAtAGlance() {
    struct Case {
      double fraction;
      qint64 speed;  // -1: the song is not transferred
      qint64 size;   // -1: not known
      const char* shown;
    };
    const Case cases[] = {
        {0.73, 1258291, 5 * kMiB, "73 % · 1.2 MB/s"},
        {0.29, -1, -1, "29 %"},  // 0.29 * 100 is a hair below 29 in binary
        {0.0, 0, -1, "0 % · 0 B/s"},
        {0.999999, 900, 1000, "99 % · 900 B/s"},  // a few bytes short is not complete
        {1.0, -1, 3565158, "3.4 MB"},             // done: its size, no pace
        {1.0, 5000, 3565158, "3.4 MB"},
        {1.0, -1, -1, "100 %"},
        {1.7, -1, 2048, "2.0 KB"},
        {-0.5, 10, -1, "0 % · 10 B/s"},
    };
    for (const Case& c : cases)
      QCOMPARE(ProgressDelegate::BarText(c.fraction, c.speed, c.size), QString::fromUtf8(c.shown));

    const QList<QPair<qint64, QString>> sizes = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1048575, "1.0 MB"},
        {5 * 1024 * kMiB, "5.0 GB"},
        {-3, "0 B"},
    };
    for (const auto& [bytes, shown] : sizes) QCOMPARE(ProgressDelegate::SizeText(bytes), shown);
  }

  // The model keeps the core's text; the cell reads from the figures while there is a bar, and
  // stops showing a pace once the song no longer runs.
  void cellReadsFromTheFiguresNotTheCoresText() {
    SongTableModel model;
    const int row = model.AppendRow();
    model.PublishRows();
    const QModelIndex cell = model.index(row, kColumnProgress);
    model.SetText(row, kColumnProgress, "100% + 93.42KB");
    QCOMPARE(ProgressDelegate::CellText(cell), QString("100% + 93.42KB"));

    model.SetProgress(row, 0.5);
    model.SetSpeed(row, 2 * kMiB);
    model.SetSize(row, 8 * kMiB);
    QCOMPARE(ProgressDelegate::CellText(cell), QString::fromUtf8("50 % · 2.0 MB/s"));
    QCOMPARE(model.GetText(row, kColumnProgress), Text("100% + 93.42KB"));

    model.SetSpeed(row, -1);
    QVERIFY(!cell.data(SongTableModel::kSpeedRole).isValid());
    QCOMPARE(ProgressDelegate::CellText(cell), QString("50 %"));
    model.SetProgress(row, 1.0);
    QCOMPARE(ProgressDelegate::CellText(cell), QString("8.0 MB"));

    // Only the progress column carries the figures, and only a change repaints.
    QVERIFY(!model.index(row, kColumnStatus).data(SongTableModel::kSizeRole).isValid());
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.SetSize(row, 8 * kMiB);
    model.SetSpeed(row, -7);
    QCOMPARE(changes.size(), 0);
  }

  void titleNamesThePlaylistAndItsCountAcrossARestart() {
    testing::LoopbackServer server;
    server.Serve("/share", {.body = TitledPage("夜跑歌单", 3)});
    {
      MainWindow window;
      QVERIFY(TitleOf(window)->text().isEmpty());
      window.findChild<QLineEdit*>(QString::fromUtf8("编辑框1"))
          ->setText(QString::fromStdString(server.Url("/share")));
      window.FetchButtonClicked();
      QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
      QCOMPARE(TitleOf(window)->text(), QString::fromUtf8("歌单：夜跑歌单 · 3 首"));
      window.close();
    }
    MainWindow restarted;
    QCOMPARE(TitleOf(restarted)->text(), QString::fromUtf8("歌单：夜跑歌单 · 3 首"));

    // A name too long for the line gives way; the count and the tooltip stay whole.
    const std::string longName(300, 'x');
    server.Serve("/share", {.body = TitledPage(longName, 2)});
    restarted.FetchButtonClicked();
    QTRY_VERIFY_WITH_TIMEOUT(!restarted.busy(), 20000);
    QLabel* title = TitleOf(restarted);
    QVERIFY2(title->text().endsWith(QString::fromUtf8(" · 2 首")), qPrintable(title->text()));
    QVERIFY(title->text().contains(QString::fromUtf8("…")));
    QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= title->width());
    QVERIFY(title->toolTip().contains(QString::fromStdString(longName)));
  }

  void columnsAreNarrowResizableAndKept() {
    {
      MainWindow window;
      QHeaderView* header = HeaderOf(window);
      for (int column : {kColumnHash, kColumnAlbumId, kColumnUrl}) {
        QVERIFY2(header->sectionSize(column) <= 60, qPrintable(QString::number(column)));
        QCOMPARE(header->sectionResizeMode(column), QHeaderView::Interactive);
      }
      // The name takes what the others leave, so the row fills the table at any size.
      QCOMPARE(header->sectionResizeMode(kColumnName), QHeaderView::Stretch);
      window.ShowCentred();
      int total = 0;
      for (int column = 0; column < kSongColumnCount; ++column)
        total += header->sectionSize(column);
      QCOMPARE(total, header->viewport()->width());

      header->resizeSection(kColumnHash, 150);
      header->resizeSection(kColumnUrl, 90);
      window.close();
    }
    {
      MainWindow restarted;
      QCOMPARE(HeaderOf(restarted)->sectionSize(kColumnHash), 150);
      QCOMPARE(HeaderOf(restarted)->sectionSize(kColumnUrl), 90);
    }
    // What a hand edit left is taken within bounds, or not at all.
    struct Stored {
      const char* value;
      int hash;
    };
    const Stored stored[] = {
        {"50,350,5,60,40,120,80", SongListView::kNarrowestColumn},
        {"50,350,99999,60,40,120,80", SongListView::kWidestColumn},
        {"50,350,abc,60,40,120,80", SongTableModel::ColumnWidth(kColumnHash)},
        {"50,350,70", SongTableModel::ColumnWidth(kColumnHash)},
    };
    for (const Stored& s : stored) {
      QSettings("gedan", "gedan").setValue("window/columnWidths", s.value);
      MainWindow window;
      QCOMPARE(HeaderOf(window)->sectionSize(kColumnHash), s.hash);
    }
  }
};

QTEST_MAIN(WindowViewsTest)
#include "test_window_views.moc"
