/*
 * Tests the single-stream download engine, and in two cases the threaded engine, against a local
 * test HTTP server, judging each download by the row's fields in the list model and by what is
 * left in a temporary folder. The fixture owns the server, list, run state, options and timeouts,
 * and builds one engine over them; a test shapes a route (status, length, delays, stalls, cuts or
 * raw bytes), adds a row for it, then runs the row and waits until the engine stops transferring.
 * The shared state.IsDownloading flag matters across tests: set before a start it turns the row
 * back to waiting, and cleared during a transfer it cancels it. A second fixture adds an HTTPS
 * server for certificate and redirect checks.
 */
#include "core/download/SingleStreamEngine.h"
#include "core/download/ThreadedEngine.h"

#include "platform/Network.h"

#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace quillax;
using namespace quillax::test;
using Col = DownloadListModel::Column;

namespace {

// 9 header bytes, 5000 filler bytes and a 6-byte trailer: 5015 bytes, the size text the first test
// expects.
const QByteArray kPdf = "%PDF-1.4\n" + QByteArray(5000, 'p') + "\n%%EOF";
// A login form page; the tests expect it stored as type htm whatever Content-Type or status brings
// it.
const QByteArray kLoginPage =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><title>Sign in</title></head>"
    "<body><form id=\"login\"><input name=\"user\"></form></body></html>";

} // namespace

// Members are declared before the engine that takes references to them, so they exist when it is
// built and outlive it, since members are destroyed in reverse order.
class SingleStreamEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Short waits keep the stall and no-answer cases well inside run's 30 s wait;
        // DestroyedMidTransferLeavesNothingBehind waits stallMs + 300 ms on top of these.
        timeouts.headerWaitMs = 1500;
        timeouts.stallMs = 1200;
        timeouts.fallbackWaitMs = 5000;
        // The trailing slash lets file() join a name by plain concatenation; the subfolder does
        // not exist yet, and tests that write into it first call mkpath, while the others leave it
        // to the engine.
        folder = tmp.path() + QStringLiteral("/papers/");
    }

    // addItem appends, so the new row's index is count - 1; every row asks for the pdf extension.
    int add(const QByteArray& path, const QString& name = QStringLiteral("Title"),
            const QString& referrer = QString()) {
        list.addItem(server.url(QString::fromLatin1(path)), name, QStringLiteral("pdf"), folder,
                     referrer);
        return list.count() - 1;
    }
    /// Downloads the row to its end; true when it ended stored or skipped.
    bool run(int row) {
        // A refused start (as under a set IsDownloading flag) returns at once without waiting, so
        // callers read false with the row left as the engine put it.
        if (!engine.startRow(row)) {
            return false;
        }
        // EXPECT rather than ASSERT, so a timeout is reported and the status check below still
        // runs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !engine.isTransferring(); }, 30000));
        // Finished also covers skipped rows (large file, existing file) and stored web pages,
        // which is why those cases expect true.
        return item(row).status == ItemStatus::Finished;
    }
    const DownloadItem& item(int row) const { return list.item(row); }
    QString file(const QString& name) const { return folder + name; }
    QStringList files() const {
        // Hidden files are listed too, so a hidden leftover still makes an emptiness check fail.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir tmp;
    QString folder;
    TestHttpServer server;
    DownloadListModel list;
    DownloadRunState state;
    DownloadOptions options;
    DownloadTimeouts timeouts;
    SingleStreamEngine engine{list, state, options, timeouts};
    RecordingMessageBoxes boxes;
};

// Row A gets a Content-Length and row B does not; both must end with the full size in size and
// received and with 100%.
TEST_F(SingleStreamEngineTest, StoresAFileWithAndWithoutLength) {
    server.route("/a.pdf", Serve(kPdf, "application/pdf"));
    Route noLength = Serve(kPdf, "application/pdf");
    noLength.sendLength = false;
    server.route("/b.pdf", noLength);
    const int a = add("/a.pdf", QStringLiteral("A"));
    const int b = add("/b.pdf", QStringLiteral("B"));

    EXPECT_TRUE(run(a));
    EXPECT_TRUE(run(b));
    const QString size = QString::number(kPdf.size());
    for (int row : {a, b}) {
        EXPECT_EQ(item(row).status, ItemStatus::Finished);
        EXPECT_EQ(item(row).size, size);
        EXPECT_EQ(item(row).received, size);
        EXPECT_EQ(item(row).percent, QStringLiteral("100%"));
        EXPECT_EQ(item(row).type, QStringLiteral("pdf"));
        EXPECT_EQ(item(row).folder, folder);
    }
    EXPECT_EQ(ReadFile(file(QStringLiteral("A.pdf"))), kPdf);
    EXPECT_EQ(ReadFile(file(QStringLiteral("B.pdf"))), kPdf);
    EXPECT_FALSE(state.IsDownloading);
    // No whole-file fetch (it would come without a Referer).
    for (const ReceivedRequest& r : server.requests()) {
        EXPECT_TRUE(r.headers.contains("referer")) << r.path.toStdString();
    }
}

