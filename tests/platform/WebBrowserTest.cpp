/*
 * Drives WebBrowser against pages served by TestHttpServer and reads or changes them through
 * DomDocument, whose element handles belong to the document that handed them out. A navigation
 * must leave every earlier handle resolving to nothing, even when the new page hands out handles
 * at the same positions. The tests also check that a popup loads in the same browser without
 * opening a window, and that ending the shared profile removes every page and browser before the
 * profile itself.
 */
#include "platform/WebBrowser.h"

#include "DomDocument.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

using namespace quillax;
using namespace quillax::test;

class BrowserTest : public ::testing::Test {
protected:
    // The spy is created before navigate, so a documentCompleted emitted quickly cannot be missed;
    // the wait gives up after 20 seconds.
    bool load(const QByteArray& path) {
        QSignalSpy done(&browser, &WebBrowser::documentCompleted);
        browser.navigate(server.url(QString::fromLatin1(path)));
        return done.wait(20000);
    }
    TestHttpServer server;
    WebBrowser browser;
};

TEST_F(BrowserTest, DocumentOperationsWorkOnTheLivePage) {
    // The page replaces document.getElementById with a function that returns null, has a class
    // attribute padded with spaces, and a link whose query is written with &amp;.
    server.route("/form", Serve(R"(<!DOCTYPE html><html><head><title>登录</title>
<script>document.getElementById = function () { return null; };</script></head>
<body><div id="box" class=" panel main "> 欢迎 <b>用户</b> </div>
<a id="next" class="nav" href="/next?a=1&amp;b=2">下一个</a>
<form><input name="user" type="text" value="old"><input id="submitip" type="submit" value="登录"></form>
</body></html>)",
                                "text/html; charset=utf-8"));
    // The route uses the decoded query, which the link's href resolves to.
    server.route("/next?a=1&b=2", Serve("<html><body>second</body></html>", "text/html"));
    ASSERT_TRUE(load("/form"));
    const DomDocument doc = DomDocument(browser.browserPage());

    // The page's own redefinition of getElementById does not reach the program's calls.
    const DomHandle box = doc.getElementById(QStringLiteral("box"));
    ASSERT_NE(box, kNoElement);
    // The class attribute comes back exactly as written, spaces included.
    EXPECT_EQ(doc.className(box), QStringLiteral(" panel main "));
    // innerText keeps the padding around the text, so the check trims it.
    EXPECT_EQ(doc.innerText(box).trimmed(), QStringLiteral("欢迎 用户"));
    EXPECT_EQ(doc.getElementById(QStringLiteral("nothing")), kNoElement);
    // Passing kNoElement yields the empty text rather than failing.
    EXPECT_EQ(doc.className(kNoElement), QString());

    // The upper-case tag name matches the lower-case tags in the markup, in document order.
    const QList<DomHandle> inputs =
        doc.getElementsByTagName(kDocumentScope, QStringLiteral("INPUT"));
    ASSERT_EQ(inputs.size(), 2);
    EXPECT_EQ(doc.inputName(inputs[0]), QStringLiteral("user"));
    EXPECT_EQ(doc.inputType(inputs[1]), QStringLiteral("submit"));
    EXPECT_TRUE(doc.setInputValue(inputs[0], QStringLiteral("reader")));
    EXPECT_EQ(doc.inputValue(inputs[0]), QStringLiteral("reader"));
    EXPECT_EQ(doc.getElementsByClassName(kDocumentScope, QStringLiteral("nav")).size(), 1);
    EXPECT_EQ(doc.URL(), server.url(QStringLiteral("/form")));
    // outerHTML starts at the html element, so the doctype is not included.
    EXPECT_TRUE(doc.outerHTML().startsWith(QStringLiteral("<html>")));

    const DomHandle next = doc.getElementById(QStringLiteral("next"));
    // href returns the absolute URL with &amp; decoded.
    EXPECT_EQ(doc.href(next), server.url(QStringLiteral("/next?a=1&b=2")));
    // The spy is set up before the click, so the navigation the click starts is caught.
    QSignalSpy done(&browser, &WebBrowser::documentCompleted);
    EXPECT_TRUE(doc.click(next));
    ASSERT_TRUE(done.wait(20000));
    EXPECT_EQ(DomDocument(browser.browserPage()).URL(),
              server.url(QStringLiteral("/next?a=1&b=2")));
    // Handles of the page that was replaced find nothing, also once the new page has handed
    // out handles of its own at the same positions.
    EXPECT_EQ(DomDocument(browser.browserPage()).innerText(box), QString());
}

