/*
 * Drives DownloadScheduler against a local TestHttpServer and checks row statuses, thread
 * assignment, files on disk and the signals it emits. The SchedulerTest fixture holds the list,
 * run state, options and timeouts, and s() builds the scheduler over them lazily, so a test can
 * change options before the first call or reset the pointer to get a fresh scheduler. Tests call
 * startTick and monitorTick by hand instead of waiting for timers. They call pastInterval first so
 * the interval check lets a row start. Short timeouts keep every stall and header wait under two
 * seconds.
 */
#include "core/download/DownloadScheduler.h"

#include "core/download/ListOperations.h"

#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quillax;
using namespace quillax::test;
using Col = DownloadListModel::Column;

namespace {

// The body is a PDF header and end marker around 3000 filler bytes, 3015 bytes in all, well past
// the 100-byte stall point used below.
const QByteArray kPdf = "%PDF-1.4\n" + QByteArray(3000, 'p') + "\n%%EOF";

// Serves kPdf but stops sending after 100 bytes, so the row keeps its thread in Downloading until
// a stall timeout or Stop ends it; tests use this to hold a thread busy.
Route stalled() {
    Route r = Serve(kPdf, "application/pdf");
    r.stallAfterBytes = 100;
    return r;
}

} // namespace

class SchedulerTest : public ::testing::Test {
protected:
    // Ticks come every 20 ms, headers and stalls get 1.5 s, and the asynchronous stall gets only
    // 400 ms, checked every 50 ms. Method 2 with three threads is the default, which a test may
    // override before s() is first called.
    void SetUp() override {
        timeouts.tickMs = 20;
        timeouts.headerWaitMs = 1500;
        timeouts.stallMs = 1500;
        timeouts.asyncStallMs = 400;
        timeouts.stallCheckMs = 50;
        folder = tmp.path() + QLatin1Char('/');
        options.method = 2;
        options.threadCount = 3;
    }

    // Registers the route on the server and appends a pdf row in the shared folder that points at
    // it. Returns the new row's index, which is always the last one.
    int add(const QByteArray& path, const Route& route, const QString& name) {
        server.route(path, route);
        list.addItem(server.url(QString::fromLatin1(path)), name, QStringLiteral("pdf"), folder,
                     QString());
        return list.count() - 1;
    }
    ItemStatus status(int row) const { return list.item(row).status; }
    // Spins the Qt event loop until the condition holds or ms pass; replies and timer-driven state
    // changes only happen while it spins.
    bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
        return QTest::qWaitFor(condition, ms);
    }
    /// The monotonic clock has moved on since the last download ended.
    void pastInterval() { state.LastFinishMonotonicMs = MonotonicMs() - 1; }

    QTemporaryDir tmp;
    QString folder;
    TestHttpServer server;
    DownloadListModel list;
    DownloadRunState state;
    DownloadOptions options;
    DownloadTimeouts timeouts;
    // Held by pointer so tests can destroy or rebuild it between cases. It is declared after the
    // list, state, options and timeouts it is built over, so it is destroyed before them.
    std::unique_ptr<DownloadScheduler> scheduler;
    RecordingMessageBoxes boxes;

    // Builds the scheduler on first use, so options set earlier in the test take effect, and
    // switches off the automatic PDF check.
    DownloadScheduler& s() {
        if (!scheduler) {
            scheduler = std::make_unique<DownloadScheduler>(list, state, options, timeouts);
            // The bodies here are a PDF signature over filler: these tests are about bytes.
            scheduler->pdfCheckRunner().setAutomatic(false);
        }
        return *scheduler;
    }
};

