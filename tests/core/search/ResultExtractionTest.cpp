/*
 * Tests how result pages become rows of an AnalysisListModel and how those rows show.
 * AddResultEntries is checked on hand-built snapshots, ExtractResultPage on pages served by
 * TestHttpServer and loaded in a WebBrowser, and FindNextPageLink on footer lists. The model tests
 * run under QAbstractItemModelTester in fatal mode, so any inconsistent signal or index fails at
 * once.
 */
#include "core/search/ResultExtraction.h"
#include "core/search/AnalysisListModel.h"
#include "core/search/RecordAnalysis.h"
#include "ui/search/ResultPageReader.h"

#include "platform/WebBrowser.h"

#include "ResultPageFixture.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace quillax;
using namespace quillax::test;

TEST(AnalysisList, KeepsOrderRefusesDuplicateLinksAndPassesTheModelTester) {
    AnalysisListModel list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(list.addRecord(QStringLiteral("A"), QStringLiteral("l1"), QStringLiteral("p1"),
                               QStringLiteral("pdf"), QStringLiteral("/f/")));
    EXPECT_TRUE(list.addRecord(QStringLiteral("B"), QStringLiteral("l2"), QStringLiteral("p1"),
                               QStringLiteral("pdf"), QString()));
    // The status is set before the duplicate is offered, to show the refused add leaves it in
    // place.
    list.setStatus(0, RecordStatus::Succeeded);
    // Same link l1 with a different title, page and folder: refused, and row 0 keeps its folder,
    // page and status.
    EXPECT_FALSE(list.addRecord(QStringLiteral("A again"), QStringLiteral("l1"),
                                QStringLiteral("p2"), QStringLiteral("pdf"),
                                QStringLiteral("/g/")));
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.record(0).status, RecordStatus::Succeeded);
    EXPECT_EQ(list.record(0).folder, QStringLiteral("/f/"));
    EXPECT_EQ(list.record(0).pageUrl, QStringLiteral("p1"));
    // Column 2 is the status column; its header text is checked as shown.
    EXPECT_EQ(list.headerData(2, Qt::Horizontal).toString(), QStringLiteral("分析状态"));
    EXPECT_EQ(list.rowCountText(), QStringLiteral("2"));
    // Rows are read-only.
    EXPECT_FALSE(list.flags(list.index(0, 0)) & Qt::ItemIsEditable);
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

