// The window's background file writer: the newest document wins, nothing posted is lost at the
// end, and a write that cannot be made says so.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/latest_file_write.h"

using namespace gedan;

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

}  // namespace

class LatestFileWriteTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir folder_;

 private slots:
  void initTestCase() { QVERIFY(folder_.isValid()); }

  // Posts come faster than the disk takes them: whatever is skipped, the file ends with the last
  // one, whole, and its folder is made on the way.
  void theLastDocumentPostedIsTheOneOnTheDisk() {
    const QString path = folder_.filePath("deep/er/list.json");
    LatestFileWrite writer;
    for (int i = 0; i < 500; ++i)
      writer.Post(path, QByteArray::number(i) + QByteArray(i % 7 * 4096, 'x'));
    QVERIFY(writer.Wait());
    QCOMPARE(ReadAll(path), QByteArray("499") + QByteArray(499 % 7 * 4096, 'x'));
    // Later posts still go out after a wait.
    writer.Post(path, "again");
    QVERIFY(writer.Wait());
    QCOMPARE(ReadAll(path), QByteArray("again"));
  }

  // A writer that ends (the window goes away) first writes what was posted.
  void endingWritesWhatIsStillPosted() {
    const QString path = folder_.filePath("ending.json");
    {
      auto writer = std::make_unique<LatestFileWrite>();
      writer->Post(path, "first");
      writer->Post(path, "last");
    }
    QCOMPARE(ReadAll(path), QByteArray("last"));
  }

  // A folder that cannot be made (a file stands in its place) fails the write, and the file that
  // was there before is left as it was; the next good write succeeds.
  void aWriteThatCannotBeMadeSaysSo() {
    const QString blocker = folder_.filePath("not-a-folder");
    QVERIFY(WriteWholeFile(blocker, "keep me"));
    LatestFileWrite writer;
    writer.Post(blocker + "/list.json", "lost");
    QVERIFY(!writer.Wait());
    QCOMPARE(ReadAll(blocker), QByteArray("keep me"));
    writer.Post(folder_.filePath("fine.json"), "fine");
    QVERIFY(writer.Wait());
    QCOMPARE(ReadAll(folder_.filePath("fine.json")), QByteArray("fine"));
  }
};

QTEST_GUILESS_MAIN(LatestFileWriteTest)
#include "test_latest_file_write.moc"
