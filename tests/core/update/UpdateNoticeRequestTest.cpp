/*
 * Tests run UpdateNoticeRequest against a local test HTTP server: open, then send, then wait until
 * isDone. A 200 response raises dataArrived once, leaves the body in responseText and, when a save
 * path is given, replaces that file's content. Other HTTP statuses raise requestFailed with
 * statusDescription's text and write no file. A refused connection leaves a status above 600 and
 * raises neither signal.
 */
#include "core/update/UpdateNoticeRequest.h"

#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace quillax;
using namespace quillax::test;

class AsyncRequest : public ::testing::Test {
protected:
    // Routes are set up fresh for each test: /ok answers 200, /404 and /418 answer with those
    // statuses.
    void SetUp() override {
        Route teapot = Serve("short and stout", "text/plain");
        teapot.status = 418;
        teapot.reason = "I'm a teapot";
        server.route("/ok", Serve("the update notice 1.2.3", "text/plain"));
        Route notFound = Serve("gone", "text/plain");
        notFound.status = 404;
        notFound.reason = "Not Found";
        server.route("/404", notFound);
        server.route("/418", teapot);
    }
    // Clears both spies so counts cover this run only; returns false if open rejects the call or
    // isDone stays false after 5000 ms.
    bool run(const QString& address, const QString& savePath) {
        arrived.clear();
        errors.clear();
        if (!control.open(QStringLiteral("get"), address, savePath)) {
            return false;
        }
        control.send();
        return QTest::qWaitFor([&] { return control.isDone(); }, 5000);
    }
    TestHttpServer server;
    QTemporaryDir tmp;
    UpdateNoticeRequest control;
    // The spies are declared after control, so they are built after it and can connect to its
    // signals.
    QSignalSpy arrived{&control, &UpdateNoticeRequest::dataArrived};
    QSignalSpy errors{&control, &UpdateNoticeRequest::requestFailed};
};

TEST_F(AsyncRequest, OkWithAndWithoutASavePath) {
    const QString path = tmp.path() + QStringLiteral("/notice.txt");
    // The old content is longer than the body, so a partial overwrite would leave trailing bytes.
    ASSERT_TRUE(WriteFile(path, "an older and longer file that must go"));
    ASSERT_TRUE(run(server.url(QStringLiteral("/ok")), path));
    EXPECT_EQ(arrived.size(), 1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(ReadFile(path), QByteArray("the update notice 1.2.3"));
    EXPECT_FALSE(control.isPolling());

    // With an empty save path the body is kept only in responseText.
    ASSERT_TRUE(run(server.url(QStringLiteral("/ok")), QString()));
    EXPECT_EQ(arrived.size(), 1);
    EXPECT_EQ(control.responseText(), QStringLiteral("the update notice 1.2.3"));
    EXPECT_EQ(control.status(), 200);
}

TEST_F(AsyncRequest, OtherStatusesRaiseTheirDescription) {
    const QString path = tmp.path() + QStringLiteral("/x.txt");
    ASSERT_TRUE(run(server.url(QStringLiteral("/404")), path));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0][0].toString(), QStringLiteral("没有发现文件?查询或URl"));
    // A failed request creates no file at the save path.
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(run(server.url(QStringLiteral("/418")), QString()));
    ASSERT_EQ(errors.size(), 1);
    // 418 has no entry in the table, so the failure carries an empty description but is still
    // raised.
    EXPECT_EQ(errors[0][0].toString(), QString());
    EXPECT_TRUE(arrived.isEmpty());

    // Nobody listens: the platform's error number stands in for a status, and no event comes.
    QTcpServer closed;
    // Port 0 picks a free port; closing at once leaves nothing listening on it.
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    ASSERT_TRUE(run(QStringLiteral("http://127.0.0.1:%1/").arg(port), QString()));
    EXPECT_GT(control.status(), 600);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(arrived.isEmpty());
}

TEST(AsyncRequestControl, StatusTableAndSendWithoutOpen) {
    EXPECT_EQ(UpdateNoticeRequest::statusDescription(200), QStringLiteral("交易成功"));
    EXPECT_EQ(UpdateNoticeRequest::statusDescription(505),
              QStringLiteral("服务器不支持或拒绝支请求头中指定的HTTP版本"));
    EXPECT_EQ(UpdateNoticeRequest::statusDescription(0), QString());
    int described = 0;
    // Codes 0 to 600 are scanned, and exactly 41 of them have a description.
    for (int code = 0; code <= 600; ++code) {
        described += UpdateNoticeRequest::statusDescription(code).isEmpty() ? 0 : 1;
    }
    EXPECT_EQ(described, 41);

    UpdateNoticeRequest control;
    QSignalSpy changes(&control, &UpdateNoticeRequest::readyStateChanged);
    // send without a prior open changes no state and starts no polling.
    control.send();
    QTest::qWait(50);
    EXPECT_FALSE(control.isPolling());
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_FALSE(control.open(QStringLiteral("GET"), QStringLiteral("::bad"), QString()));
}
