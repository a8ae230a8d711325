// The list of the songs a run could not save: which rows it holds and what it says of them, its
// copy and retry buttons, and the ways the window leads to it.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QTreeWidget>
#include <string>

#include "app/desktop_integration.h"
#include "app/failure_list_dialog.h"
#include "app/main_window.h"
#include "app/qt_window_side.h"
#include "app/remembered_list.h"
#include "text/encoding.h"
#include "window_test_home.h"

namespace gedan {
namespace {

struct Row {
  const char* status;  // UTF-8
  const char* reason;
};

// Unchecked rows named "歌 <k>" with the given statuses and reasons.
void FillRows(MainWindow& window, const QList<Row>& rows) {
  for (const Row& r : rows) {
    const int row = window.songTable().InsertItem();
    window.songTable().SetItemText(row, kColumnName, Utf8ToAnsi("歌 " + std::to_string(row)));
    window.songTable().SetItemText(row, kColumnStatus, Utf8ToAnsi(r.status));
    window.songModel().SetReason(row, QString::fromUtf8(r.reason));
  }
  window.songModel().PublishRows();
}

const QList<Row> kMixedRun = {
    {"下载完成", ""}, {"出错任务", "服务器拒绝了请求 (HTTP 404)"}, {"本地存在", ""},
    {"出错任务", ""}, {"下载中", "连接被重置；重试 1/5"},  // troubled but not failed
};

FailureListDialog* OpenList(MainWindow& window) {
  window.ShowFailureList();
  return window.findChild<FailureListDialog*>();
}

QStringList Lines(const QTreeWidget* list) {
  QStringList lines;
  for (int k = 0; k < list->topLevelItemCount(); ++k)
    lines << list->topLevelItem(k)->text(0) + " | " + list->topLevelItem(k)->text(1);
  return lines;
}

}  // namespace
}  // namespace gedan

using namespace gedan;

class FailureListTest : public QObject {
  Q_OBJECT

 private:
  gedan::testing::WindowTestHome home_;

 private slots:
  void initTestCase() { QVERIFY(home_.SetUp()); }
  void init() { home_.Forget(); }
  void cleanupTestCase() { home_.TearDown(); }

  void listsTheFailedSongsWithWhy() {
    MainWindow window;
    FillRows(window, kMixedRun);
    FailureListDialog* dialog = OpenList(window);
    QVERIFY(dialog != nullptr && dialog->isVisible());
    QCOMPARE(dialog->failures().size(), 2);
    QCOMPARE(dialog->failures()[0].row, 1);
    QCOMPARE(dialog->failures()[1].row, 3);
    QCOMPARE(Lines(dialog->findChild<QTreeWidget*>("failures")),
             QStringList({QString::fromUtf8("歌 1 | 服务器拒绝了请求 (HTTP 404)"),
                          QString::fromUtf8("歌 3 | （没有记下原因）")}));
    QCOMPARE(dialog->findChild<QLabel*>("failureHeading")->text(),
             QString::fromUtf8("2 首歌曲没有下载成功："));

    // Copied as lines of name and reason, for a mail or a spreadsheet.
    QTest::mouseClick(dialog->findChild<QPushButton*>("copyFailures"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString::fromUtf8("歌 1\t服务器拒绝了请求 (HTTP 404)\n歌 3\t（没有记下原因）\n"));

    // Asked for again, the one dialog shows the table as it is now.
    window.songModel().SetText(3, kColumnStatus, Utf8ToAnsi("下载完成"));
    QCOMPARE(OpenList(window), dialog);
    QCOMPARE(window.findChildren<FailureListDialog*>().size(), 1);
    QCOMPARE(dialog->failures().size(), 1);
  }

  void nothingFailedNothingToDo() {
    MainWindow window;
    FillRows(window, {{"下载完成", ""}});
    FailureListDialog* dialog = OpenList(window);
    QVERIFY(dialog->failures().isEmpty());
    QVERIFY(!dialog->findChild<QPushButton*>("retryFailures")->isEnabled());
    QVERIFY(!dialog->findChild<QPushButton*>("copyFailures")->isEnabled());
    QCOMPARE(dialog->findChild<QLabel*>("failureHeading")->text(),
             QString::fromUtf8("没有出错的歌曲。"));
  }

  // Retry checks exactly the failed rows and runs the download again; the list, stale from
  // then on, closes.
  void retryRunsTheFailedSongsAgain() {
    MainWindow window;
    FillRows(window, kMixedRun);
    window.songTable().SetCheckState(0, 1);
    int runs = 0;
    window.SetDownloadHandler([&] { ++runs; });
    FailureListDialog* dialog = OpenList(window);
    QTest::mouseClick(dialog->findChild<QPushButton*>("retryFailures"), Qt::LeftButton);
    QCOMPARE(runs, 1);
    QList<int> checks;
    for (int row = 0; row < window.songTable().GetItemCount(); ++row)
      checks << window.songTable().GetCheckState(row);
    QCOMPARE(checks, QList<int>({0, 1, 0, 1, 0}));
    QTRY_VERIFY(window.findChild<FailureListDialog*>() == nullptr);
  }

  // From the run's summary (the bar in the window where there is no tray) and the row menu.
  void theSummaryAndTheRowMenuLeadToIt() {
    MainWindow window;
    window.ShowCentred();
    FillRows(window, kMixedRun);
    window.ShowRunSummary(2, 2);
    auto* show = window.findChild<QPushButton*>("showFailures");
    QVERIFY(show != nullptr && show->isVisible());
    QTest::mouseClick(show, Qt::LeftButton);
    FailureListDialog* dialog = window.findChild<FailureListDialog*>();
    QVERIFY(dialog != nullptr && dialog->isVisible());
    QCOMPARE(dialog->failures().size(), 2);
    dialog->close();
    QTRY_VERIFY(window.findChild<FailureListDialog*>() == nullptr);

    window.ShowRunSummary(5, 0);
    QVERIFY(!show->isVisible());

    QAction* action = window.rowMenu()->findChild<QAction*>("showFailures");
    QVERIFY(action != nullptr);
    emit window.rowMenu()->aboutToShow();
    QVERIFY(action->isEnabled());
    action->trigger();
    QVERIFY(window.findChild<FailureListDialog*>() != nullptr);
    window.findChild<FailureListDialog*>()->close();

    // Once nothing has failed, the entry has nothing to show.
    for (int row : {1, 3}) window.songModel().SetText(row, kColumnStatus, Utf8ToAnsi("下载完成"));
    emit window.rowMenu()->aboutToShow();
    QVERIFY(!action->isEnabled());
  }

  void englishTexts() {
    QTranslator english;
    QVERIFY(LoadTranslation(english, QLocale("en_US")));
    QApplication::installTranslator(&english);
    {
      MainWindow window;
      FillRows(window, {{"出错任务", ""}});
      FailureListDialog* dialog = OpenList(window);
      QCOMPARE(dialog->windowTitle(), QString("Failed songs"));
      QCOMPARE(dialog->findChild<QLabel*>("failureHeading")->text(),
               QString("1 song was not downloaded:"));
      QCOMPARE(dialog->findChild<QPushButton*>("retryFailures")->text(),
               QString("Retry failed songs"));
      QCOMPARE(window.rowMenu()->findChild<QAction*>("showFailures")->text(),
               QString("Show failed songs…"));
    }
    QApplication::removeTranslator(&english);
  }
};

QTEST_MAIN(FailureListTest)
#include "test_failure_list_dialog.moc"