// With no referrer the engine sends the scheme, host and port of the URL, with no trailing slash.
TEST_F(SingleStreamEngineTest, SendsTheReferrerOrTheSiteRoot) {
    server.route("/a.pdf", Serve(kPdf, "application/pdf"));
    server.route("/b.pdf", Serve(kPdf, "application/pdf"));
    run(add("/a.pdf", QStringLiteral("A"), QStringLiteral("https://search.example/record/1")));
    run(add("/b.pdf", QStringLiteral("B")));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].headers.value("referer"), "https://search.example/record/1");
    EXPECT_EQ(server.requests()[1].headers.value("referer"),
              QStringLiteral("http://127.0.0.1:%1").arg(server.port()).toUtf8());
}

// The charset row declares JavaScript but holds HTML and ends as htm; the disposition row takes
// caj from the filename in Content-Disposition although the body is plain bytes.
TEST_F(SingleStreamEngineTest, TypesComeFromTheHeadersAndThenFromTheContent) {
    Route charset = Serve(kLoginPage, "text/javascript; charset=utf-8");
    Route disposition = Serve("binary data here", "application/octet-stream");
    disposition.headers.append(qMakePair(QByteArray("Content-Disposition"),
                                         QByteArray("attachment; filename=\"paper.caj\"")));
    Route login = Serve(kLoginPage, "text/html");
    server.route("/charset", charset);
    server.route("/disp", disposition);
    server.route("/login", login);
    const int c = add("/charset", QStringLiteral("C"));
    const int d = add("/disp", QStringLiteral("D"));
    const int l = add("/login", QStringLiteral("L"));
    for (int row : {c, d, l}) {
        EXPECT_TRUE(run(row));
    }
    EXPECT_EQ(item(c).type, QStringLiteral("htm"));
    EXPECT_EQ(item(d).type, QStringLiteral("caj"));
    // text/html names it .html; the content says htm, so the file is renamed.
    EXPECT_EQ(item(l).type, QStringLiteral("htm"));
    EXPECT_EQ(files(), (QStringList{QStringLiteral("C.htm"), QStringLiteral("D.caj"),
                                    QStringLiteral("L.htm")}));
}

// A 203 without length is the case that sends the engine down its second, whole-body request.
TEST_F(SingleStreamEngineTest, WithoutLengthOrSuccessTheBodyIsFetchedAgainWhole) {
    Route notFound = Serve(kLoginPage, "text/html");
    notFound.status = 203;
    notFound.reason = "Non-Authoritative Information";
    notFound.sendLength = false;
    server.route("/gone", notFound);
    const int row = add("/gone");
    EXPECT_TRUE(run(row));
    // The whole-file fetch is a second request, without a Referer. (Qt may repeat a GET on a
    // connection it found closed, so the count is a lower bound.)
    EXPECT_GE(server.requestCount("/gone"), 2);
    // The whole-body request is the last one received and carries no Referer, unlike every normal
    // request.
    EXPECT_FALSE(server.requests().last().headers.contains("referer"));
    EXPECT_EQ(item(row).status, ItemStatus::Finished);
    EXPECT_EQ(item(row).percent, QStringLiteral("100%"));
    EXPECT_EQ(item(row).type, QStringLiteral("htm"));
    EXPECT_EQ(ReadFile(file(QStringLiteral("Title.htm"))), kLoginPage);
}

