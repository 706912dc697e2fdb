// The add-all run and the analysis run without a browser: a stand-in result page and records
// served from 127.0.0.1. What they take, when they end, and that a run dropped midway reaches
// nothing afterwards.

#include "core/search/AddAllWalk.h"
#include "core/search/AnalysisListModel.h"
#include "core/search/AnalysisWalk.h"
#include "core/settings/AppValues.h"

#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quillax;
using namespace quillax::test;

namespace {

/// Result pages one after the other; a click on the footer's link loads the next one.
class FakeResultPage final : public ResultPageView {
public:
    void read(QObject* context, std::function<void(const ResultPageSnapshot&)> done) override {
        ++reads;
        QTimer::singleShot(0, context, [this, done] {
            done(current < pages.size() ? pages.at(current) : ResultPageSnapshot());
        });
    }
    void followFooterLink(int link, QObject* context, std::function<void(bool)> done) override {
        clicked << link;
        QTimer::singleShot(0, context, [this, done] {
            done(true);
            if (loadMs >= 0) {
                QTimer::singleShot(loadMs, this, [this] {
                    ++current;
                    Q_EMIT loaded(true);
                });
            }
        });
    }
    void load(const QString&) override {}

    QVector<ResultPageSnapshot> pages;
    int current = 0;
    int loadMs = 10; ///< -1: the next page never comes
    int reads = 0;
    QList<int> clicked;
};

EntryLink Link(const QString& cls, const QString& text, const QString& href) {
    return EntryLink{cls, text, href};
}

/// Page `number` of `count`, with two records; all but the last link to the next page.
ResultPageSnapshot Page(int number, int count) {
    ResultPageSnapshot page;
    page.hasResultList = true;
    page.url = QStringLiteral("http://results/%1").arg(number);
    for (int i = 0; i < 2; ++i) {
        const QString id = QStringLiteral("%1-%2").arg(number).arg(i);
        ResultEntry entry;
        entry.links << Link({}, QStringLiteral("Paper ") + id, QStringLiteral("http://t/") + id)
                    << Link(QStringLiteral("record-type pdf-ft"), QStringLiteral("PDF Full Text"),
                            QStringLiteral("http://pdf/") + id);
        page.entries << entry;
    }
    PageFooter footer{Link({}, QStringLiteral("1"), QStringLiteral("#"))};
    if (number < count) {
        footer << Link({}, QStringLiteral("下一个"), QStringLiteral("#"));
    }
    page.footers << footer;
    return page;
}

using Progress = QList<std::pair<int, qint64>>;

struct AddAllRun {
    explicit AddAllRun(int pages, int delaySeconds = 0, AddAllTimings timings = {10000, 20})
        : walk(
              page, list, QStringLiteral("/f/"), [delaySeconds] { return delaySeconds; }, timings) {
        for (int n = 1; n <= pages; ++n) {
            page.pages << Page(n, pages);
        }
        QObject::connect(&walk, &AddAllWalk::progress, [this](int p, qint64 s) {
            progress << std::pair{p, s};
        });
    }
    FakeResultPage page;
    AnalysisListModel list;
    QAbstractItemModelTester tester{&list, QAbstractItemModelTester::FailureReportingMode::Fatal};
    AddAllWalk walk;
    Progress progress;
};

} // namespace

TEST(AddAllWalk, TakesEveryPageAndEndsOnTheLast) {
    AddAllRun run(3);
    QSignalSpy finished(&run.walk, &AddAllWalk::finished);
    run.walk.start();
    EXPECT_TRUE(run.walk.running());
    ASSERT_TRUE(finished.wait(10000));
    QTest::qWait(50);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(run.walk.running());
    EXPECT_EQ(run.list.count(), 6);
    EXPECT_EQ(run.list.record(5).folder, QStringLiteral("/f/"));
    EXPECT_EQ(run.page.clicked, (QList<int>{1, 1}));
    EXPECT_EQ(run.progress, (Progress{{2, -1}, {2, 1}, {3, -1}, {3, 1}}));
    EXPECT_EQ(run.walk.pageNumber(), 3);
}

