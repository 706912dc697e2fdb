/*
 * Checks the start window, first the update notice rules by themselves, then a StartWindow built
 * by the fixture over a temporary settings file with an update delay of 1 ms. Loading paints the
 * window at once, fills the system values and enables the search button; the update check that
 * follows ends with updateCheckDone and either shows a notice that opens the product page, stays
 * quiet, or reports one network failure. The window also hides while a registered work window is
 * open and comes back when the last one closes. Message boxes, shell launches, sounds, the
 * registry and env are all recording or scratch versions held by the fixture.
 */
#include "ui/shell/StartWindow.h"

#include "core/settings/AppValues.h"
#include "core/settings/BrowserEmulation.h"
#include "core/settings/SettingsStore.h"
#include "platform/Registry.h"
#include "platform/SystemInfo.h"
#include "ui/download/DownloadWindow.h"
#include "ui/shell/UpdateNotice.h"

#include "DemoSite.h"
#include "ShellTestSupport.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace quillax;
using namespace quillax::settings_keys;
using quillax::test::Route;
using quillax::test::TestHttpServer;

// AcceptedNoticeText trims spaces and line ends and refuses blank text or more than 20 characters;
// IsNewerVersion accepts only three numeric dot parts and is true only when the notice is above
// the given version.
TEST(UpdateNoticeRules, AcceptedTextsAndTheVersionComparison) {
    struct Accepted {
        QString response;
        QString notice;
    };
    const Accepted accepted[] = {
        {QStringLiteral("1.1.120"), QStringLiteral("1.1.120")},
        {QStringLiteral("   1.1.120  "), QStringLiteral("1.1.120")},
        {QStringLiteral("1.1.120\r\n"), QStringLiteral("1.1.120")},
        {QStringLiteral("12345678901234567890"), QStringLiteral("12345678901234567890")},
        {QStringLiteral("123456789012345678901"), QString()}, // 21 characters
        {QStringLiteral("   "), QString()},
    };
    for (const Accepted& a : accepted) {
        EXPECT_EQ(AcceptedNoticeText(a.response), a.notice) << a.response.toStdString();
    }

    struct Newer {
        const char* notice;
        int major, minor, revision;
        bool newer;
    };
    const Newer cases[] = {
        {"1.1.120", 1, 1, 118, true},
        {"1.1.118", 1, 1, 118, false},
        {"1.1.117", 1, 1, 118, false},
        {"2.0.0", 1, 999, 999, true},
        {"1.2", 1, 0, 0, false},
        {"1.2.x", 1, 0, 0, false},
        {"1..2", 0, 0, 0, false},
        {"1.2.3.4", 0, 0, 0, false},
        {"1. 2.3", 1, 0, 0, true}, // a part with spaces around is still a number
        // Compared in single precision: above 2^24 neighbouring versions can compare equal.
        {"2.0.1", 2, 0, 0, false},
        {"2.0.2", 2, 0, 0, true},
    };
    for (const Newer& c : cases) {
        EXPECT_EQ(IsNewerVersion(QString::fromLatin1(c.notice), c.major, c.minor, c.revision),
                  c.newer)
            << c.notice;
    }
    EXPECT_EQ(UpdateNoticeCaption(QStringLiteral("1.1.120")),
              QStringLiteral("有最新版本：V1.1.120可以下载升级。"));
}

// open builds each window with a 1 ms update delay so the check starts at once; the timeout
// defaults to 30 s and only the silent-server case shortens it.
class StartWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<StartWindow> open(int updateTimeoutMs = 30'000) {
        StartWindowTiming timing;
        timing.updateDelayMs = 1;
        timing.updateTimeoutMs = updateTimeoutMs;
        return std::make_unique<StartWindow>(*store, values, nullptr, timing);
    }
    static void load(StartWindow& startWindow) {
        startWindow.load();
        ASSERT_TRUE(QTest::qWaitFor([&] { return startWindow.isLoadFinished(); }, 20'000));
    }
    /// Loads and waits until the update check has ended.
    static void loadAndCheck(StartWindow& startWindow) {
        // The spy is made before load so that an updateCheckDone sent while loading is still
        // counted.
        QSignalSpy done(&startWindow, &StartWindow::updateCheckDone);
        startWindow.load();
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() > 0; }, 20'000));
        // Exactly one: a check must not end twice.
        EXPECT_EQ(done.count(), 1);
    }
    template <typename T> static T* child(QWidget* w, const char* name) {
        return w->findChild<T*>(QString::fromLatin1(name));
    }
    static QLabel* label(StartWindow& startWindow, const char* name) {
        return child<QLabel>(&startWindow, name);
    }

    QTemporaryDir tmp;
    std::unique_ptr<SettingsStore> store =
        std::make_unique<SettingsStore>(tmp.path() + QStringLiteral("/Quillax.ini"));
    AppValues values;
    test::MakerEnvironment env;
    // The scratch registry starts from the keys SystemRegistryKeys derives from this machine's OS
    // release and kernel facts.
    test::ScratchRegistry registry{SystemRegistryKeys(ReadOsRelease(), ReadKernelFacts())};
    test::RecordingMessageBoxes boxes;
    test::RecordingShell shell;
    test::RecordingSounds sounds;
};

