/*
 * Starts HttpTextFetch against a local TestHttpServer and waits, with the event loop running, for
 * the single text its finished signal carries. The tests cover error statuses, the referer header,
 * decoding by a named character set, silent servers and bad addresses, the response size limit,
 * and sharing cookies and user agent with the embedded browser. One test deletes a fetch before
 * its answer arrives; another checks that WriteBytesToFile removes its file when the write cannot
 * complete.
 */
#include "core/search/HttpFetch.h"

#include "platform/HttpRequest.h"
#include "platform/Network.h"
#include "platform/WebBrowser.h"

#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

using namespace quillax;
using namespace quillax::test;

namespace {

/// The text one fetch reports, waited for with the event loop running.
QString FetchText(const QString& address, const QString& charset, const QString& referrer,
                  int timeoutMs = kPageFetchTimeoutMs) {
    HttpTextFetch fetch;
    QSignalSpy finished(&fetch, &HttpTextFetch::finished);
    fetch.start(address, charset, referrer, timeoutMs);
    // finished must never fire inside start; the text always arrives through the event loop.
    EXPECT_TRUE(finished.isEmpty()) << "answered inside start";
    EXPECT_TRUE(finished.wait(timeoutMs + 20'000));
    // Waits on so a second emission would be counted.
    QTest::qWait(50); // and only once
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(fetch.running());
    // "(none)" marks a fetch that never reported, unlike the empty text a failed fetch reports.
    return finished.isEmpty() ? QStringLiteral("(none)") : finished.first().first().toString();
}

} // namespace

TEST(HttpTextFetch, ReturnsAnyCompletedBodyAndSendsTheReferrer) {
    TestHttpServer server;
    // A 404 answer still has its body returned as the text.
    Route notFound = Serve("<html><body>没有这一页</body></html>", "text/html; charset=utf-8");
    notFound.status = 404;
    notFound.reason = "Not Found";
    server.route("/missing", notFound);
    // The content type names no charset, so only the charset passed to the fetch decides how these
    // bytes read.
    server.route("/gbk", Serve(QByteArray("\xd6\xd0\xce\xc4"), "text/plain"));

    EXPECT_EQ(FetchText(server.url(QStringLiteral("/missing")), QStringLiteral("utf-8"),
                        QStringLiteral("http://search.example/results")),
              QStringLiteral("<html><body>没有这一页</body></html>"));
    EXPECT_EQ(server.requests().last().headers.value("referer"), "http://search.example/results");

    EXPECT_EQ(FetchText(server.url(QStringLiteral("/gbk")), QStringLiteral("gbk"), QString()),
              QStringLiteral("中文"));
    // An empty referrer still sends the header, with an empty value.
    ASSERT_TRUE(server.requests().last().headers.contains("referer")); // set, though empty
    EXPECT_TRUE(server.requests().last().headers.value("referer").isEmpty());

    // Bytes that are not valid in the character set decode by the decoder's rules.
    const QString bad =
        FetchText(server.url(QStringLiteral("/gbk")), QStringLiteral("utf-8"), QString());
    // Read as utf-8 the same bytes hold invalid sequences, which decode to replacement characters.
    EXPECT_TRUE(bad.contains(QChar(QChar::ReplacementCharacter)));
    // An unknown charset name gives the empty text.
    EXPECT_EQ(
        FetchText(server.url(QStringLiteral("/gbk")), QStringLiteral("no-such-charset"), QString()),
        QString());
}

TEST(HttpTextFetch, ASilentServerGivesTheEmptyTextAtTheLimit) {
    TestHttpServer server;
    Route silent;
    // A negative delay means the server never sends headers; the fetch ends at its 600 limit with
    // the empty text.
    silent.delayHeadersMs = -1;
    server.route("/silent", silent);
    EXPECT_EQ(
        FetchText(server.url(QStringLiteral("/silent")), QStringLiteral("utf-8"), QString(), 600),
        QString());
    // An address that cannot be parsed also gives the empty text.
    EXPECT_EQ(FetchText(QStringLiteral("not a url"), QStringLiteral("utf-8"), QString(), 600),
              QString());
}

TEST(HttpTextFetch, AnAnswerPastTheLimitIsAFailedFetch) {
    TestHttpServer server;
    // The oversize body is tried once with Content-Length and once chunked with no length.
    for (bool length : {true, false}) {
        Route huge;
        // 64 KiB past the limit, so neither a declared length nor a streamed count can let it
        // through.
        huge.generatedBytes = HttpRequest::kMaxResponseBytes + 64 * 1024;
        huge.headers = {{"Content-Type", "text/html"}};
        huge.sendLength = length;
        huge.chunked = !length;
        server.route("/huge", huge);
        EXPECT_EQ(
            FetchText(server.url(QStringLiteral("/huge")), QStringLiteral("utf-8"), QString()),
            QString())
            << length;
    }
    // Just under the limit is still a page.
    Route big;
    // One byte under the limit; the expected text size equals the byte count.
    big.generatedBytes = HttpRequest::kMaxResponseBytes - 1;
    big.headers = {{"Content-Type", "text/html"}};
    server.route("/big", big);
    EXPECT_EQ(
        FetchText(server.url(QStringLiteral("/big")), QStringLiteral("utf-8"), QString()).size(),
        HttpRequest::kMaxResponseBytes - 1);
}

TEST(HttpTextFetch, CarriesTheCookiesOfTheEmbeddedBrowser) {
    TestHttpServer server;
    server.route("/login", Serve("<html><body><script>document.cookie = 'ebsco_session=s3cret; "
                                 "path=/';</script>signed in</body></html>",
                                 "text/html"));
    server.route("/record", Serve("record page", "text/html"));
    WebBrowser browser;
    QSignalSpy done(&browser, &WebBrowser::documentCompleted);
    browser.navigate(server.url(QStringLiteral("/login")));
    ASSERT_TRUE(done.wait(20000));
    const QUrl site(server.url(QStringLiteral("/")));
    // Waits until the shared network manager's cookie jar holds the cookie the page's script set,
    // so the fetch below can carry it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !NetworkManager().cookieJar()->cookiesForUrl(site).isEmpty(); }, 5000));
    EXPECT_EQ(FetchText(server.url(QStringLiteral("/record")), QStringLiteral("utf-8"), QString()),
              QStringLiteral("record page"));
    EXPECT_TRUE(server.requests().last().headers.value("cookie").contains("ebsco_session=s3cret"));
    // The fetch also sends the browser profile's user agent.
    EXPECT_EQ(server.requests().last().headers.value("user-agent"),
              BrowserProfile()->httpUserAgent().toUtf8());
}

// A fetch dropped on its way (its owner went) reports nothing, and its timer fires into nothing.
TEST(HttpTextFetch, ADroppedFetchReportsNothing) {
    TestHttpServer server;
    Route slow = Serve("late page", "text/html");
    slow.delayHeadersMs = 300;
    server.route("/slow", slow);
    QObject owner;
    auto* fetch = new HttpTextFetch(&owner);
    int reports = 0;
    // The owner is the connection's context, so the slot stays connected after the fetch is
    // deleted.
    QObject::connect(fetch, &HttpTextFetch::finished, &owner, [&reports] { ++reports; });
    fetch->start(server.url(QStringLiteral("/slow")), QStringLiteral("utf-8"), QString(), 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount("/slow") > 0; }, 5000));
    // Deleted once the request has reached the server but before its 300 ms delayed answer.
    delete fetch;
    QTest::qWait(800); // past the answer and past the limit
    EXPECT_EQ(reports, 0);
}

// A body that does not fit on the disk leaves no empty file in its place, and says so.
TEST(WriteBytesToFile, AFullDiskLeavesNoEmptyFile) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("body.bin"));
    {
        // The write is tried while a zero FileSizeLimit is in scope; leaving the block lifts it
        // before the second write.
        FileSizeLimit full(0);
        EXPECT_FALSE(WriteBytesToFile(path, "a small body"));
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(WriteBytesToFile(path, "a small body"));
    EXPECT_EQ(ReadFile(path), QByteArray("a small body"));
}