// How a run ends early: a page that never comes (the limit), a stop while a page loads, a stop
// during the pause, a page that cannot be read. The page shown is always taken.
TEST(AddAllWalk, EndsEarlyAndTakesThePageShown) {
    struct Case {
        const char* what;
        int loadMs;
        int delaySeconds;
        std::pair<int, qint64> stopAt; ///< stop when this progress is shown; {0, 0}: never
        int rows;
        Progress progress;
    };
    const Case cases[] = {
        {"the next page never comes", -1, 0, {0, 0}, 2, {{2, -1}}},
        {"a stop while the page loads", 3000, 0, {2, -1}, 2, {{2, -1}}},
        {"a stop during the pause", 10, 30, {2, 30}, 4, {{2, -1}, {2, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AddAllRun run(3, c.delaySeconds, {300, 0});
        run.page.loadMs = c.loadMs;
        QObject::connect(&run.walk, &AddAllWalk::progress, [&](int p, qint64 s) {
            if (std::pair{p, s} == c.stopAt) {
                run.walk.stop();
            }
        });
        QSignalSpy finished(&run.walk, &AddAllWalk::finished);
        run.walk.start();
        ASSERT_TRUE(finished.wait(5000));
        EXPECT_EQ(run.list.count(), c.rows);
        EXPECT_EQ(run.progress, c.progress);
        QTest::qWait(100);
        EXPECT_EQ(finished.size(), 1);
    }
    // An unreadable page (no document yet): nothing to take, nothing to follow.
    AddAllRun run(0);
    QSignalSpy finished(&run.walk, &AddAllWalk::finished);
    run.walk.start();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(run.list.count(), 0);
    EXPECT_TRUE(run.page.clicked.isEmpty());
}

// A walk deleted during the pause or during a read (its window closed) is called no more: the
// page's loads and the pending read reach nothing.
TEST(AddAllWalk, ADroppedWalkIsCalledNoMore) {
    for (const bool duringRead : {false, true}) {
        SCOPED_TRACE(duringRead);
        FakeResultPage page;
        page.pages << Page(1, 3) << Page(2, 3) << Page(3, 3);
        AnalysisListModel list;
        QAbstractItemModelTester tester(&list,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        auto* walk = new AddAllWalk(page, list, {}, [] { return 5; });
        int reports = 0;
        QObject::connect(walk, &AddAllWalk::progress, [&reports] { ++reports; });
        QObject::connect(walk, &AddAllWalk::finished, [&reports] { ++reports; });
        walk->start();
        if (!duringRead) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return reports >= 2; }, 5000)); // in the pause
        }
        const int before = reports;
        const int rows = list.count();
        delete walk;
        Q_EMIT page.loaded(true);
        QTest::qWait(300);
        EXPECT_EQ(reports, before);
        EXPECT_EQ(list.count(), rows);
    }
}

namespace {

/// The download list as the analysis sees it.
class RecordingQueue final : public DownloadQueue {
public:
    bool addItem(const QString& key, const QString& name, const QString&, const QString& folder,
                 const QString& referrer, const Citation&) override {
        if (keys.contains(key)) {
            return false;
        }
        keys << key;
        names << name;
        folders << folder;
        referrers << referrer;
        return true;
    }
    int count() const override { return static_cast<int>(keys.size()); }
    QStringList keys, names, folders, referrers;
};

struct AnalysisFixture {
    AnalysisFixture() {
        server.route("/r/1", Serve(R"(<input id="pdfUrl" value="/pdf/1.pdf">)", "text/html"));
        server.route("/r/2", Serve("<p>no full text</p>", "text/html"));
        server.route("/r/3", Serve(R"(<input id="pdfUrl" value="/pdf/1.pdf">)", "text/html"));
        Route slow = Serve(R"(<input id="pdfUrl" value="/pdf/4.pdf">)", "text/html");
        slow.delayHeadersMs = 300;
        server.route("/r/4", slow);
        for (int i = 1; i <= 4; ++i) {
            list.addRecord(QStringLiteral("Paper %1").arg(i),
                           server.url(QStringLiteral("/r/%1").arg(i)),
                           QStringLiteral("http://results/"), QStringLiteral("pdf"), {});
        }
        values.SaveFolder = QStringLiteral("/papers/");
    }
    TestHttpServer server;
    AnalysisListModel list;
    QAbstractItemModelTester tester{&list, QAbstractItemModelTester::FailureReportingMode::Fatal};
    RecordingQueue queue;
    AppValues values;
};

} // namespace