// 401 and 403 pages are kept as web pages, while 404, 410 and 500 fail with 下载失败 in the size
// column and no file under the row's name.
TEST_F(SingleStreamEngineTest, LoginPagesAreStoredAndRecognisedAndErrorPagesFail) {
    // A login page may come with 401 or 403: stored, and recognised as a web page.
    for (int code : {401, 403}) {
        Route page = Serve(kLoginPage, "text/html");
        page.status = code;
        page.reason = "Error";
        const QByteArray path = "/e" + QByteArray::number(code);
        server.route(path, page);
        const int row = add(path, QString::number(code));
        EXPECT_TRUE(run(row));
        EXPECT_EQ(item(row).status, ItemStatus::Finished);
        EXPECT_EQ(item(row).type, QStringLiteral("htm"));
    }
    // "Not there" or a failed server: the page is not the file, with or without a length. (A
    // 503 asks for a pause instead; the politeness tests cover it.)
    for (int code : {404, 410, 500}) {
        for (bool length : {true, false}) {
            Route page = Serve("<html>error</html>", "text/html");
            page.status = code;
            page.reason = "Error";
            page.sendLength = length;
            // A path such as /f404l gives each code and length its own route and its own row name,
            // so the file check below sees only this row's files.
            const QByteArray path = "/f" + QByteArray::number(code) + (length ? "l" : "n");
            server.route(path, page);
            const QString name = QString::fromLatin1(path.mid(1));
            const int row = add(path, name);
            EXPECT_FALSE(run(row)) << code;
            EXPECT_EQ(item(row).status, ItemStatus::Failed) << code;
            EXPECT_EQ(item(row).size, QStringLiteral("下载失败")) << code;
            EXPECT_TRUE(
                QDir(folder).entryList({name + QStringLiteral(".*")}, QDir::Files).isEmpty())
                << code;
        }
    }
}

// Method 2 meets the same answers: the row fails and says the status, and neither the error
// page nor the two-byte placeholder is left in the folder, with or without a length.
TEST_F(SingleStreamEngineTest, ErrorPagesFailUnderMethodTwoAndLeaveNothing) {
    // Under method 2 the row's reason must state the exact status, one text per code.
    struct Case {
        int code;
        const char* reason;
    };
    const Case cases[] = {{404, "服务器返回404"}, {410, "服务器返回410"}, {500, "服务器返回500"}};
    ASSERT_TRUE(QDir().mkpath(folder));
    // The threaded engine shares the fixture's list, state, options and timeouts with the
    // single-stream engine.
    ThreadedEngine threads(list, state, options, timeouts);
    for (const Case& c : cases) {
        for (bool length : {true, false}) {
            SCOPED_TRACE(std::to_string(c.code) + (length ? " with length" : " without length"));
            Route page = Serve("<html><body>error page</body></html>", "text/html");
            page.status = c.code;
            page.reason = "Error";
            page.sendLength = length;
            const QByteArray path = "/m" + QByteArray::number(c.code) + (length ? "l" : "n");
            server.route(path, page);
            const int row = add(path, QString::fromLatin1(path.mid(1)));
            // Thread slot 0 is given the row, its URL and the target path built from the row name
            // with a .pdf extension.
            threads.startThread(0, row, server.url(QString::fromLatin1(path)),
                                file(item(row).name + QStringLiteral(".pdf")));
            // Slot 0 must be idle before the next case reuses it.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !threads.isThreadBusy(0); }, 8000));
            EXPECT_EQ(item(row).status, ItemStatus::Failed);
            EXPECT_EQ(item(row).reason, QString::fromUtf8(c.reason));
            EXPECT_EQ(item(row).size, QStringLiteral("下载失败"));
            EXPECT_NE(item(row).percent, QStringLiteral("100%"));
            // createdFile stays false: a failed row does not record a file of its own.
            EXPECT_FALSE(item(row).createdFile);
            // The writer thread removes a discarded part file soon after the row has ended.
            EXPECT_TRUE(QTest::qWaitFor([&] { return files().isEmpty(); }, 3000))
                << files().join(QLatin1Char(',')).toStdString();
        }
    }
}

// 10 MB is taken as 10 × 1024 × 1024 = 10485760 bytes: a body of exactly that size is stored, one
// byte more is skipped.
TEST_F(SingleStreamEngineTest, TheSizeLimitCountsExactBytes) {
    options.maxFileSizeMB = 10;
    const qint64 limit = 10 * 1024 * 1024;
    Route exact;
    exact.generatedBytes = limit;
    exact.headers = {{"Content-Type", "application/pdf"}};
    Route over = exact;
    over.generatedBytes = limit + 1;
    server.route("/exact", exact);
    server.route("/over", over);
    const int e = add("/exact", QStringLiteral("E"));
    const int o = add("/over", QStringLiteral("O"));

    EXPECT_TRUE(run(e));
    EXPECT_EQ(item(e).status, ItemStatus::Finished);
    EXPECT_EQ(item(e).percent, QStringLiteral("100%"));
    EXPECT_EQ(QFileInfo(file(QStringLiteral("E.pdf"))).size(), limit);

    EXPECT_TRUE(run(o));
    EXPECT_EQ(item(o).status, ItemStatus::Finished);
    EXPECT_EQ(item(o).percent, QStringLiteral("大文件，跳过"));
    // The over-limit row ends Finished with the large-file text, and no O.pdf appears.
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("O.pdf")))); // refused before any file
}

