// Every finished PDF row is checked through the real PDF library: the right paper is clean,
// another record's paper is marked and counted but stays finished, a scan is not judged, and a
// file that does not open fails its row and is fetched again by the automatic re-download.

#include "DemoSite.h"
#include "core/download/DownloadScheduler.h"
#include "core/files/FileNaming.h"
#include "platform/SoundPlayer.h"

#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace quillax;
using namespace quillax::test;

namespace {

/// The first bytes of record 3's PDF: a signature and a header, and then nothing usable.
QByteArray damagedPdf() {
    return demo::PdfBytes(3).left(300);
}

} // namespace

class PdfChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        timeouts.tickMs = 20;
        timeouts.stallCheckMs = 50;
        folder = tmp.path() + QLatin1Char('/');
        options.method = 2;
        options.threadCount = 3;
    }
    int add(const QByteArray& path, const QByteArray& body, int record) {
        server.route(path, Serve(body, "application/pdf"));
        list.addItem(server.url(QString::fromLatin1(path)),
                     CleanFileName(demo::RecordAt(record).title), QStringLiteral("pdf"), folder,
                     QString());
        return list.count() - 1;
    }
    bool runUntil(const std::function<bool()>& done, int ms = 15000) {
        state.LastFinishMonotonicMs = MonotonicMs() - 1;
        scheduler.StartMonitor();
        scheduler.Start();
        const bool ok = QTest::qWaitFor(
            [&] { return done() && scheduler.pdfCheckRunner().running() == 0; }, ms);
        scheduler.StopTimers();
        return ok;
    }
    QString pathOf(int row) const {
        const DownloadItem& it = list.item(row);
        return ItemFilePath(it.folder, it.name, it.type);
    }

    QTemporaryDir tmp;
    QString folder;
    TestHttpServer server;
    DownloadListModel list;
    QAbstractItemModelTester tester{&list, QAbstractItemModelTester::FailureReportingMode::Fatal};
    DownloadRunState state;
    DownloadOptions options;
    DownloadTimeouts timeouts;
    DownloadScheduler scheduler{list, state, options, timeouts};
};

TEST_F(PdfChecksTest, EachStoredPdfGetsItsVerdictOnTheRow) {
    const int own = add("/own", demo::PdfBytes(1), 1);
    const int cjk = add("/cjk", demo::PdfBytes(2), 2);
    const int wrong = add("/wrong", demo::PdfBytes(1), 17); // record 1's paper under record 17
    const int scan = add("/scan", demo::PdfWithoutText(), 5);
    ASSERT_TRUE(runUntil([&] { return list.isListFinished(); }));

    struct Expect {
        int row;
        ContentCheck check;
    };
    for (const Expect& e :
         {Expect{own, ContentCheck::Matches}, Expect{cjk, ContentCheck::Matches},
          Expect{wrong, ContentCheck::Mismatch}, Expect{scan, ContentCheck::Unknown}}) {
        SCOPED_TRACE(e.row);
        const DownloadItem& it = list.item(e.row);
        EXPECT_EQ(it.status, ItemStatus::Finished); // a doubtful paper is still a download
        EXPECT_EQ(it.contentCheck, e.check);
        const bool marked = e.check == ContentCheck::Mismatch;
        EXPECT_EQ(MarkOf(it) == ItemMark::Suspect, marked);
        EXPECT_EQ(list.data(list.index(e.row, 0), Qt::ToolTipRole).toString(),
                  marked ? QStringLiteral("PDF内容可能与标题不符，可能是别的文献") : QString());
    }
    EXPECT_EQ(FileSha256(pathOf(wrong)), Sha256(demo::PdfBytes(1)));
    EXPECT_EQ(list.statusCounts().suspect, 1);
    EXPECT_TRUE(list.summaryText().endsWith(QStringLiteral(" 内容可疑:1")))
        << list.summaryText().toStdString();

    // Downloading the row again clears its verdict until the new file is checked.
    list.startRow(wrong);
    EXPECT_EQ(list.item(wrong).contentCheck, ContentCheck::None);
    EXPECT_EQ(list.statusCounts().suspect, 0);
}