// Rows 0 and 2 to 9 stall and row 1 completes. One tick gives threads 0 to 2 rows 0 to 2. When row
// 1 ends, its thread 1 is freed and takes row 3 on the next tick, while the stalled threads keep
// their rows.
TEST_F(SchedulerTest, ThreeThreadsTakeTheFirstRowsAndAFreedThreadTakesTheNext) {
    for (int i = 0; i < 10; ++i) {
        const QByteArray path = "/r" + QByteArray::number(i);
        add(path, i == 1 ? Serve(kPdf, "application/pdf") : stalled(),
            QStringLiteral("R%1").arg(i));
    }
    pastInterval();
    s().startTick();
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(status(row), row < 3 ? ItemStatus::Downloading : ItemStatus::Waiting) << row;
    }
    EXPECT_EQ(s().threads().busyCount(), 3);
    EXPECT_EQ(s().threads().rowOf(0), 0);
    EXPECT_EQ(s().threads().rowOf(1), 1);
    EXPECT_EQ(s().threads().rowOf(2), 2);
    EXPECT_TRUE(state.IsDownloading);

    // Only row 1 can finish, because the other two running rows stall after 100 bytes.
    ASSERT_TRUE(waitFor([&] { return status(1) == ItemStatus::Finished; }));
    EXPECT_FALSE(s().threads().isThreadBusy(1));
    EXPECT_EQ(test::ReadFile(folder + QStringLiteral("R1.pdf")), kPdf);
    // Lets the monotonic clock move past the finish time row 1 just recorded before the next tick
    // checks the interval.
    QTest::qWait(2);
    s().startTick();
    EXPECT_EQ(status(3), ItemStatus::Downloading);
    EXPECT_EQ(s().threads().rowOf(1), 3);
    EXPECT_EQ(status(4), ItemStatus::Waiting);
    s().Stop();
}

// With a 10 s interval, a finish 9000 ms ago keeps the row waiting, and one 10001 ms ago lets it
// start; the gap is measured from LastFinishMonotonicMs, not from the last tick.
TEST_F(SchedulerTest, TheIntervalCountsFromTheEndOfTheLastDownload) {
    add("/a", stalled(), QStringLiteral("A"));
    options.intervalSeconds = 10;
    state.LastFinishMonotonicMs = MonotonicMs() - 9'000;
    s().startTick();
    EXPECT_EQ(status(0), ItemStatus::Waiting);
    state.LastFinishMonotonicMs = MonotonicMs() - 10'001;
    s().startTick();
    EXPECT_EQ(status(0), ItemStatus::Downloading);
    s().Stop();
}

// With one thread and the Skip policy, the row whose file already exists is marked finished
// without any request. The same tick then hands the free thread to the next row.
TEST_F(SchedulerTest, ASkippedRowIsPassedOverInTheSameTick) {
    options.policy = DuplicateNamePolicy::Skip;
    options.threadCount = 1;
    add("/a", stalled(), QStringLiteral("Exists"));
    add("/b", stalled(), QStringLiteral("New"));
    // The file exists before the first tick, which is when the duplicate check runs; its contents
    // must come through unchanged.
    ASSERT_TRUE(WriteFile(folder + QStringLiteral("Exists.pdf"), "mine"));
    pastInterval();
    s().startTick();
    EXPECT_EQ(status(0), ItemStatus::Finished);
    EXPECT_EQ(list.item(0).percent, QStringLiteral("已存在，跳过"));
    EXPECT_EQ(status(1), ItemStatus::Downloading);
    EXPECT_EQ(server.requestCount("/a"), 0);
    EXPECT_EQ(test::ReadFile(folder + QStringLiteral("Exists.pdf")), QByteArray("mine"));
    s().Stop();
}