TEST_F(StartWindowTest, ShowsItselfFirstThenDescribesTheSystemAndBecomesReady) {
    store->write(kSettings, kMaxFileSize, QStringLiteral("25"));
    TestHttpServer server; // would be asked if anything were configured
    auto startWindow = open();
    QSignalSpy done(startWindow.get(), &StartWindow::updateCheckDone);
    // load is not waited on here, so the checks below see the window in its loading state:
    // visible, loading label shown, search button off.
    startWindow->load();

    // Painted while still loading.
    EXPECT_TRUE(startWindow->isVisible());
    EXPECT_EQ(startWindow->windowTitle(), QStringLiteral("Quillax"));
    EXPECT_EQ(label(*startWindow, "versionLabel")->text(), QStringLiteral("版本:1.0.0"));
    EXPECT_EQ(label(*startWindow, "fairUseLabel")->text(),
              QStringLiteral("(该软件仅用于科研人员辅助少量下载；请不要恶意下载和大量下载！)"));
    EXPECT_EQ(label(*startWindow, "loadingLabel")->text(),
              QStringLiteral("正在加载组件，请稍候..."));
    EXPECT_FALSE(label(*startWindow, "loadingLabel")->isHidden());
    EXPECT_TRUE(label(*startWindow, "newVersionLabel")->isHidden());
    auto* searchButton = child<QPushButton>(startWindow.get(), "searchButton");
    EXPECT_EQ(searchButton->text(), QStringLiteral("资料检索下载"));
    EXPECT_FALSE(searchButton->isEnabled());
    EXPECT_EQ(child<QPushButton>(startWindow.get(), "quitButton")->text(),
              QStringLiteral("退出软件"));
    EXPECT_FALSE(startWindow->windowIcon().isNull());

    ASSERT_TRUE(QTest::qWaitFor([&] { return startWindow->isLoadFinished(); }, 20'000));
    EXPECT_TRUE(label(*startWindow, "loadingLabel")->isHidden());
    EXPECT_TRUE(searchButton->isEnabled());
    // The expected 64 assumes a 64-bit test machine; the description starts with the product name,
    // or the fallback text when ProductNameOf gives nothing.
    EXPECT_EQ(SystemValues().OsBitness, QStringLiteral("64"));
    const QString product = ProductNameOf(ReadOsRelease());
    const QString description = SystemValues().SystemVersionText;
    EXPECT_TRUE(description.startsWith(product.isEmpty() ? QStringLiteral("Unknown System Version!")
                                                         : product + QStringLiteral(" 版本:")))
        << description.toStdString();
    EXPECT_TRUE(description.endsWith(QStringLiteral("[64位]"))) << description.toStdString();
    EXPECT_EQ(reg::RegReadDword(kBrowserEmulationKey, BrowserEmulationValueName()),
              QStringLiteral("10001"));
    // The 25 written to the store at 597 is read into values during loading.
    EXPECT_EQ(values.MaxFileSizeMB, 25.0);
    startWindow->grab().save(QStringLiteral("/tmp/quillax-start-window.png"));

    // Without a configured maker's site nothing is asked and nothing is said.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() > 0; }, 20'000));
    // The server was never given to env, so an empty request list shows no request was made to any
    // site.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(shell.started.isEmpty());
}

// Each body is served from a fresh route and read by a fresh window; only a newer three-part
// version shows a notice, and it opens the product page at once.
TEST_F(StartWindowTest, UpdateNoticeFromTheMakersSite) {
    TestHttpServer server;
    env.set(config::kEnvMakerSite, server.url(QStringLiteral("/")));
    const QString productPage = server.url(QStringLiteral("/quillax/"));
    struct Case {
        QByteArray body;
        QString label; ///< empty: nothing shown, nothing opened
    };
    const Case cases[] = {
        {"1.1.120", QStringLiteral("有最新版本：V1.1.120可以下载升级。")},
        {"1.0.0", QString()},                          // the program's own version
        {"0.9.9", QString()},                          // older
        {"1.2", QString()},                            // two parts
        {"1.2.x", QString()},                          // a part that is no number
        {"1.1.120.1.1.120.1.1.120.1.1.12", QString()}, // 30 characters
        {"   2.0.0   ", QStringLiteral("有最新版本：V2.0.0可以下载升级。")}, // spaces around
        {"3.0.0\n", QStringLiteral("有最新版本：V3.0.0可以下载升级。")},     // a line end
        {QByteArray("\x00\xff\xfe\x01\x89PNG", 8), QString()},               // binary
    };
    int asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        server.route("/Quillax/newver.txt", test::Serve(c.body, "text/plain"));
        shell.started.clear();
        auto startWindow = open();
        loadAndCheck(*startWindow);
        // asked rises with each case, so each window asked exactly once.
        EXPECT_EQ(server.requestCount("/Quillax/newver.txt"), ++asked);
        QLabel* notice = label(*startWindow, "newVersionLabel");
        EXPECT_EQ(notice->isHidden(), c.label.isEmpty());
        if (c.label.isEmpty()) {
            EXPECT_TRUE(shell.started.isEmpty());
        } else {
            EXPECT_EQ(notice->text(), c.label);
            // The page opened is the site's quillax folder, not the folder of the text file that
            // was read.
            EXPECT_EQ(shell.started, QStringList{QStringLiteral("xdg-open ") + productPage});
            // Clicking the notice opens the product page again.
            QTest::mouseClick(notice, Qt::LeftButton);
            EXPECT_EQ(shell.started.size(), 2);
        }
        EXPECT_TRUE(boxes.shown.isEmpty());
    }
}

TEST_F(StartWindowTest, AFailedCheckSaysSoOnceAndTheWindowStaysUsable) {
    TestHttpServer server;
    Route silent;
    // A delay of -1 never answers, so only the 300 ms timeout of that case ends the check.
    silent.delayHeadersMs = -1; // never answers
    Route huge;
    // 20 × 1024 × 1024 = 20,971,520 bytes, more than the check takes before it stops reading.
    huge.generatedBytes = 20 * 1024 * 1024;
    server.route("/missing/newver.txt", test::Serve("gone", "text/plain"));
    const auto answering = [](int status, const QByteArray& reason) {
        Route route = test::Serve("<html><body>no</body></html>", "text/html");
        route.status = status;
        route.reason = reason;
        return route;
    };
    server.route("/missing/Quillax/newver.txt", answering(404, "Not Found"));
    server.route("/gone/Quillax/newver.txt", answering(410, "Gone"));
    server.route("/broken/Quillax/newver.txt", answering(500, "Internal Server Error"));
    server.route("/busy/Quillax/newver.txt", answering(503, "Service Unavailable"));
    server.route("/silent/Quillax/newver.txt", silent);
    server.route("/huge/Quillax/newver.txt", huge);
    QString refused;
    {
        // The server is destroyed at the end of the block, so its url points at a port where
        // nothing listens any more: a refused connection.
        TestHttpServer gone;
        refused = gone.url(QStringLiteral("/"));
    }
    struct Case {
        QString site;
        int timeoutMs;
        bool reported;
    };
    // 404 and 410 count as reached-but-no-notice and stay quiet; 500, 503, a refused connection
    // and a timeout each bring one report.
    const Case cases[] = {
        // The maker's site was reached and publishes no notice: nothing to announce, and the
        // network is fine.
        {server.url(QStringLiteral("/missing/")), 20'000, false},
        {server.url(QStringLiteral("/gone/")), 20'000, false},
        // A server error, a refused connection and a silent server are failures.
        {server.url(QStringLiteral("/broken/")), 20'000, true},
        {server.url(QStringLiteral("/busy/")), 20'000, true},
        {refused, 20'000, true},
        {server.url(QStringLiteral("/silent/")), 300, true},
        // Cut off at the request's limit: no notice, and no network failure either.
        {server.url(QStringLiteral("/huge/")), 20'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site.toStdString());
        env.set(config::kEnvMakerSite, c.site);
        boxes.shown.clear();
        auto startWindow = open(c.timeoutMs);
        load(*startWindow);
        EXPECT_TRUE(child<QPushButton>(startWindow.get(), "searchButton")->isEnabled());
        QSignalSpy done(startWindow.get(), &StartWindow::updateCheckDone);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() > 0; }, 20'000));
        QTest::qWait(50); // a second report would come from the same event queue
        if (c.reported) {
            // One report only, the error-icon message asking to keep the network working, whatever
            // the failure.
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown[0].text, QStringLiteral("请保持网络畅通！"));
            EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Error);
        } else {
            EXPECT_TRUE(boxes.shown.isEmpty());
        }
        EXPECT_TRUE(label(*startWindow, "newVersionLabel")->isHidden());
        EXPECT_TRUE(shell.started.isEmpty());
    }
    // The quiet answers were asked for and answered, not skipped.
    EXPECT_EQ(server.requestCount("/missing/Quillax/newver.txt"), 1);
    EXPECT_EQ(server.requestCount("/gone/Quillax/newver.txt"), 1);
}

// The demo library site publishes the program's own version: a demo start announces nothing
// and says nothing.
TEST_F(StartWindowTest, TheDemoSitesNoticeNamesThisVersion) {
    demo::DemoSite site{demo::DemoOptions()};
    ASSERT_TRUE(site.start());
    env.set(config::kEnvMakerSite, site.baseUrl());
    auto startWindow = open();
    loadAndCheck(*startWindow);
    // The 200 in the log shows the notice was fetched; it names 1.0.0, the version on the label at
    // 606, which is not newer, so nothing is shown.
    EXPECT_TRUE(site.requestLog().contains(QStringLiteral("GET /Quillax/newver.txt 200")))
        << site.requestLog().join(u'\n').toStdString();
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(label(*startWindow, "newVersionLabel")->isHidden());
    EXPECT_TRUE(shell.started.isEmpty());
}

TEST_F(StartWindowTest, HiddenWhileAWorkWindowIsOpenShownWhenAllHaveClosed) {
    auto startWindow = open();
    load(*startWindow);
    QPointer<DownloadWindow> downloads;
    // The opener makes the download window only while the pointer is null, so the second click at
    // 811 reshows the same window until it is destroyed.
    startWindow->setSearchWindowOpener([&]() -> QWidget* {
        if (downloads.isNull()) {
            downloads = new DownloadWindow(*store, values);
        }
        downloads->show();
        return downloads;
    });
    child<QPushButton>(startWindow.get(), "searchButton")->click();
    ASSERT_FALSE(downloads.isNull());
    EXPECT_TRUE(downloads->isVisible());
    EXPECT_FALSE(startWindow->isVisible());

    // The search window registers itself the same way.
    auto* search = new QMainWindow;
    search->setObjectName(QStringLiteral("searchWindow"));
    // RegisterWorkWindow lets the start window count this window as open, as it counts the
    // download window.
    RegisterWorkWindow(search);
    search->show();

    // The search window closes while the download window is open: still hidden.
    EXPECT_TRUE(search->close());
    QTest::qWait(20);
    EXPECT_FALSE(startWindow->isVisible());

    // A close the download window refuses changes nothing.
    downloads->list().addItem(QStringLiteral("https://a.test/1.pdf"), QStringLiteral("T"),
                              QStringLiteral("pdf"), tmp.path(), QString());
    boxes.answer = MsgResult::No;
    EXPECT_FALSE(downloads->close());
    QTest::qWait(20);
    EXPECT_TRUE(downloads->isVisible());
    EXPECT_FALSE(startWindow->isVisible());

    // Once it really closes, the start window is back as it was left.
    boxes.answer = MsgResult::Yes;
    EXPECT_TRUE(downloads->close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return startWindow->isVisible(); }, 5'000));
    EXPECT_FALSE(startWindow->hasOpenWorkWindow());
    EXPECT_TRUE(label(*startWindow, "loadingLabel")->isHidden());
    EXPECT_TRUE(child<QPushButton>(startWindow.get(), "searchButton")->isEnabled());

    // Again, with a download window that is destroyed when it closes.
    child<QPushButton>(startWindow.get(), "searchButton")->click();
    EXPECT_FALSE(startWindow->isVisible());
    // With WA_DeleteOnClose the close destroys the window, the QPointer turns null, and the start
    // window must still come back.
    downloads->setAttribute(Qt::WA_DeleteOnClose);
    EXPECT_TRUE(downloads->close());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return downloads.isNull() && startWindow->isVisible(); }, 5'000));

    // Closing the start window ends the program; the windows still alive go with it.
    QPointer<QMainWindow> leftover = search;
    QSignalSpy closed(startWindow.get(), &StartWindow::closed);
    EXPECT_TRUE(startWindow->close());
    // closed is sent once, from the start window's own close.
    EXPECT_EQ(closed.count(), 1);
    startWindow.reset();
    EXPECT_TRUE(leftover.isNull());
}
