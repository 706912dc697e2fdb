/*
 * Tests DownloadListModel both as a Qt item model and as the download queue. Rows are added by key
 * and duplicates refused; status and progress texts are parsed into numbers and notes; rows carry
 * status icons and tool tips; the list gives counts and a summary line; and a locale-aware sort
 * keeps the key index in step. Most cases build rows with fill, which adds one row per RowCase
 * under a numbered key and then sets its status and three progress columns through the model's
 * setters. QAbstractItemModelTester watches the signal contract in two of the tests.
 */
#include "core/download/DownloadListModel.h"
#include "core/download/ListOperations.h"

#include <QAbstractItemModelTester>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QNetworkReply>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quillax;
using Col = DownloadListModel::Column;

namespace {

// One row for fill: its status and the texts of its type, size, received and percent columns, as
// UTF-8 literals.
struct RowCase {
    ItemStatus status;
    const char* type;
    const char* size;
    const char* received;
    const char* percent;
};

// An ASSERT failure inside fill returns from fill only, so the calling test goes on with the rows
// added so far.
void fill(DownloadListModel& list, const std::vector<RowCase>& rows) {
    // n is both the key suffix and the row index given to the setters; the two match only when the
    // list starts empty.
    int n = 0;
    for (const RowCase& r : rows) {
        const QString key = QStringLiteral("https://x.test/%1.pdf").arg(n);
        ASSERT_TRUE(list.addItem(key, QStringLiteral("t%1").arg(n), QString::fromUtf8(r.type),
                                 QStringLiteral("/tmp/"), QString()));
        list.setStatus(n, r.status);
        list.setText(n, Col::ColSize, QString::fromUtf8(r.size));
        list.setText(n, Col::ColReceived, QString::fromUtf8(r.received));
        list.setText(n, Col::ColPercent, QString::fromUtf8(r.percent));
        ++n;
    }
}

// One-letter aliases keep each row of the case tables below on one line.
constexpr auto W = ItemStatus::Waiting;
constexpr auto D = ItemStatus::Downloading;
constexpr auto F = ItemStatus::Finished;
constexpr auto X = ItemStatus::Failed;

} // namespace

TEST(DownloadListModel, PassesTheModelTesterThroughAddsEditsAndClear) {
    DownloadListModel list;
    // With Fatal the tester aborts at the first broken rule of the model contract, checking every
    // insert, change and reset as it happens.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    fill(list, {{W, "pdf", "", "", ""}, {D, "htm", "100", "50", "50%"}, {F, "", "9", "9", "100%"}});
    list.setStatus(0, ItemStatus::Failed);
    list.setText(1, Col::ColName, QStringLiteral("renamed"));
    EXPECT_EQ(list.data(list.index(1, Col::ColName)).toString(), QStringLiteral("renamed"));
    EXPECT_EQ(list.data(list.index(1, Col::ColPercent)).toString(), QStringLiteral("50%"));
    // StatusRole gives the status as an int; after the change to Failed the test expects 4.
    EXPECT_EQ(list.data(list.index(0, 0), DownloadListModel::StatusRole).toInt(), 4);
    // clear must bring the list to zero rows in a way the tester accepts.
    list.clear();
    EXPECT_EQ(list.rowCount(), 0);
}

TEST(DownloadListModel, HeadersAreTheSixCaptions) {
    DownloadListModel list;
    QStringList headers;
    // Reads each horizontal header in column order: name, type, file size, received, percent and
    // save path.
    for (int c = 0; c < list.columnCount(); ++c) {
        headers << list.headerData(c, Qt::Horizontal).toString();
    }
    EXPECT_EQ(headers, (QStringList{QStringLiteral("名称"), QStringLiteral("类型"),
                                    QStringLiteral("文件大小"), QStringLiteral("已下载数"),
                                    QStringLiteral("百分比"), QStringLiteral("保存路径")}));
}