// A cut body under the article's title would pass for the paper: nothing of it is kept.
TEST_F(SingleStreamEngineTest, AFileWithoutLengthStopsAtTheSizeLimitAndKeepsNothing) {
    // By the scale the previous test shows, 0.5 MB is 524288 bytes; the 2 MiB body has no length,
    // so the limit is found only while receiving.
    options.maxFileSizeMB = 0.5;
    Route big;
    big.generatedBytes = 2 * 1024 * 1024;
    big.sendLength = false;
    server.route("/big", big);
    const int row = add("/big");
    EXPECT_TRUE(run(row));
    EXPECT_EQ(item(row).status, ItemStatus::Finished);
    EXPECT_EQ(item(row).percent, QStringLiteral("大文件，跳过"));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("Title.pdf"))));
    // Neither the target name nor any other file, hidden ones included, may remain.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(SingleStreamEngineTest, BrokenTransfersFailAndLeaveNoFile) {
    struct Case {
        const char* what;
        Route route;
        const char* sizeText;
    };
    // A negative header delay stands for headers that never come, the "no response at all" case.
    Route stallHeaders = Serve(kPdf, "application/pdf");
    stallHeaders.delayHeadersMs = -1;
    Route stallBody = Serve(kPdf, "application/pdf");
    stallBody.stallAfterBytes = 1000;
    Route closed = Serve(kPdf, "application/pdf");
    closed.closeAfterBytes = 1000;
    Route reset = closed;
    reset.resetOnClose = true;
    // The size column tells the cases apart: empty when no headers ever came, 下载失败 once a transfer
    // had begun.
    const Case cases[] = {
        {"no response at all", stallHeaders, ""},
        {"a stall half-way", stallBody, "下载失败"},
        {"closed before the announced length", closed, "下载失败"},
        {"reset before the announced length", reset, "下载失败"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QByteArray path = "/broken" + QByteArray::number(n);
        server.route(path, c.route);
        const int row = add(path, QStringLiteral("B%1").arg(n++));
        EXPECT_FALSE(run(row)) << c.what;
        EXPECT_EQ(item(row).status, ItemStatus::Failed) << c.what;
        EXPECT_EQ(item(row).size, QString::fromUtf8(c.sizeText)) << c.what;
    }
    // After all four broken transfers the folder holds nothing, not even a partial file.
    EXPECT_TRUE(files().isEmpty()) << files().join(QLatin1Char(',')).toStdString();
}