// The status column shows the words it always showed; only a real change is announced.
TEST(AnalysisList, ShowsEachStatusInItsWords) {
    AnalysisListModel list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(list.addRecord(QStringLiteral("A"), QStringLiteral("l1"), QString(),
                               QStringLiteral("pdf"), QString()));
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    const struct {
        RecordStatus status;
        const char* shown;
        int unanalysed;
    } cases[] = {
        {RecordStatus::Succeeded, "成功", 0},
        {RecordStatus::Failed, "失败", 0},
        {RecordStatus::NotAnalysed, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        changed.clear();
        // Set twice: the first call changes the status and announces it, the second finds no
        // change and emits nothing, so exactly one dataChanged arrives.
        list.setStatus(0, c.status);
        list.setStatus(0, c.status);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(list.data(list.index(0, AnalysisListModel::ColStatus)).toString(),
                  QString::fromUtf8(c.shown));
        EXPECT_EQ(list.unanalysedCount(), c.unanalysed);
        // Each export line is title, type in brackets, status text, then CRLF; for NotAnalysed the
        // status text is empty, giving "A-【pdf】" followed by "\r\n".
        EXPECT_EQ(AnalysisExportText(list), QStringLiteral("A-【pdf】") +
                                                QString::fromUtf8(c.shown) +
                                                QStringLiteral("\r\n"));
    }
}

namespace {

/// What `ExtractResultPage` reports, waited for with the event loop running.
int ExtractNow(QWebEnginePage* page, AnalysisListModel& list, const QString& folder) {
    // -1 until the callback reports, since any reported count is zero or more.
    int found = -1;
    // A local context: the callback can reach found only while this helper is still waiting.
    QObject context;
    ExtractResultPage(page, list, folder, &context, [&found](int n) { found = n; });
    EXPECT_TRUE(QTest::qWaitFor([&found] { return found >= 0; }, 10000));
    return found;
}

EntryLink L(const char* cls, const char* text, const char* href) {
    return EntryLink{QString::fromUtf8(cls), QString::fromUtf8(text), QString::fromUtf8(href)};
}

} // namespace

TEST(AddResultEntries, AppliesTheEntryRules) {
    struct Case {
        const char* what;
        QVector<EntryLink> links;
        const char* title; ///< nullptr: skipped
        const char* link;
    };
    // The first link gives the title, trimmed; a blank one skips the entry. A later link gives the
    // record link only if its class, trimmed and compared without case, is exactly "record-type
    // pdf-ft" and its text reads as in the passing cases ("PDF Full Text", "  PDF Full", "pdf b";
    // "HTML Full Text" fails). The last such link wins, its href is trimmed and &amp; in any case
    // becomes &: "a=1&amp;b=2&AMP;c=3" gives "a=1&b=2&c=3".
    const Case cases[] = {
        {"normal",
         {L("", " Title ", "t"), L("record-type pdf-ft", "PDF Full Text", " http://x/1 ")},
         "Title",
         "http://x/1"},
        {"other classes only",
         {L("", "T", "t"), L("record-type html-ft", "PDF", "http://x/2")},
         nullptr,
         nullptr},
        {"qualifying class with other text",
         {L("", "T", "t"), L("record-type pdf-ft", "HTML Full Text", "http://x/3")},
         nullptr,
         nullptr},
        {"spaces and capitals",
         {L("", "T", "t"), L("  Record-Type PDF-FT ", "  PDF Full", "http://x/4")},
         "T",
         "http://x/4"},
        {"a further class",
         {L("", "T", "t"), L("record-type pdf-ft extra", "PDF", "http://x/5")},
         nullptr,
         nullptr},
        {"the last qualifying link wins",
         {L("", "T", "t"), L("record-type pdf-ft", "PDF a", "http://x/6a"),
          L("record-type pdf-ft", "pdf b", "http://x/6b")},
         "T",
         "http://x/6b"},
        {"the first link never counts",
         {L("record-type pdf-ft", "PDF Title", "http://x/7")},
         nullptr,
         nullptr},
        {"no title",
         {L("", "   ", "t"), L("record-type pdf-ft", "PDF", "http://x/8")},
         nullptr,
         nullptr},
        {"entities",
         {L("", "T", "t"), L("record-type pdf-ft", "PDF", "http://x/9?a=1&amp;b=2&AMP;c=3")},
         "T",
         "http://x/9?a=1&b=2&c=3"},
    };
    for (const Case& c : cases) {
        AnalysisListModel list;
        ResultPageSnapshot page{
            true, {ResultEntry{c.links, {}}}, QStringLiteral("http://search/r")};
        const int found = AddResultEntries(page, QStringLiteral("/save/"), list);
        if (c.title == nullptr) {
            EXPECT_EQ(found, 0) << c.what;
            EXPECT_EQ(list.count(), 0) << c.what;
            continue;
        }
        ASSERT_EQ(list.count(), 1) << c.what;
        EXPECT_EQ(found, 1) << c.what;
        EXPECT_EQ(list.record(0).title, QString::fromUtf8(c.title)) << c.what;
        EXPECT_EQ(list.record(0).link, QString::fromUtf8(c.link)) << c.what;
        EXPECT_EQ(list.record(0).type, QStringLiteral("pdf"));
        EXPECT_EQ(list.record(0).pageUrl, QStringLiteral("http://search/r"));
        EXPECT_EQ(list.record(0).folder, QStringLiteral("/save/"));
        EXPECT_EQ(list.record(0).status, RecordStatus::NotAnalysed);
    }
    AnalysisListModel list;
    // A snapshot with valid false yields nothing, whatever it holds.
    EXPECT_EQ(AddResultEntries(ResultPageSnapshot{false, {}, {}}, QString(), list), 0);
}

class ResultPageInBrowser : public ::testing::Test {
protected:
    bool load(const QByteArray& path) {
        QSignalSpy done(&browser, &WebBrowser::documentCompleted);
        browser.navigate(server.url(QString::fromLatin1(path)));
        // Also accepts a completion that arrived before wait began, which wait alone would miss.
        return done.wait(20000) || !done.isEmpty();
    }
    TestHttpServer server;
    WebBrowser browser;
    AnalysisListModel list;
};

TEST_F(ResultPageInBrowser, ReadsEveryUsableEntryOfARealisticPage) {
    QVector<FixtureEntry> entries;
    for (int i = 1; i <= 10; ++i) {
        entries << NormalEntry(i);
    }
    FixtureEntry spaced = NormalEntry(11);
    // A padded class and text, and a doubled entity in the href that must end as a single & in the
    // row's link.
    spaced.links[3] = {"  record-type pdf-ft  ", "  PDF Full Text", "/pdf?id=11&amp;amp;x=1"};
    FixtureEntry extraClass = NormalEntry(12);
    // A further class: the link no longer qualifies.
    extraClass.links[3].cssClass = "record-type pdf-ft hidden";
    FixtureEntry htmlOnly = NormalEntry(13);
    // The entry loses its last link, so it has no qualifying one.
    htmlOnly.links.removeLast();
    entries << spaced << extraClass << htmlOnly;
    server.route("/results", Serve(ResultPage(entries), "text/html; charset=utf-8"));
    ASSERT_TRUE(load("/results"));

    // 13 entries less the extra-class and link-less ones gives 11 rows, in page order.
    EXPECT_EQ(ExtractNow(browser.page(), list, QStringLiteral("/papers/")), 11);
    ASSERT_EQ(list.count(), 11);
    const QString pageUrl = server.url(QStringLiteral("/results"));
    EXPECT_EQ(list.record(0).title, QStringLiteral("Deep learning for citation analysis, part 1"));
    // The relative href comes back resolved against the server's address.
    EXPECT_EQ(list.record(0).link,
              server.url(QStringLiteral("/ehost/pdfviewer/pdfviewer?vid=6&sid=ab12-1")));
    EXPECT_EQ(list.record(0).pageUrl, pageUrl);
    // Row 10 is the padded entry, the eleventh usable one.
    EXPECT_EQ(list.record(10).link, server.url(QStringLiteral("/pdf?id=11&x=1")));

    // The same page again: no new rows, the same count returned.
    EXPECT_EQ(ExtractNow(browser.page(), list, QStringLiteral("/other/")), 11);
    EXPECT_EQ(list.count(), 11);
    // The refused duplicates leave the first folder in place.
    EXPECT_EQ(list.record(0).folder, QStringLiteral("/papers/"));
}

TEST_F(ResultPageInBrowser, OtherPagesGiveNothing) {
    // A page built with false as ResultPage's second argument yields no rows, as does an empty
    // body.
    server.route("/search", Serve(ResultPage({NormalEntry(1)}, false), "text/html"));
    Route empty = Serve("", "text/html");
    server.route("/empty", empty);
    ASSERT_TRUE(load("/search"));
    EXPECT_EQ(ExtractNow(browser.page(), list, QString()), 0);
    ASSERT_TRUE(load("/empty"));
    EXPECT_EQ(ExtractNow(browser.page(), list, QString()), 0);

    // A result page still on its way: nothing to read yet, and nothing breaks.
    Route slow = Serve(ResultPage({NormalEntry(1)}), "text/html");
    // The page's headers are held back 1500 ms, so extraction runs while the browser is still
    // loading it.
    slow.delayHeadersMs = 1500;
    server.route("/slow", slow);
    browser.navigate(server.url(QStringLiteral("/slow")));
    EXPECT_TRUE(browser.Busy());
    EXPECT_EQ(ExtractNow(browser.page(), list, QString()), 0);
    EXPECT_EQ(list.count(), 0);
}

// The link the add-all run follows: the last "下一个" of the first footer, or none.
TEST(NextPageRules, FindsTheNextLinkOfTheFirstFooter) {
    const auto link = [](const char* text) {
        return EntryLink{QStringLiteral("page"), QString::fromUtf8(text), QStringLiteral("#")};
    };
    struct Case {
        const char* what;
        QVector<PageFooter> footers;
        int expected;
    };
    // Only the first footer is looked at; a link counts if its text, trimmed of spaces only, is
    // exactly "下一个", and the last such index wins; -1 means none.
    const Case cases[] = {
        {"no footer", {}, -1},
        {"an empty footer", {PageFooter{}}, -1},
        {"a footer with the link", {{link("上一个"), link("1"), link("2"), link("下一个")}}, 3},
        {"the last page: no link", {{link("上一个"), link("1"), link("2")}}, -1},
        {"spaces around the text", {{link("1"), link("  下一个  ")}}, 1},
        {"an empty link", {{link("1"), link("")}}, -1},
        {"the word inside a longer text", {{link("下一个页面"), link("到下一个")}}, -1},
        {"a line break is not a space", {{link("下一个\n")}}, -1},
        {"two such links: the last", {{link("下一个"), link("2"), link("下一个")}}, 2},
        {"only the first footer counts", {{link("1")}, {link("下一个")}}, -1},
        {"the first footer's link", {{link("下一个")}, {link("1"), link("下一个")}}, 0},
    };
    for (const Case& c : cases) {
        ResultPageSnapshot page;
        page.footers = c.footers;
        EXPECT_EQ(FindNextPageLink(page).link, c.expected) << c.what;
        // found() agrees with the index: true exactly when it is 0 or more.
        EXPECT_EQ(FindNextPageLink(page).found(), c.expected >= 0) << c.what;
    }
}