// Three rows with one title in one folder start together on three threads. Rename numbers the
// later rows, Skip and Overwrite keep the title, and every row ends finished.
TEST_F(SchedulerTest, SameNamesInOneTickFollowThePolicy) {
    struct Case {
        DuplicateNamePolicy policy;
        QStringList names;
        QList<ItemStatus> statuses;
    };
    const Case cases[] = {
        {DuplicateNamePolicy::Rename,
         {QStringLiteral("Same"), QStringLiteral("Same[001]"), QStringLiteral("Same[002]")},
         {ItemStatus::Finished, ItemStatus::Finished, ItemStatus::Finished}},
        {DuplicateNamePolicy::Skip,
         {QStringLiteral("Same"), QStringLiteral("Same"), QStringLiteral("Same")},
         {ItemStatus::Finished, ItemStatus::Finished, ItemStatus::Finished}},
        {DuplicateNamePolicy::Overwrite,
         {QStringLiteral("Same"), QStringLiteral("Same"), QStringLiteral("Same")},
         {ItemStatus::Finished, ItemStatus::Finished, ItemStatus::Finished}},
    };
    // Each case uses a new temporary folder, an empty list and a fresh scheduler, so files and
    // names from the previous policy cannot leak into it.
    for (const Case& c : cases) {
        QTemporaryDir dir;
        folder = dir.path() + QLatin1Char('/');
        list.clear();
        scheduler.reset();
        options.policy = c.policy;
        for (int i = 0; i < 3; ++i) {
            // Each body is kPdf with its row index appended, so the bytes on disk show which row
            // wrote them.
            add("/same" + QByteArray::number(i),
                Serve(kPdf + QByteArray::number(i), "application/pdf"), QStringLiteral("Same"));
        }
        pastInterval();
        s().startTick();
        ASSERT_TRUE(waitFor([&] { return list.isListFinished(); }));
        QStringList names;
        QList<ItemStatus> statuses;
        for (int row = 0; row < 3; ++row) {
            names << list.item(row).name;
            statuses << status(row);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(statuses, c.statuses);
        if (c.policy == DuplicateNamePolicy::Rename) {
            // Row 2 got the second number, Same[002], and its file holds kPdf followed by "2".
            EXPECT_EQ(test::ReadFile(folder + QStringLiteral("Same[002].pdf")), kPdf + "2");
        } else if (c.policy == DuplicateNamePolicy::Overwrite) {
            // All three write the one file: the last to complete leaves its body there.
            EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Same.pdf")});
            // The bodies differ only in their last byte, so only the kPdf prefix is common to
            // whichever row completed last.
            EXPECT_TRUE(test::ReadFile(folder + QStringLiteral("Same.pdf")).startsWith(kPdf));
        } else {
            // Under Skip, row 0 alone stored Same.pdf with body 0, and the later rows of the same
            // tick were treated as duplicates of it.
            EXPECT_EQ(list.item(1).percent, QStringLiteral("已存在，跳过"));
            EXPECT_EQ(test::ReadFile(folder + QStringLiteral("Same.pdf")), kPdf + "0");
        }
    }
}

// Method 1 downloads the three rows one at a time. When all have finished, the monitor ends the
// run, requests sound 102 and publishes a summary that counts all three as finished.
TEST_F(SchedulerTest, MethodOneRunsTheListOneByOneAndTheMonitorEndsIt) {
    options.method = 1;
    options.sounds = true;
    for (int i = 0; i < 3; ++i) {
        add("/m" + QByteArray::number(i), Serve(kPdf, "application/pdf"),
            QStringLiteral("M%1").arg(i));
    }
    QSignalSpy sounds(&s(), &DownloadScheduler::soundRequested);
    QSignalSpy summaries(&s(), &DownloadScheduler::summaryChanged);
    pastInterval();
    // The monitor runs beside the start timer, and the wait below ends only when isRunning turns
    // false.
    s().StartMonitor();
    s().Start();
    ASSERT_TRUE(waitFor([&] { return !s().isRunning(); }));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(status(row), ItemStatus::Finished);
    }
    ASSERT_FALSE(sounds.isEmpty());
    EXPECT_EQ(sounds.last()[0].toInt(), 102);
    EXPECT_TRUE(waitFor([&] {
        return !summaries.isEmpty() &&
               summaries.last()[0].toString() ==
                   QStringLiteral("总数:3 正在下载:0 等待:0 已完成:3 失败:0");
    }));
    EXPECT_FALSE(state.IsDownloading);
    s().StopTimers();
}