TEST_F(SingleStreamEngineTest, MalformedResponsesEndInAStateThatMatchesTheFile) {
    struct Case {
        const char* what;
        QByteArray raw;
        ItemStatus status;
        QByteArray stored; ///< expected file content when finished
    };
    // Each case gives the exact bytes on the wire, and the stored file must agree with the row's
    // final status.
    const Case cases[] = {
        {"body longer than announced",
         "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: 8\r\n\r\n%PDF-1.4 "
         "and more",
         ItemStatus::Finished, "%PDF-1.4"},
        // A length that is no number counts as no length: the body runs to the end.
        {"malformed length",
         "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: abc\r\n\r\n%PDF-x",
         ItemStatus::Finished, "%PDF-x"},
        // Two different lengths: no way to tell which part of the body is the file.
        {"duplicated conflicting length",
         "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nContent-Length: 9\r\n\r\n%PDF-xyz1",
         ItemStatus::Failed, ""},
        // A chunk size that is no number breaks the body: nothing of it is kept.
        {"broken chunked body",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n%PDF\r\nZZ\r\nxx\r\n",
         ItemStatus::Failed, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        Route r;
        r.raw = c.raw;
        const QByteArray path = "/raw" + QByteArray::number(n);
        server.route(path, r);
        const QString name = QStringLiteral("R%1").arg(n++);
        const int row = add(path, name);
        // run's result is ignored here; the status is checked per case instead.
        run(row);
        EXPECT_EQ(item(row).status, c.status) << c.what;
        if (c.status == ItemStatus::Finished) {
            EXPECT_EQ(ReadFile(file(name + QStringLiteral(".pdf"))), c.stored) << c.what;
        } else {
            EXPECT_FALSE(QFile::exists(file(name + QStringLiteral(".pdf")))) << c.what;
        }
    }
}

// A redirect to another path is followed and stored; a route that redirects to itself must stop
// and fail.
TEST_F(SingleStreamEngineTest, RedirectsAreFollowedButNotLoopedOrDowngraded) {
    server.route("/final.pdf", Serve(kPdf, "application/pdf"));
    server.route("/moved", RedirectTo(server.url(QStringLiteral("/final.pdf"))));
    server.route("/loop", RedirectTo(server.url(QStringLiteral("/loop"))));
    const int moved = add("/moved", QStringLiteral("M"));
    const int loop = add("/loop", QStringLiteral("L"));
    EXPECT_TRUE(run(moved));
    EXPECT_EQ(item(moved).status, ItemStatus::Finished);
    EXPECT_EQ(ReadFile(file(QStringLiteral("M.pdf"))), kPdf);
    // The loop fails as no answer does: nothing received, and the row says why.
    EXPECT_FALSE(run(loop));
    EXPECT_EQ(item(loop).status, ItemStatus::Failed);
    // A looped redirect receives no body, so size, received and percent all stay empty.
    EXPECT_EQ(QStringList({item(loop).size, item(loop).received, item(loop).percent}),
              QStringList({QString(), QString(), QString()}));
    EXPECT_EQ(item(loop).reason, QStringLiteral("网址重定向次数过多"));
    EXPECT_EQ(files(), QStringList{QStringLiteral("M.pdf")});
}

// 5015 bytes in 700-byte pieces every 30 ms is 8 pieces over about 240 ms; each gap is far below
// the 1200 ms stall limit, so the transfer must not be cut as stalled.
TEST_F(SingleStreamEngineTest, ASlowDripCompletes) {
    Route drip = Serve(kPdf, "application/pdf");
    drip.dripBytes = 700;
    drip.dripIntervalMs = 30;
    server.route("/drip", drip);
    const int row = add("/drip");
    EXPECT_TRUE(run(row));
    EXPECT_EQ(item(row).status, ItemStatus::Finished);
    EXPECT_EQ(ReadFile(file(QStringLiteral("Title.pdf"))), kPdf);
}

// 100 bytes every 50 ms takes about 2.5 s for 5015 bytes, so clearing the flag at 300 ms lands
// mid-transfer and must cancel it.
TEST_F(SingleStreamEngineTest, StopDeletesThePartialFileAndSaysCancelled) {
    Route drip = Serve(kPdf, "application/pdf");
    drip.dripBytes = 100;
    drip.dripIntervalMs = 50;
    server.route("/drip", drip);
    const int row = add("/drip");
    QTimer::singleShot(300, [this] { state.IsDownloading = false; });
    EXPECT_FALSE(run(row));
    EXPECT_EQ(item(row).status, ItemStatus::Failed);
    EXPECT_EQ(item(row).size, QStringLiteral("下载取消"));
    EXPECT_TRUE(files().isEmpty());
}

// With IsDownloading already set, the engine refuses the start, puts the row back to Waiting with
// 等待重新下载, and sends no request.
TEST_F(SingleStreamEngineTest, ABusyEngineSendsTheItemBackToWaiting) {
    server.route("/a.pdf", Serve(kPdf, "application/pdf"));
    const int row = add("/a.pdf");
    state.IsDownloading = true;
    EXPECT_FALSE(run(row));
    EXPECT_EQ(item(row).status, ItemStatus::Waiting);
    EXPECT_EQ(item(row).size, QStringLiteral("等待重新下载"));
    EXPECT_EQ(server.requests().size(), 0);
}

// Each policy meets an existing Title.pdf holding the 8 bytes "precious".
TEST_F(SingleStreamEngineTest, SameNamePoliciesNeverLoseAFileBySurprise) {
    server.route("/a", Serve(kPdf, "application/pdf"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(WriteFile(file(QStringLiteral("Title.pdf")), "precious"));

    // Skip: the headers name a file that exists; it is kept and nothing is written.
    options.policy = DuplicateNamePolicy::Skip;
    // The row asks for dat, but the response's application/pdf type names Title.pdf, which exists,
    // so Skip keeps it; the size shown is 8, the existing file's length.
    list.addItem(server.url(QStringLiteral("/a")), QStringLiteral("Title"), QStringLiteral("dat"),
                 folder, QString());
    EXPECT_TRUE(run(0));
    EXPECT_EQ(item(0).status, ItemStatus::Finished);
    EXPECT_EQ(item(0).percent, QStringLiteral("已存在，跳过"));
    EXPECT_EQ(item(0).size, QStringLiteral("8"));
    EXPECT_EQ(ReadFile(file(QStringLiteral("Title.pdf"))), QByteArray("precious"));

    // Rename: a numbered name, the old file untouched.
    options.policy = DuplicateNamePolicy::Rename;
    // Each later row uses its own query string so its route is separate; the route is added after
    // the row but before run, which is when the request is made.
    list.addItem(server.url(QStringLiteral("/a")) + QStringLiteral("?2"), QStringLiteral("Title"),
                 QStringLiteral("pdf"), folder, QString());
    server.route("/a?2", Serve(kPdf, "application/pdf"));
    EXPECT_TRUE(run(1));
    // Rename numbers the name as Title[001] and writes there, leaving the original untouched.
    EXPECT_EQ(item(1).name, QStringLiteral("Title[001]"));
    EXPECT_EQ(ReadFile(file(QStringLiteral("Title[001].pdf"))), kPdf);
    EXPECT_EQ(ReadFile(file(QStringLiteral("Title.pdf"))), QByteArray("precious"));

    // Overwrite: the user asked for it.
    options.policy = DuplicateNamePolicy::Overwrite;
    list.addItem(server.url(QStringLiteral("/a")) + QStringLiteral("?3"), QStringLiteral("Title"),
                 QStringLiteral("pdf"), folder, QString());
    server.route("/a?3", Serve(kPdf, "application/pdf"));
    EXPECT_TRUE(run(2));
    // Only Overwrite replaces the existing file's content.
    EXPECT_EQ(ReadFile(file(QStringLiteral("Title.pdf"))), kPdf);
}

// A plain file named blocker stands where a folder is needed, so the row's folder cannot be
// created; the row fails and blocker stays the only file in the temporary folder.
TEST_F(SingleStreamEngineTest, AFolderThatCannotBeCreatedWritesNothingElsewhere) {
    server.route("/a", Serve(kPdf, "application/pdf"));
    ASSERT_TRUE(WriteFile(tmp.path() + QStringLiteral("/blocker"), "x"));
    list.addItem(server.url(QStringLiteral("/a")), QStringLiteral("T"), QStringLiteral("pdf"),
                 tmp.path() + QStringLiteral("/blocker/sub/"), QString());
    EXPECT_FALSE(run(0));
    EXPECT_EQ(item(0).status, ItemStatus::Failed);
    EXPECT_EQ(item(0).size, QStringLiteral("下载失败"));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{QStringLiteral("blocker")});
}

// A stored login page with sounds on must emit one sound, 101, one transferEnded, one
// transferStarted and one Finished outcome with empty text; a later failed transfer must emit
// sound 103.
TEST_F(SingleStreamEngineTest, FinalStepsReportSoundsLoginAndPanels) {
    options.sounds = true;
    options.autoLogin = true;
    server.route("/login", Serve(kLoginPage, "text/html"));
    const int row = add("/login");
    QSignalSpy sounds(&engine, &SingleStreamEngine::soundRequested);
    QSignalSpy ended(&engine,
                     &SingleStreamEngine::transferEnded); // the scheduler decides on a login
    QSignalSpy started(&engine, &SingleStreamEngine::transferStarted);
    QSignalSpy outcomes(&engine, &SingleStreamEngine::transferOutcome);
    QSignalSpy states(&engine, &SingleStreamEngine::connectionStateChanged);
    // Taken before the run, so LastFinishMonotonicMs must have been set at or after this point.
    const qint64 before = MonotonicMs();
    run(row);
    ASSERT_EQ(sounds.size(), 1);
    EXPECT_EQ(sounds[0][0].toInt(), 101);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0][0].toInt(), row);
    EXPECT_GE(state.LastFinishMonotonicMs, before);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0][0].toInt(), row);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0][0].toInt(), row);
    EXPECT_EQ(outcomes[0][1].value<TransferEngine::Outcome>(), TransferEngine::Outcome::Finished);
    EXPECT_TRUE(outcomes[0][2].toString().isEmpty());
    // Connection-state signals are turned into texts with StateText, and the test looks for the
    // first and the completed state among them.
    QStringList stateWords;
    for (const auto& args : states) {
        stateWords << SingleStreamEngine::StateText(
            static_cast<int>(args[0].value<SingleStreamEngine::ConnectionState>()), args[1].toInt(),
            args[2].toString());
    }
    EXPECT_TRUE(stateWords.contains(QStringLiteral("1 正在查询所指定的主机的 IP 地址...")));
    EXPECT_TRUE(stateWords.contains(QStringLiteral("12 该请求已经完成，并且所有数据均已接收到。")));

    // Closing after 10 of the announced bytes makes this transfer fail, which selects the failure
    // sound.
    Route stall = Serve(kPdf, "application/pdf");
    stall.closeAfterBytes = 10;
    server.route("/fail", stall);
    sounds.clear();
    run(add("/fail", QStringLiteral("F")));
    ASSERT_EQ(sounds.size(), 1);
    EXPECT_EQ(sounds[0][0].toInt(), 103);
}