TEST(DownloadListModel, AddSetsFieldsAndADuplicateKeyAddsNoRow) {
    DownloadListModel list;
    ASSERT_TRUE(list.addItem(QStringLiteral("https://a.test/1.pdf|https://b.test/1.pdf"),
                             QStringLiteral("Title"), QStringLiteral("pdf"),
                             QStringLiteral("/papers/"), QStringLiteral("https://a.test/rec")));
    // A new row starts Waiting with empty progress texts and keeps the referrer given as the last
    // argument.
    const DownloadItem& it = list.item(0);
    EXPECT_EQ(it.status, ItemStatus::Waiting);
    EXPECT_TRUE(it.size.isEmpty() && it.received.isEmpty() && it.percent.isEmpty());
    EXPECT_EQ(it.referrer, QStringLiteral("https://a.test/rec"));

    // The spy is set up after the first add, so it counts only inserts made by the duplicate
    // attempt.
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    // The same key, every alternative included, is refused: addItem returns false, no row is
    // inserted and the existing row keeps its name.
    EXPECT_FALSE(list.addItem(QStringLiteral("https://a.test/1.pdf|https://b.test/1.pdf"),
                              QStringLiteral("Other"), QStringLiteral("pdf"), QString(),
                              QString()));
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(list.item(0).name, QStringLiteral("Title"));
}

TEST(DownloadListModel, KeyChangesKeepTheIndexAndRefuseAnotherRowsKey) {
    DownloadListModel list;
    list.addItem(QStringLiteral("a|b"), QStringLiteral("1"), QString(), QString(), QString());
    list.addItem(QStringLiteral("c"), QStringLiteral("2"), QString(), QString(), QString());
    // Setting the same alternatives in another order succeeds and moves the lookup: the new
    // spelling finds row 0 and the old one finds nothing.
    EXPECT_TRUE(list.setKey(0, QStringLiteral("b|a")));
    EXPECT_EQ(list.rowOfKey(QStringLiteral("b|a")), 0);
    EXPECT_EQ(list.rowOfKey(QStringLiteral("a|b")), -1);
    // A key that another row already holds is refused.
    EXPECT_FALSE(list.setKey(0, QStringLiteral("c")));
    // The old key, now free, can be added again as a new row.
    EXPECT_TRUE(
        list.addItem(QStringLiteral("a|b"), QStringLiteral("3"), QString(), QString(), QString()));
}

TEST(DownloadListModel, NamesAreNotEditableAndSelectionLivesInTheModel) {
    DownloadListModel list;
    fill(list, {{W, "pdf", "", "", ""}, {W, "pdf", "", "", ""}, {W, "pdf", "", "", ""}});
    EXPECT_FALSE(list.flags(list.index(0, Col::ColName)) & Qt::ItemIsEditable);
    // Selection is kept per row in the model and is set and cleared by row index.
    list.setSelected(0, true);
    list.setSelected(2, true);
    EXPECT_TRUE(list.isSelected(0));
    EXPECT_FALSE(list.isSelected(1));
    EXPECT_TRUE(list.isSelected(2));
    list.setSelected(0, false);
    EXPECT_FALSE(list.isSelected(0));
}

// A tick means the document arrived: finished rows that hold a web page or stored nothing get
// marks of their own, with a tool tip saying what happened; a failed row's tip says why.
TEST(DownloadListModel, FinishedRowsWithoutADocumentHaveMarksOfTheirOwn) {
    DownloadListModel list;
    fill(list, {{F, "pdf", "9", "9", "100%"},
                {F, "htm", "9", "9", "100%"},
                {F, "pdf", "9", "9", "已存在，跳过"},
                {F, "pdf", "", "", "大文件，跳过"},
                {X, "pdf", "下载失败", "", ""},
                {X, "htm", "下载失败", "", ""}});
    // The reason set here is what row 4's percent tool tip shows; its wording is checked in
    // FailureReasonsInWords.
    list.setReason(4, reasons::HttpStatus(404));
    // Renders the row's decoration at 16 by 16, so icons can be compared pixel for pixel.
    const auto image = [&](int row) {
        return list.data(list.index(row, 0), Qt::DecorationRole)
            .value<QIcon>()
            .pixmap(16, 16)
            .toImage();
    };
    // Tool tips are read from the percent column.
    const auto tip = [&](int row) {
        return list.data(list.index(row, Col::ColPercent), Qt::ToolTipRole).toString();
    };
    const QImage tick = image(0);
    EXPECT_NE(image(1), tick);
    EXPECT_NE(image(2), tick);
    EXPECT_NE(image(1), image(2));
    EXPECT_EQ(image(3), image(2)); // both skipped
    EXPECT_EQ(image(5), image(4)); // a failed web page is a failure first
    EXPECT_TRUE(tip(0).isEmpty());
    EXPECT_EQ(tip(1), QStringLiteral("收到的是网页，不是文档（常见于需要登录的网站）"));
    EXPECT_EQ(tip(2), QStringLiteral("同名文件已存在，已跳过，没有下载"));
    EXPECT_EQ(tip(3), QStringLiteral("文件超过大小限制，已跳过，没有保存"));
    EXPECT_EQ(tip(4), QStringLiteral("服务器返回404"));
    EXPECT_EQ(list.item(0).status, ItemStatus::Finished); // statuses stay as they are
    EXPECT_EQ(list.item(1).status, ItemStatus::Finished);
    // finished counts all four Finished rows, the web page and the two skipped rows included;
    // webPages and skipped are counts within them.
    const StatusCounts c = list.statusCounts();
    EXPECT_EQ(c.finished, 4);
    EXPECT_EQ(c.webPages, 1);
    EXPECT_EQ(c.skipped, 2);
    // Starting the row again clears the old reason.
    list.startRow(4);
    EXPECT_TRUE(list.item(4).reason.isEmpty());
}