// The dripping body takes about 31 chunks of 100 bytes every 40 ms, roughly 1.2 s, so it is still
// arriving when Stop fires at 300 ms. The row fails as cancelled, the partial file is removed, and
// the automatic start option is cleared with exactly one signal.
TEST_F(SchedulerTest, StopDuringMethodOneCancelsAndDeletesThePartialFile) {
    options.method = 1;
    Route drip = Serve(kPdf, "application/pdf");
    drip.dripBytes = 100;
    drip.dripIntervalMs = 40;
    add("/drip", drip, QStringLiteral("D"));
    QSignalSpy cleared(&s(), &DownloadScheduler::automaticOptionsCleared);
    // Set so that Stop has an automatic option to clear; the spy above was connected first.
    options.autoStart = true;
    QTimer::singleShot(300, [this] { s().Stop(); });
    pastInterval();
    s().startTick();
    ASSERT_TRUE(waitFor([&] { return !s().singleStream().isTransferring(); }));
    EXPECT_EQ(status(0), ItemStatus::Failed);
    EXPECT_EQ(list.item(0).size, QStringLiteral("下载取消"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("D.pdf")));
    EXPECT_FALSE(options.autoStart);
    EXPECT_EQ(cleared.size(), 1);
}

// A monitor ticking every 15 ms during a method 1 transfer (500 bytes every 20 ms, about 7 chunks
// or 140 ms) must let it run to completion with the whole body stored.
TEST_F(SchedulerTest, MonitorTicksDuringAMethodOneTransferDoNotCancelIt) {
    options.method = 1;
    Route drip = Serve(kPdf, "application/pdf");
    drip.dripBytes = 500;
    drip.dripIntervalMs = 20;
    add("/drip", drip, QStringLiteral("D"));
    // The start timer is off (as after the five-failures rule) while the transfer goes on.
    QTimer monitor;
    QObject::connect(&monitor, &QTimer::timeout, &s(), &DownloadScheduler::monitorTick);
    monitor.start(15);
    pastInterval();
    s().startTick();
    ASSERT_TRUE(waitFor([&] { return !s().singleStream().isTransferring(); }));
    monitor.stop();
    EXPECT_EQ(status(0), ItemStatus::Finished);
    EXPECT_EQ(test::ReadFile(folder + QStringLiteral("D.pdf")), kPdf);
}

// Stop takes the placeholders with it: two bytes under the title would be skipped as the paper.
TEST_F(SchedulerTest, StopDuringMethodTwoRemovesThePlaceholderAndSilencesLateNotices) {
    // Stop is called once the server has seen the stalled request; the row fails at once and no
    // thread stays busy.
    add("/s", stalled(), QStringLiteral("S"));
    pastInterval();
    s().startTick();
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/s") == 1; }));
    s().Stop();
    EXPECT_EQ(status(0), ItemStatus::Failed);
    EXPECT_EQ(s().threads().busyCount(), 0);
    QTest::qWait(timeouts.asyncStallMs + 200); // a stall notice would have come by now
    EXPECT_EQ(status(0), ItemStatus::Failed);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("S.pdf")));
    // The placeholder is gone, so the row no longer counts a file as its own.
    EXPECT_FALSE(list.item(0).createdFile);
}