TEST_F(PdfChecksTest, APdfThatDoesNotOpenFailsAndIsFetchedAgain) {
    const int row = add("/damaged", damagedPdf(), 3);
    options.sounds = true;
    QList<TransferEngine::Outcome> outcomes;
    QString reason;
    QList<int> sounds;
    QObject::connect(&scheduler, &DownloadScheduler::transferOutcome, &scheduler,
                     [&](int told, TransferEngine::Outcome outcome, const QString& why) {
                         EXPECT_EQ(told, row);
                         outcomes << outcome;
                         reason = why;
                     });
    QObject::connect(&scheduler, &DownloadScheduler::soundRequested, &scheduler,
                     [&](int number) { sounds << number; });
    ASSERT_TRUE(runUntil([&] { return list.item(row).status == ItemStatus::Failed; }));
    EXPECT_EQ(list.item(row).size, kPdfBroken);
    EXPECT_EQ(list.item(row).percent, QString());
    EXPECT_FALSE(list.item(row).reason.isEmpty());
    EXPECT_EQ(list.item(row).contentCheck, ContentCheck::Broken);
    EXPECT_EQ(list.statusCounts().finished, 0);
    // The transfer said it finished; the check's verdict says the row failed after all, with
    // its reason and the sound of a failed row.
    EXPECT_EQ(outcomes, (QList<TransferEngine::Outcome>{TransferEngine::Outcome::Finished,
                                                        TransferEngine::Outcome::Failed}));
    EXPECT_EQ(reason, list.item(row).reason);
    EXPECT_EQ(sounds, QList<int>{kSoundFailed});

    // The server has the whole file now: the automatic re-download replaces the damaged one.
    server.route("/damaged", Serve(demo::PdfBytes(3), "application/pdf"));
    options.autoRedownload = true;
    options.autoRedownloadKind = static_cast<int>(AutoRedownloadKind::Failed);
    const qsizetype before = server.requests().size();
    ASSERT_TRUE(runUntil(
        [&] {
            return list.item(row).status == ItemStatus::Finished &&
                   list.item(row).contentCheck == ContentCheck::Matches;
        },
        30000));
    EXPECT_GT(server.requests().size(), before);
    EXPECT_EQ(FileSha256(pathOf(row)), Sha256(demo::PdfBytes(3)));
    EXPECT_EQ(list.item(row).percent, QStringLiteral("100%"));
}

// A check whose row changed meanwhile (deleted, or downloaded again) writes nothing.
TEST_F(PdfChecksTest, AResultForARowThatChangedIsDropped) {
    const int row = add("/late", damagedPdf(), 4);
    scheduler.pdfCheckRunner().setAutomatic(false);
    ASSERT_TRUE(runUntil([&] { return list.isListFinished(); }));
    ASSERT_EQ(list.item(row).status, ItemStatus::Finished);
    ASSERT_TRUE(scheduler.pdfCheckRunner().check(row));
    list.startRow(row); // the user downloads it again before the check ends
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.pdfCheckRunner().running() == 0; }, 5000));
    EXPECT_EQ(list.item(row).status, ItemStatus::Downloading);
    EXPECT_EQ(list.item(row).size, QString());
    // Rows that are no finished PDF are not checked at all.
    EXPECT_FALSE(scheduler.pdfCheckRunner().check(row));
    EXPECT_FALSE(scheduler.pdfCheckRunner().check(99));
}

// 检查PDF内容 checks the chosen rows as one run, which ends by saying what they held: the rows
// that could be checked and whose result was written, how many may be another paper, how many
// do not open. A row that is no finished PDF starts no check; one that changed meanwhile is not
// counted; choosing nothing checkable ends no run at all.
TEST_F(PdfChecksTest, ACheckOfChosenRowsEndsWithWhatItFound) {
    const int own = add("/own", demo::PdfBytes(1), 1);
    const int wrong = add("/wrong", demo::PdfBytes(1), 17);
    const int damaged = add("/damaged", damagedPdf(), 3);
    const int late = add("/late", demo::PdfBytes(4), 4);
    const int failing = add("/missing", QByteArray(), 5);
    Route gone = Serve("<html>gone</html>", "text/html");
    gone.status = 404;
    server.route("/missing", gone);
    scheduler.pdfCheckRunner().setAutomatic(false);
    ASSERT_TRUE(runUntil([&] { return list.isListFinished(); }));
    ASSERT_EQ(list.item(failing).status, ItemStatus::Failed);

    QList<PdfCheckTally> ended;
    QObject::connect(&scheduler.pdfCheckRunner(), &PdfCheckRunner::runEnded, &scheduler,
                     [&](const PdfCheckTally& tally) { ended << tally; });
    EXPECT_EQ(scheduler.pdfCheckRunner().checkRows({failing, 99}), 0);
    EXPECT_EQ(scheduler.pdfCheckRunner().checkRows({own, wrong, damaged, late, failing}), 4);
    list.startRow(late); // downloaded again before its check ends
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, 10000));
    QTest::qWait(50);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0].files, 3);
    EXPECT_EQ(ended[0].suspect, 1);
    EXPECT_EQ(ended[0].damaged, 1);
    EXPECT_EQ(list.item(damaged).status, ItemStatus::Failed);
    EXPECT_EQ(list.item(wrong).contentCheck, ContentCheck::Mismatch);
}