TEST(AnalysisWalk, AnalysesTheRowsOfTheRunAndCounts) {
    AnalysisFixture f;
    f.list.setStatus(1, RecordStatus::Failed);
    struct Case {
        AnalysisRun run;
        const char* message;
    };
    const Case cases[] = {
        // Rows 1, 3, 4: row 3 shares row 1's PDF.
        {AnalysisRun::Unanalysed, "分析完成：成功3，失败0，其中1条为相同PDF合并"},
        {AnalysisRun::Failed, "分析完成：成功0，失败1"},
        {AnalysisRun::All, "分析完成：成功3，失败1，其中3条为相同PDF合并"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        AnalysisWalk walk(
            f.list, c.run, [&f]() -> DownloadQueue* { return &f.queue; }, f.values);
        QSignalSpy finished(&walk, &AnalysisWalk::finished);
        walk.start();
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_FALSE(finished.first().first().toBool());
        EXPECT_EQ(walk.tally().message(false), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(f.queue.keys, (QStringList{f.server.url(QStringLiteral("/pdf/1.pdf")),
                                         f.server.url(QStringLiteral("/pdf/4.pdf"))}));
    EXPECT_EQ(f.queue.referrers.first(), f.list.record(0).link);
    EXPECT_EQ(f.queue.folders.first(), QStringLiteral("/papers/"));
    EXPECT_EQ(f.list.record(0).status, RecordStatus::Succeeded);
    EXPECT_EQ(f.list.record(1).status, RecordStatus::Failed);
    EXPECT_EQ(f.server.requests().first().headers.value("referer"), "http://results/");
}

// A stop ends the run once the record being fetched is done; rows removed meanwhile are not
// written to.
TEST(AnalysisWalk, StopsAfterTheRecordInHand) {
    AnalysisFixture f;
    AnalysisWalk walk(
        f.list, AnalysisRun::All, [&f]() -> DownloadQueue* { return &f.queue; }, f.values);
    QSignalSpy finished(&walk, &AnalysisWalk::finished);
    walk.start();
    walk.stop();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(walk.tally().message(true), QStringLiteral("分析已停止：成功1，失败0"));
    EXPECT_EQ(f.list.record(1).status, RecordStatus::NotAnalysed);

    // The slow row taken out of the list while its page comes: the row now there keeps its
    // status.
    f.list.clear();
    f.list.addRecord(QStringLiteral("slow"), f.server.url(QStringLiteral("/r/4")), {},
                     QStringLiteral("pdf"), {});
    AnalysisWalk again(
        f.list, AnalysisRun::All, [&f]() -> DownloadQueue* { return &f.queue; }, f.values);
    QSignalSpy done(&again, &AnalysisWalk::finished);
    again.start();
    f.list.clear();
    f.list.addRecord(QStringLiteral("other"), QStringLiteral("http://x/other"), {},
                     QStringLiteral("pdf"), {});
    ASSERT_TRUE(done.wait(20000));
    EXPECT_EQ(f.list.record(0).status, RecordStatus::NotAnalysed);
}

// A run deleted while a record page is on its way (its window closed) hands nothing over.
TEST(AnalysisWalk, ADroppedRunHandsNothingOver) {
    AnalysisFixture f;
    f.list.clear();
    f.list.addRecord(QStringLiteral("slow"), f.server.url(QStringLiteral("/r/4")), {},
                     QStringLiteral("pdf"), {});
    int asked = 0;
    auto* walk = new AnalysisWalk(
        f.list, AnalysisRun::All,
        [&]() -> DownloadQueue* {
            ++asked;
            return &f.queue;
        },
        f.values);
    walk->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.server.requestCount("/r/4") > 0; }, 5000));
    delete walk;
    QTest::qWait(600);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(f.queue.count(), 0);
    EXPECT_EQ(f.list.record(0).status, RecordStatus::NotAnalysed);
}
