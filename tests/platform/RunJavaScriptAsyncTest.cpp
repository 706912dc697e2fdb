// The asynchronous page script call: its answer comes from the event loop, once; a page that
// goes, a new document, a caller that goes and a script that never answers each end it.

#include "platform/PageScript.h"
#include "platform/WebBrowser.h"

#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace quillax;
using namespace quillax::test;

namespace {

/// What one call handed back, and how often.
struct Answers {
    QVariantList values;
    std::function<void(const QVariant&)> sink() {
        return [this](const QVariant& v) { values << v; };
    }
};

} // namespace

class AsyncScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/page", Serve("<html><body><p id='p'>text</p></body></html>", "text/html"));
        server.route("/other", Serve("<html><body>other</body></html>", "text/html"));
        QSignalSpy done(&browser, &WebBrowser::documentCompleted);
        browser.navigate(server.url(QStringLiteral("/page")));
        ASSERT_TRUE(done.wait(20000));
    }
    TestHttpServer server;
    WebBrowser browser;
    QObject caller;
};

TEST_F(AsyncScriptTest, TheAnswerComesFromTheEventLoopOnce) {
    Answers a;
    RunJavaScriptAsync(browser.page(), QStringLiteral("document.getElementById('p').innerText"),
                       &caller, a.sink());
    EXPECT_TRUE(a.values.isEmpty()); // never inside the call
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.values.isEmpty(); }, 10000));
    QTest::qWait(100);
    ASSERT_EQ(a.values.size(), 1);
    EXPECT_EQ(a.values.first().toString(), QStringLiteral("text"));

    // No page: the invalid value, still from the event loop.
    Answers none;
    RunJavaScriptAsync(nullptr, QStringLiteral("1"), &caller, none.sink());
    EXPECT_TRUE(none.values.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !none.values.isEmpty(); }, 2000));
    EXPECT_FALSE(none.values.first().isValid());
}

// The ends that are not an answer: each gives the invalid value once, or nothing at all when the
// caller has gone.
TEST_F(AsyncScriptTest, EndsWithoutAnAnswer) {
    // A script that answers only after the limit; its late answer is dropped.
    Answers slow;
    RunJavaScriptAsync(browser.page(),
                       QStringLiteral("var t = Date.now(); while (Date.now() - t < 1500) {} 1"),
                       &caller, slow.sink(), 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !slow.values.isEmpty(); }, 5000));
    EXPECT_FALSE(slow.values.first().isValid());
    QTest::qWait(2000);
    EXPECT_EQ(slow.values.size(), 1);

    // A new document started during the call.
    Answers replaced;
    RunJavaScriptAsync(browser.page(), QStringLiteral("document.title"), &caller, replaced.sink());
    browser.navigate(server.url(QStringLiteral("/other")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !replaced.values.isEmpty(); }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(replaced.values.size(), 1);

    // The caller gone before the answer: nothing is called.
    Answers orphan;
    auto* gone = new QObject;
    RunJavaScriptAsync(browser.page(), QStringLiteral("1 + 1"), gone, orphan.sink(), 300);
    delete gone;
    QTest::qWait(600); // past the answer and the limit
    EXPECT_TRUE(orphan.values.isEmpty());
}