TEST(DownloadListModel, ProgressTextsAreReadIntoValuesAndNotes) {
    // Each case gives a row's three texts and what the model should read from them: expected
    // bytes, received bytes, percent done (-1 for none) and the note found in the size and percent
    // texts.
    struct Case {
        const char* size;
        const char* received;
        const char* percent;
        qint64 expected;
        qint64 got;
        int done;
        ProgressNote sizeNote;
        ProgressNote percentNote;
    };
    using N = ProgressNote;
    // Thousands separators are read ("1,234" gives 1234), and a note in the percent column leaves
    // percentDone at -1 even when size and received are numbers.
    const Case cases[] = {
        {"", "", "", -1, -1, -1, N::None, N::None},
        {"1,234", "617", "50%", 1234, 617, 50, N::None, N::None},
        {"未知", "0", "", -1, 0, -1, N::Unknown, N::None},
        {"下载失败", "", "无法替换", -1, -1, -1, N::Failed, N::CannotReplace},
        {"下载取消", "", "等待重新下载", -1, -1, -1, N::Cancelled, N::WaitRetry},
        {"PDF损坏", "", "不存在", -1, -1, -1, N::PdfBroken, N::Missing},
        {"", "", "等待服务器", -1, -1, -1, N::None, N::WaitServer},
        {"", "", "等待登录", -1, -1, -1, N::None, N::WaitLogin},
        {"9", "9", "已存在，跳过", 9, 9, -1, N::None, N::ExistsSkipped},
        {"", "", "大文件，跳过", -1, -1, -1, N::None, N::BigFileSkipped},
        // Texts no part of the program writes (an edited kept queue) are no number and no note.
        {"-5", "abc", "100", -1, -1, -1, N::Other, N::Other},
    };
    DownloadListModel list;
    // The rows go in through appendItems, as a kept queue would, so the texts must be read there
    // and not only in the setters.
    QList<DownloadItem> kept;
    for (const Case& c : cases) {
        DownloadItem item;
        item.key = QStringLiteral("https://x.test/%1").arg(kept.size());
        item.size = QString::fromUtf8(c.size);
        item.received = QString::fromUtf8(c.received);
        item.percent = QString::fromUtf8(c.percent);
        kept.append(item);
    }
    // appendItems returns the number of rows it added, here one per case.
    ASSERT_EQ(list.appendItems(kept), static_cast<int>(std::size(cases)));
    // The setters read what they write as well: the last row goes through them.
    const int last = list.count() - 1;
    // The last case's unreadable texts are replaced through setText; its values must then be read
    // again, with sizeNote falling back to None.
    list.setText(last, Col::ColSize, QStringLiteral("10"));
    list.setText(last, Col::ColPercent, QStringLiteral("100%"));
    // The last row is left out of the table check because its texts were overwritten.
    for (int row = 0; row < last; ++row) {
        const Case& c = cases[row];
        const DownloadItem& it = list.item(row);
        SCOPED_TRACE(row);
        EXPECT_EQ(it.expectedBytes, c.expected);
        EXPECT_EQ(it.receivedBytes, c.got);
        EXPECT_EQ(it.percentDone, c.done);
        EXPECT_EQ(it.sizeNote, c.sizeNote);
        EXPECT_EQ(it.percentNote, c.percentNote);
        // For a recognised note the stored text is the note's own wording, so ProgressNoteText
        // must give back each note's text exactly.
        if (c.percentNote != N::None && c.percentNote != N::Other) {
            EXPECT_EQ(ProgressNoteText(c.percentNote), it.percent);
        }
    }
    EXPECT_EQ(list.item(last).expectedBytes, 10);
    EXPECT_EQ(list.item(last).percentDone, 100);
    EXPECT_EQ(list.item(last).sizeNote, N::None);
}