// Six rows on six threads, one per outcome, all start in one tick under a 0.25 MB cap. Large
// bodies are skipped, a body with no length is kept whole, a body cut short fails, a stall fails,
// and a reset with nothing sent fails after a second fetch.
TEST_F(SchedulerTest, MethodTwoOutcomes) {
    // 0.25 MB is 262144 bytes, a quarter of the 1048576 generated bytes, so both big rows exceed
    // the cap whether or not the length is announced.
    options.maxFileSizeMB = 0.25;
    options.threadCount = 6;
    Route big;
    big.generatedBytes = 1024 * 1024;
    Route bigNoLength = big;
    bigNoLength.sendLength = false;
    Route noLength = Serve(kPdf, "application/pdf");
    noLength.sendLength = false;
    Route shortBody = Serve(kPdf, "application/pdf");
    // Sends 1000 of the 3015 announced bytes and then closes.
    shortBody.closeAfterBytes = 1000;
    // Copies noLength, then closes with a reset before any body byte is sent.
    Route resetNoLength = noLength;
    resetNoLength.closeAfterBytes = 0;
    resetNoLength.resetOnClose = true;
    const int b = add("/big", big, QStringLiteral("Big"));
    const int bn = add("/bign", bigNoLength, QStringLiteral("BigN"));
    const int nl = add("/nolen", noLength, QStringLiteral("NoLen"));
    const int sb = add("/short", shortBody, QStringLiteral("Short"));
    const int st = add("/stall", stalled(), QStringLiteral("Stall"));
    const int rn = add("/reset", resetNoLength, QStringLiteral("Reset"));
    pastInterval();
    s().startTick();
    ASSERT_TRUE(waitFor([&] { return list.isListFinished(); }));

    EXPECT_EQ(status(b), ItemStatus::Finished);
    EXPECT_EQ(list.item(b).percent, QStringLiteral("大文件，跳过"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Big.pdf"))); // no placeholder left
    EXPECT_EQ(status(bn), ItemStatus::Finished);
    EXPECT_EQ(list.item(bn).percent, QStringLiteral("大文件，跳过"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("BigN.pdf")));

    EXPECT_EQ(status(nl), ItemStatus::Finished);
    EXPECT_EQ(list.item(nl).percent, QStringLiteral("100%"));
    EXPECT_EQ(test::ReadFile(folder + QStringLiteral("NoLen.pdf")), kPdf);

    EXPECT_EQ(status(sb), ItemStatus::Failed); // shorter than announced: nothing is kept
    EXPECT_EQ(list.item(sb).size, QStringLiteral("下载失败"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Short.pdf")));

    EXPECT_EQ(status(st), ItemStatus::Failed); // stalled: "超时", placeholder removed
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Stall.pdf")));

    EXPECT_EQ(status(rn), ItemStatus::Failed);   // nothing came, twice
    EXPECT_GE(server.requestCount("/reset"), 2); // the read, then the fallback fetch
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Reset.pdf"))); // no placeholder left
    EXPECT_EQ(s().threads().busyCount(), 0);
}

// Calls monitorTick by hand to check three automatic options in turn: automatic start, automatic
// re-download of failed rows, and the stop after five failures.
TEST_F(SchedulerTest, MonitorAppliesTheAutomaticOptions) {
    options.sounds = true;
    QSignalSpy sounds(&s(), &DownloadScheduler::soundRequested);

    // Automatic start: only waiting rows are work. A finished or failed row with empty progress
    // texts (its file deleted, or failed before any header) once restarted the timer every tick
    // and played the end sound every second.
    add("/x", stalled(), QStringLiteral("X"));
    options.autoStart = true;
    s().monitorTick();
    EXPECT_TRUE(s().isRunning());
    // For each ended status, one tick turns the timer off with one sound, three more ticks change
    // nothing, and setting the row back to Waiting turns the timer on again.
    for (const ItemStatus done : {ItemStatus::Failed, ItemStatus::Finished}) {
        list.setStatus(0, done);
        sounds.clear();
        s().monitorTick(); // the list is finished: off, with sound 102
        EXPECT_FALSE(s().isRunning());
        for (int tick = 0; tick < 3; ++tick) {
            s().monitorTick();
        }
        EXPECT_FALSE(s().isRunning());
        EXPECT_EQ(sounds.size(), 1);
        list.setStatus(0, ItemStatus::Waiting);
        s().monitorTick();
        EXPECT_TRUE(s().isRunning());
    }
    s().StopTimers();
    options.autoStart = false;

    // Automatic re-download of failed rows puts them back and starts.
    list.clear();
    // The key holds two addresses joined by a bar; putting the row back rotates it to u2|u1, so u2
    // is tried first.
    list.addItem(QStringLiteral("u1|u2"), QStringLiteral("F"), QStringLiteral("pdf"), folder,
                 QString());
    list.setStatus(0, ItemStatus::Failed);
    list.setText(0, Col::ColSize, QStringLiteral("下载失败"));
    options.autoRedownload = true;
    options.autoRedownloadKind = 0;
    s().monitorTick();
    EXPECT_TRUE(s().isRunning());
    EXPECT_EQ(status(0), ItemStatus::Waiting);
    EXPECT_EQ(list.item(0).key, QStringLiteral("u2|u1"));
    // The failure text in the size column is cleared when the row is put back.
    EXPECT_TRUE(list.item(0).size.isEmpty());
    options.autoRedownload = false;

    // Five failures or web pages stop the start timer.
    list.clear();
    // Five finished htm rows and one waiting pdf row: with stopAtFiveFailures, one tick stops the
    // start timer despite the waiting row and plays exactly one sound.
    for (int i = 0; i < 5; ++i) {
        list.addItem(QStringLiteral("w%1").arg(i), QStringLiteral("W"), QStringLiteral("htm"),
                     folder, QString());
        list.setStatus(i, ItemStatus::Finished);
    }
    list.addItem(QStringLiteral("wait"), QStringLiteral("W"), QStringLiteral("pdf"), folder,
                 QString());
    options.stopAtFiveFailures = true;
    sounds.clear();
    s().monitorTick();
    EXPECT_FALSE(s().isRunning());
    EXPECT_EQ(sounds.size(), 1);
}

// Automatic re-download switches the start timer on when it put rows back or when rows wait:
// rows handed over after the list had finished once waited for 开始下载. With neither, the
// timer stays off rather than going on and off every second.
TEST_F(SchedulerTest, AutomaticReDownloadStartsRowsPutBackOrWaiting) {
    // Each case ticks the monitor three times so a finished list can turn the timer off. It then
    // adds a waiting row if the case asks for one, and checks whether one more tick starts the
    // timer.
    options.autoRedownload = true;
    options.autoRedownloadKind = static_cast<int>(AutoRedownloadKind::FailedAndWebPages);
    const struct {
        const char* what;
        ItemStatus first;
        int firstAttempts;
        bool handOver; ///< a second row, waiting, added after the list finished
        bool starts;
    } cases[] = {
        {"finished list, nothing to put back", ItemStatus::Finished, 0, false, false},
        {"a failed row put back", ItemStatus::Failed, 0, false, true},
        {"a failed row out of attempts", ItemStatus::Failed, kMaxAutoAttempts, false, false},
        {"a row handed over after the end", ItemStatus::Finished, 0, true, true},
        {"handed over beside a row out of attempts", ItemStatus::Failed, kMaxAutoAttempts, true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s().StopTimers();
        list.clear();
        list.addItem(QStringLiteral("http://127.0.0.1:9/a.pdf"), QStringLiteral("A"),
                     QStringLiteral("pdf"), folder, QString());
        list.setStatus(0, c.first);
        list.setText(0, Col::ColSize, QStringLiteral("3000"));
        // Attempts at kMaxAutoAttempts keep the failed row from being put back, so in those cases
        // only a handed-over row can start the timer.
        list.setAutoAttempts(0, c.firstAttempts);
        for (int tick = 0; tick < 3; ++tick) {
            s().monitorTick(); // a finished list switches the timer off first
        }
        if (c.handOver) {
            list.addItem(QStringLiteral("http://127.0.0.1:9/b.pdf"), QStringLiteral("B"),
                         QStringLiteral("pdf"), folder, QString());
        }
        s().monitorTick();
        EXPECT_EQ(s().isRunning(), c.starts);
        // When the timer should stay off, one more tick checks that it does not flip back on.
        if (!c.starts) {
            s().monitorTick();
            EXPECT_FALSE(s().isRunning());
        }
    }
}

// A stalled row keeps a thread busy while five failed rows make the monitor stop the timer.
// IsDownloading stays set until Stop frees the thread and the next monitor tick clears it.
TEST_F(SchedulerTest, BusyThreadsKeepTheFlagAfterTheTimerStops) {
    add("/s", stalled(), QStringLiteral("S"));
    pastInterval();
    s().Start();
    s().startTick();
    options.stopAtFiveFailures = true;
    for (int i = 0; i < 5; ++i) {
        list.addItem(QStringLiteral("f%1").arg(i), QStringLiteral("F"), QStringLiteral("pdf"),
                     folder, QString());
        list.setStatus(i + 1, ItemStatus::Failed);
    }
    s().monitorTick();
    EXPECT_FALSE(s().isRunning());
    EXPECT_TRUE(state.IsDownloading); // row 1 still downloads on thread 1
    s().Stop();
    s().monitorTick();
    EXPECT_FALSE(state.IsDownloading);
}

// While IsDownloading is set, CancelSelected only shows the refusal text and leaves the rows
// alone. Once it is cleared, only the selected row 0 is failed, and untouchedCount still returns
// 2.
TEST_F(SchedulerTest, CancelSelectedIsRefusedWhileDownloading) {
    add("/a", stalled(), QStringLiteral("A"));
    add("/b", stalled(), QStringLiteral("B"));
    list.setSelected(0, true);
    state.IsDownloading = true;
    s().CancelSelected();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("停止下载后方可设置！")});
    EXPECT_EQ(status(0), ItemStatus::Waiting);
    state.IsDownloading = false;
    s().CancelSelected();
    EXPECT_EQ(status(0), ItemStatus::Failed);
    EXPECT_EQ(status(1), ItemStatus::Waiting);
    EXPECT_EQ(list.untouchedCount(), 2);
}

// A re-download keeps the row's own file until a whole new body replaces it: it is marked as the
// file to replace, never deleted on the spot.
TEST(RedownloadOperations, ResetKeepAndRotate) {
    // The four rows are an HTM page with a three-address key, a failed pdf, an xml row that did
    // not store its file, and a waiting htm.
    QTemporaryDir tmp;
    const QString folder = tmp.path() + QLatin1Char('/');
    DownloadListModel list;
    list.addItem(QStringLiteral("a|b|c"), QStringLiteral("Page"), QStringLiteral("HTM"), folder,
                 QString());
    list.addItem(QStringLiteral("d"), QStringLiteral("Doc"), QStringLiteral("pdf"), folder,
                 QString());
    list.addItem(QStringLiteral("e"), QStringLiteral("Xml"), QStringLiteral("xml"), folder,
                 QString());
    list.addItem(QStringLiteral("f"), QStringLiteral("Wait"), QStringLiteral("htm"), folder,
                 QString());
    list.setStatus(0, ItemStatus::Finished);
    list.setStatus(1, ItemStatus::Failed);
    list.setStatus(2, ItemStatus::Finished);
    list.setText(0, Col::ColPercent, QStringLiteral("100%"));
    ASSERT_TRUE(WriteFile(folder + QStringLiteral("Page.HTM"), "<html>"));
    ASSERT_TRUE(WriteFile(folder + QStringLiteral("Doc.pdf"), "\x01"));
    // The rows stored these files themselves: only such a file is removed on a re-download.
    list.setCreatedFile(0, true);
    list.setCreatedFile(1, true);

    // Only row 1 is failed, so one row is put back; its file stays on disk and is recorded in
    // replacesPath.
    EXPECT_EQ(requeueFailed(list), 1);
    EXPECT_EQ(list.item(1).status, ItemStatus::Waiting);
    EXPECT_EQ(test::ReadFile(folder + QStringLiteral("Doc.pdf")), QByteArray("\x01"));
    EXPECT_EQ(list.item(1).replacesPath, folder + QStringLiteral("Doc.pdf"));
    EXPECT_EQ(list.item(1).type, QStringLiteral("pdf"));

    // Both finished web rows, HTM and xml, are reset to type xxx. The key a|b|c rotates to c|a|b,
    // moving the last address to the front.
    EXPECT_EQ(requeueWebPages(list), 2);
    EXPECT_EQ(list.item(0).status, ItemStatus::Waiting);
    EXPECT_EQ(list.item(0).type, QStringLiteral("xxx"));
    EXPECT_EQ(list.item(0).key, QStringLiteral("c|a|b"));
    EXPECT_TRUE(list.item(0).percent.isEmpty());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("Page.HTM")));
    EXPECT_EQ(list.item(0).replacesPath, folder + QStringLiteral("Page.HTM"));
    EXPECT_TRUE(list.item(2).replacesPath.isEmpty()); // not its file: nothing to replace
    EXPECT_EQ(list.item(2).type, QStringLiteral("xxx"));
    EXPECT_EQ(list.item(3).status, ItemStatus::Waiting); // waiting rows are never reset
    EXPECT_EQ(list.item(3).type, QStringLiteral("htm"));
}

// A thread that finishes takes the next item at once: with a start timer that never fires
// during the test, one tick is enough for the whole list under either method.
TEST_F(SchedulerTest, AFreedThreadTakesTheNextItemWithoutWaitingForTheTick) {
    // Ten minutes between ticks, so every start after the first must come from a thread that has
    // just been freed.
    timeouts.tickMs = 600'000;
    // Method 2 runs first, then method 1, each with a fresh scheduler and a list of nine rows.
    for (const int method : {2, 1}) {
        SCOPED_TRACE(method);
        options.method = method;
        options.threadCount = 3;
        scheduler.reset();
        list.clear();
        for (int i = 0; i < 9; ++i) {
            add("/m" + QByteArray::number(method) + "f" + QByteArray::number(i),
                Serve(kPdf, "application/pdf"), QStringLiteral("M%1F%2").arg(method).arg(i));
        }
        s().Start();
        pastInterval();
        s().startTick(); // the only tick: the timer's own comes after ten minutes
        // On failure, prints the summary of counts to show where the run stopped.
        ASSERT_TRUE(waitFor([&] { return list.statusCounts().finished == 9; }))
            << list.summaryText().toStdString();
        s().Stop();
    }
}

// The hold text always comes first. A message starting with the first case's prefix loses that
// prefix. An empty remainder, as in the last two cases, leaves the hold text alone with no
// trailing colon.
TEST(HeldByLogin, TheHoldComesFirstThenThePanelsReason) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"登录失败：登录网址无法打开", "登录失败，暂停新下载：登录网址无法打开"},
        {"其他原因", "登录失败，暂停新下载：其他原因"},
        {"", "登录失败，暂停新下载"},
        {"登录失败：", "登录失败，暂停新下载"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeldByLoginText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown))
            << c.message;
    }
}

// A scheduler that goes in the middle of a run, under either method, leaves nothing that fires
// later into the list and no part file behind.
TEST_F(SchedulerTest, DestroyedMidTransferLeavesNothingBehind) {
    Route drip = Serve(kPdf, "application/pdf");
    drip.dripBytes = 100;
    drip.dripIntervalMs = 40;
    for (const int method : {1, 2}) {
        SCOPED_TRACE(method);
        options.method = method;
        list.clear();
        const QByteArray path = "/gone" + QByteArray::number(method);
        const int row = add(path, drip, QStringLiteral("Gone%1").arg(method));
        options.autoStart = true;
        pastInterval();
        s().StartMonitor();
        s().Start();
        // received is the row's byte count text, so a value above zero means the transfer is under
        // way.
        ASSERT_TRUE(waitFor([&] { return list.item(row).received.toInt() > 0; }));
        scheduler.reset();
        const DownloadItem before = list.item(row);
        QTest::qWait(std::max(timeouts.stallMs, timeouts.asyncStallMs) + 300);
        EXPECT_EQ(list.item(row).received, before.received);
        EXPECT_EQ(list.item(row).status, before.status);
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}