// An xml body is no document: both methods end it as a web page, with the page's sound.
TEST_F(SingleStreamEngineTest, AnXmlBodyEndsAsAWebPageUnderBothMethods) {
    // An xml body with sounds on must end Finished under both methods, keep type xml, and give
    // sound 101.
    options.sounds = true;
    server.route("/x",
                 Serve("<?xml version=\"1.0\"?>\n<record><title>T</title></record>\n", "text/xml"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ThreadedEngine threads(list, state, options, timeouts);
    for (const int method : {1, 2}) {
        SCOPED_TRACE(method);
        // Method 2 keeps the type the row had when it started; method 1 takes it from the headers.
        list.addItem(server.url(QStringLiteral("/x")), QStringLiteral("X%1").arg(method),
                     QStringLiteral("xml"), folder, QString());
        const int row = list.count() - 1;
        // The two engines have different types, so the spies use the string-based SIGNAL form on a
        // plain QObject pointer.
        QObject* source = method == 1 ? static_cast<QObject*>(&engine) : &threads;
        QSignalSpy sounds(source, SIGNAL(soundRequested(int)));
        QSignalSpy ended(source, SIGNAL(transferEnded(int)));
        if (method == 1) {
            ASSERT_TRUE(engine.startRow(row));
        } else {
            threads.startThread(0, row, server.url(QStringLiteral("/x")),
                                file(item(row).name + QStringLiteral(".xml")));
        }
        // wait returns false if the signal came before waiting began, so an already filled spy
        // counts as ended too.
        ASSERT_TRUE(ended.wait(8000) || !ended.isEmpty());
        EXPECT_EQ(item(row).status, ItemStatus::Finished);
        EXPECT_EQ(item(row).type, QStringLiteral("xml"));
        ASSERT_EQ(sounds.size(), 1);
        EXPECT_EQ(sounds[0][0].toInt(), 101);
        // Clears the shared flag so the next method starts as it would on a fresh run.
        state.IsDownloading = false;
    }
}

// States 0 to 12 give their number and text; state 11 adds the error code and text after a colon;
// an unknown state such as 42 gives only code:text.
TEST_F(SingleStreamEngineTest, StateTextsAreExact) {
    EXPECT_EQ(SingleStreamEngine::StateText(0, 0, {}), QStringLiteral("0 无状态可报告。"));
    EXPECT_EQ(SingleStreamEngine::StateText(10, 0, {}),
              QStringLiteral("10 已成功地与主机解除了连接。"));
    EXPECT_EQ(SingleStreamEngine::StateText(11, 5, QStringLiteral("x")),
              QStringLiteral("11 与主机通讯时出现了错误:5:x"));
    EXPECT_EQ(SingleStreamEngine::StateText(42, 7, QStringLiteral("y")), QStringLiteral("7:y"));
}

// The whole part is truncated, not rounded: 999 of 1000 is 99.9 and shows as 99%.
TEST(PercentText, WholePartInSinglePrecision) {
    EXPECT_EQ(PercentText(37, 100), QStringLiteral("37%"));
    EXPECT_EQ(PercentText(999, 1000), QStringLiteral("99%"));
    EXPECT_EQ(PercentText(100, 100), QStringLiteral("100%"));
}

// Adds a second server built with true, which the tests below use over HTTPS.
class SingleStreamEngineTls : public SingleStreamEngineTest {
protected:
    TestHttpServer tlsServer{true};
};

// Without extra trust the test certificate is refused and no file is written; trusted, the same
// download is stored.
TEST_F(SingleStreamEngineTls, HttpsIsVerified) {
    tlsServer.route("/a.pdf", Serve(kPdf, "application/pdf"));
    list.addItem(tlsServer.url(QStringLiteral("/a.pdf")), QStringLiteral("Untrusted"),
                 QStringLiteral("pdf"), folder, QString());
    EXPECT_FALSE(run(0));
    EXPECT_EQ(item(0).status, ItemStatus::Failed);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("Untrusted.pdf"))));

    // Trusted by this test only.
    SetExtraTrustedCertificates({QSslCertificate(TestCertificatePem())});
    list.addItem(tlsServer.url(QStringLiteral("/a.pdf")) + QStringLiteral("?t"),
                 QStringLiteral("Trusted"), QStringLiteral("pdf"), folder, QString());
    tlsServer.route("/a.pdf?t", Serve(kPdf, "application/pdf"));
    const bool stored = run(1);
    // The extra trust is cleared before any expectation, so it never carries over to other tests.
    SetExtraTrustedCertificates({});
    EXPECT_TRUE(stored);
    EXPECT_EQ(ReadFile(file(QStringLiteral("Trusted.pdf"))), kPdf);
}