TEST(DownloadListModel, FailureReasonsInWords) {
    // CutShort reports the kilobytes received and adds the total only when it is non-zero; among
    // these statuses, HttpStatus adds the pause wording only for 503 and 429; NetworkError has a
    // general wording for UnknownNetworkError.
    const std::pair<QString, const char*> cases[] = {
        {reasons::HttpStatus(404), "服务器返回404"},
        {reasons::HttpStatus(503), "服务器返回503，要求暂停下载"},
        {reasons::HttpStatus(429), "服务器返回429，要求暂停下载"},
        {reasons::CutShort(210 * 1024, 390 * 1024), "连接中断（已收到210KB，共390KB）"},
        {reasons::CutShort(1, 0), "连接中断（已收到1KB）"},
        {reasons::NetworkError(QNetworkReply::ConnectionRefusedError), "服务器拒绝连接"},
        {reasons::NetworkError(QNetworkReply::HostNotFoundError), "找不到服务器"},
        {reasons::NetworkError(QNetworkReply::UnknownNetworkError), "网络错误"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(text, QString::fromUtf8(expected));
    }
}

TEST(DownloadListModel, StatusPicturesAreFourDistinctSixteenPixelImages) {
    DownloadListModel list;
    // One row per status with all texts empty, so the rows differ only in status.
    fill(list,
         {{W, "", "", "", ""}, {D, "", "", "", ""}, {F, "", "", "", ""}, {X, "", "", "", ""}});
    std::vector<QImage> images;
    // Each status must have a non-null icon that renders at exactly 16 by 16.
    for (int row = 0; row < 4; ++row) {
        const auto icon = list.data(list.index(row, 0), Qt::DecorationRole).value<QIcon>();
        ASSERT_FALSE(icon.isNull());
        images.push_back(icon.pixmap(16, 16).toImage());
        EXPECT_EQ(images.back().size(), QSize(16, 16));
    }
    // Every pair of the four images is compared, so no two statuses share a picture.
    for (std::size_t a = 0; a < images.size(); ++a) {
        for (std::size_t b = a + 1; b < images.size(); ++b) {
            EXPECT_NE(images[a], images[b]) << a << " and " << b;
        }
    }
    // Only column 0 carries a decoration.
    EXPECT_FALSE(list.data(list.index(0, 1), Qt::DecorationRole).isValid());
}

// Expected results of the list-wide queries for one set of rows: rows not yet attempted, whether
// the list counts as finished, failures plus web pages, and the summary line.
struct CountCase {
    const char* what;
    std::vector<RowCase> rows;
    int notAttempted;
    bool finished;
    int failuresAndPages;
    const char* summary;
};

// Names the case in the test's name instead of its bytes.
void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.what;
}

// Runs WalkTheWholeList once for each CountCase in the Values list below.
class DownloadListCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(DownloadListCounts, WalkTheWholeList) {
    const CountCase& c = GetParam();
    DownloadListModel list;
    fill(list, c.rows);
    EXPECT_EQ(list.untouchedCount(), c.notAttempted);
    EXPECT_EQ(list.isListFinished(), c.finished);
    EXPECT_EQ(list.failedAndWebPageCount(), c.failuresAndPages);
    EXPECT_EQ(list.summaryText(), QString::fromUtf8(c.summary));
    // The row-count text is the number of rows followed by a counting word.
    EXPECT_EQ(list.rowCountText(), QString::number(c.rows.size()) + QStringLiteral("条"));
}