TEST_F(BrowserTest, AHandleKeptAcrossANavigationNamesNothingOnTheNextPage) {
    const auto page = [](const char* title, const char* next) {
        return Serve(QByteArray("<html><body><h1 id=\"title\">") + title +
                         "</h1><div class=\"content-footer\"><a href=\"" + next +
                         "\">上一个</a><a href=\"" + next + "\">下一个</a></div></body></html>",
                     "text/html; charset=utf-8");
    };
    server.route("/one", page("第一页", "/two"));
    server.route("/two", page("第二页", "/one"));
    ASSERT_TRUE(load("/one"));
    // Handles from the first page, kept across the navigation below.
    const DomHandle title =
        DomDocument(browser.browserPage()).getElementById(QStringLiteral("title"));
    const QList<DomHandle> links = DomDocument(browser.browserPage())
                                       .getElementsByTagName(kDocumentScope, QStringLiteral("A"));
    ASSERT_EQ(links.size(), 2);
    // The second page has the same structure, so its elements are registered at the same
    // positions.
    ASSERT_TRUE(load("/two"));
    // The new page registers elements at the same positions as the old one did.
    const DomHandle newTitle =
        DomDocument(browser.browserPage()).getElementById(QStringLiteral("title"));
    EXPECT_EQ(DomDocument(browser.browserPage())
                  .getElementsByTagName(kDocumentScope, QStringLiteral("A"))
                  .size(),
              2);
    EXPECT_EQ(DomDocument(browser.browserPage()).innerText(newTitle), QStringLiteral("第二页"));
    // The old handles read as empty and cannot be clicked, although new handles at the same
    // positions work.
    EXPECT_EQ(DomDocument(browser.browserPage()).innerText(title), QString());
    EXPECT_EQ(DomDocument(browser.browserPage()).innerText(links[0]), QString());
    EXPECT_FALSE(DomDocument(browser.browserPage()).click(links[1]));
}

TEST_F(BrowserTest, PopupsLoadHereAndScriptsCannotCloseOrNag) {
    server.route("/start", Serve(R"(<html><body>start
<script>
  alert('a dialog nobody sees');
  setTimeout(function () { window.open('/popup', '_blank'); }, 50);
</script></body></html>)",
                                 "text/html"));
    server.route("/popup", Serve("<html><head><title>弹出</title></head><body>popup"
                                 "<script>window.close();</script></body></html>",
                                 "text/html"));
    // Silent mode keeps the page's alert from blocking the load.
    browser.setSilent(true);
    QSignalSpy newWindow(&browser, &WebBrowser::newWindowRequested);
    QSignalSpy navigations(&browser, &WebBrowser::aboutToNavigate);
    ASSERT_TRUE(load("/start"));
    // The popup's URL showing in this browser is what proves it loaded here.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return DomDocument(browser.browserPage()).URL() == server.url(QStringLiteral("/popup"));
        },
        20000));
    // One new-window request was raised, and navigations were announced for it.
    EXPECT_EQ(newWindow.size(), 1);
    EXPECT_FALSE(navigations.isEmpty());
    QTest::qWait(200);
    // No second window: the only top-level widget is the browser itself.
    EXPECT_EQ(QApplication::topLevelWidgets(), QWidgetList{&browser});
    EXPECT_EQ(DomDocument(browser.browserPage()).URL(), server.url(QStringLiteral("/popup")));
    EXPECT_FALSE(browser.Busy());
}

// The profile ends while the application lives, after every view and page that uses it: its
// teardown must not run in the application's exit routines. A browser needed afterwards gets a
// profile again.
TEST(BrowserProfileEnd, PagesAndViewsGoFirstThenTheProfile) {
    auto* window = new QWidget;
    auto* inWindow = new WebBrowser(window);
    auto* topLevel = new WebBrowser;
    auto* loosePage = new BrowserPage;
    QPointer<QWidget> windowAlive(window);
    QPointer<WebBrowser> inWindowAlive(inWindow);
    QPointer<WebBrowser> topLevelAlive(topLevel);
    QPointer<BrowserPage> pageAlive(loosePage);
    // The shared profile, watched through a QPointer so its deletion can be seen.
    QPointer<QWebEngineProfile> profile(BrowserProfile());
    ASSERT_FALSE(profile.isNull());

    // The profile's destruction is watched: every page must be gone by then.
    bool pagesGoneFirst = false;
    // Records, at the moment the profile is destroyed, whether every page and browser is already
    // gone.
    QObject::connect(profile.data(), &QObject::destroyed, [&] {
        pagesGoneFirst = inWindowAlive.isNull() && topLevelAlive.isNull() && pageAlive.isNull();
    });
    // Ends the browser inside the window, the top-level browser and the loose page, but leaves the
    // window that held a browser.
    EndBrowserProfile();
    EXPECT_TRUE(profile.isNull());
    EXPECT_TRUE(pagesGoneFirst);
    EXPECT_FALSE(windowAlive.isNull()); // the window that held a browser stays
    delete window;

    // A browser made after the end gets a profile again, and it is the one BrowserProfile() now
    // returns.
    WebBrowser again;
    EXPECT_NE(again.page()->profile(), nullptr);
    EXPECT_EQ(again.page()->profile(), BrowserProfile());
}