// An HTTPS address redirecting to plain HTTP must fail before the HTTP server is asked anything,
// with empty size, received and percent and the refusal reason.
TEST_F(SingleStreamEngineTls, ARedirectFromHttpsToHttpIsRefused) {
    server.route("/plain.pdf", Serve(kPdf, "application/pdf"));
    tlsServer.route("/down", RedirectTo(server.url(QStringLiteral("/plain.pdf"))));
    SetExtraTrustedCertificates({QSslCertificate(TestCertificatePem())});
    list.addItem(tlsServer.url(QStringLiteral("/down")), QStringLiteral("Down"),
                 QStringLiteral("pdf"), folder, QString());
    EXPECT_FALSE(run(0));
    SetExtraTrustedCertificates({});
    EXPECT_EQ(server.requestCount("/plain.pdf"), 0);
    EXPECT_EQ(item(0).status, ItemStatus::Failed);
    EXPECT_EQ(QStringList({item(0).size, item(0).received, item(0).percent}),
              QStringList({QString(), QString(), QString()}));
    EXPECT_EQ(item(0).reason, QStringLiteral("网址从https转向了http，已拒绝"));
    EXPECT_TRUE(files().isEmpty()) << files().join(QLatin1Char(',')).toStdString();
}

// An engine that goes in the middle of a transfer, whatever it waits for, leaves nothing that
// fires later and no part file behind.
TEST_F(SingleStreamEngineTest, DestroyedMidTransferLeavesNothingBehind) {
    // Three routes stop the transfer at three points: headers never sent, a slow body, and a 203
    // probe without length followed by a slow body on the second request.
    Route silent = Serve(kPdf, "application/pdf");
    silent.delayHeadersMs = -1;
    Route drip = Serve(kPdf, "application/pdf");
    drip.dripBytes = 100;
    drip.dripIntervalMs = 40;
    Route probe = Serve("partial", "application/pdf");
    probe.status = 203;
    probe.reason = "Non-Authoritative Information";
    probe.sendLength = false;
    server.route("/silent", silent);
    server.route("/drip", drip);
    server.routeSequence("/whole", {probe, drip});
    struct Case {
        const char* what;
        QByteArray path;
        int requests; ///< the transfer has got this far when these requests have come
        // When true, the wait below also requires some of the body to be counted in the row's
        // received field.
        bool bodyArrived;
    };
    const Case cases[] = {
        {"waiting for the headers", "/silent", 1, false},
        {"writing the body", "/drip", 1, true},
        {"fetching the whole body", "/whole", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int row = add(c.path, QString::fromLatin1(c.path.mid(1)));
        // A separate engine, so destroying it does not touch the fixture's engine.
        auto doomed = std::make_unique<SingleStreamEngine>(list, state, options, timeouts);
        int heard = 0;
        QObject::connect(doomed.get(), &SingleStreamEngine::transferEnded, [&heard] { ++heard; });
        ASSERT_TRUE(doomed->startRow(row));
        // The engine is destroyed only once the transfer has reached the case's point.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return server.requestCount(c.path) >= c.requests &&
                       (!c.bodyArrived || item(row).received.toInt() > 0);
            },
            5000));
        doomed.reset();
        // Destroying the engine mid-transfer must leave the shared flag cleared.
        EXPECT_FALSE(state.IsDownloading);
        // A copy of the row as it stood, compared after the wait to prove nothing changed it
        // later.
        const DownloadItem before = item(row);
        // 1200 + 300 = 1500 ms, longer than the stall limit and equal to the header wait, so a
        // timer left behind would have fired.
        QTest::qWait(timeouts.stallMs + 300); // a stall or a deadline would have fired by now
        EXPECT_EQ(heard, 0);
        EXPECT_EQ(item(row).received, before.received);
        EXPECT_EQ(item(row).status, before.status);
        EXPECT_TRUE(files().isEmpty());
    }
}