// The cases set out the counting rules: a Failed or Waiting row with no progress texts counts as
// not attempted, while one with a size text does not. Web-page type matching ignores letter case,
// and an xml row counts only when it has failed. A big-file skip counts as finished and as
// skipped. Any Waiting or Downloading row leaves the list unfinished.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadListCounts,
    ::testing::Values(
        CountCase{"empty", {}, 0, true, 0, "总数:0 正在下载:0 等待:0 已完成:0 失败:0"},
        CountCase{"cancelled waiting row still not attempted",
                  {{X, "pdf", "", "", ""}},
                  1,
                  true,
                  1,
                  "总数:1 正在下载:0 等待:0 已完成:0 失败:1"},
        CountCase{"HTM counts once whether or not it failed; xml only when failed",
                  {{F, "HTM", "5", "5", "100%"},
                   {X, "htm", "下载失败", "", ""},
                   {F, "xml", "5", "5", "100%"},
                   {X, "xml", "下载失败", "", ""},
                   {F, "html", "1", "1", "100%"}},
                  0,
                  true,
                  4,
                  "总数:5 正在下载:0 等待:0 已完成:3 失败:2（其中网页:3 跳过:0）"},
        CountCase{"big file skipped counts as finished",
                  {{F, "pdf", "", "", "大文件，跳过"}},
                  0,
                  true,
                  0,
                  "总数:1 正在下载:0 等待:0 已完成:1 失败:0（其中网页:0 跳过:1）"},
        CountCase{"a waiting row stops the finished walk",
                  {{F, "pdf", "1", "1", "100%"}, {W, "pdf", "", "", ""}, {X, "pdf", "", "", ""}},
                  2,
                  false,
                  1,
                  "总数:3 正在下载:0 等待:1 已完成:1 失败:1"},
        CountCase{"the twelve-row example",
                  {{D, "pdf", "9", "1", "1%"},
                   {D, "pdf", "9", "1", "1%"},
                   {D, "pdf", "9", "1", "1%"},
                   {W, "pdf", "", "", ""},
                   {W, "pdf", "", "", ""},
                   {W, "pdf", "", "", ""},
                   {W, "pdf", "", "", ""},
                   {W, "pdf", "等待重新下载", "", ""},
                   {F, "pdf", "9", "9", "100%"},
                   {F, "pdf", "9", "9", "100%"},
                   {F, "pdf", "9", "9", "100%"},
                   {X, "pdf", "下载取消", "", ""}},
                  4,
                  false,
                  1,
                  "总数:12 正在下载:3 等待:5 已完成:3 失败:1"}));

// Chinese titles sort in pinyin order under a Chinese locale, not by character code.
TEST(DownloadListSorting, TitlesSortInTheUsersLanguageOrder) {
    // The default locale is saved and put back before any EXPECT runs, so a failed check cannot
    // leave the Chinese locale in place for later tests.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    DownloadListModel list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // 中 (zhong), 北 (bei), 安 (an), 长 (chang): code-point order would be 中 北 安 长.
    for (const char* name : {"中国文学", "北京研究", "安全评论", "长江论丛", "beta", "Alpha"}) {
        // Each name is also its own key, so every row's key is unique.
        list.addItem(QString::fromUtf8(name), QString::fromUtf8(name), QStringLiteral("pdf"),
                     QStringLiteral("/tmp/"), QString());
    }
    // With false as the last argument the expected result is ascending pinyin order.
    SortDownloadList(list, DownloadListModel::ColName, false);
    QStringList names;
    for (int row = 0; row < list.count(); ++row) {
        names << list.item(row).name;
    }
    QLocale::setDefault(before);
    const QStringList pinyin = {QStringLiteral("安全评论"), QStringLiteral("北京研究"),
                                QStringLiteral("长江论丛"), QStringLiteral("中国文学")};
    QStringList chinese;
    // Names whose first character is above U+2000 are taken as the Chinese ones, which separates
    // them from the Latin titles.
    for (const QString& n : names) {
        if (n.at(0).unicode() > 0x2000) {
            chinese << n;
        }
    }
    EXPECT_EQ(chinese, pinyin);
    EXPECT_LT(names.indexOf(QStringLiteral("Alpha")), names.indexOf(QStringLiteral("beta")));
    // Sorting moves rows, so the key index must follow: each key must still find the row it now
    // sits in.
    for (int row = 0; row < list.count(); ++row) {
        EXPECT_EQ(list.rowOfKey(list.item(row).key), row);
    }
}
