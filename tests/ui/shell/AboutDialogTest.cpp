/*
 * Tests the about dialog and its helpers: the suggestion mail's subject, body and mailto URL;
 * opening the maker's pages; starting a system information tool; the about box's labels and link
 * underline; and the menu entries for those pages. Each test sets its own configuration through
 * test::MakerEnvironment and checks side effects through test::RecordingShell and
 * test::RecordingMessageBoxes. Commands that are run end up in shell.started, URLs handed to the
 * desktop end up in shell.opened, and programs listed in failingPrograms fail to start.
 */
#include "ui/shell/AboutDialog.h"

#include "core/settings/AppConfig.h"
#include "platform/SystemInfo.h"
#include "ui/shell/AboutBoxActions.h"

#include "ShellTestSupport.h"
#include "TestSupport.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace quillax;

namespace {

// Sends a button-less mouse move straight to the widget rather than through the event loop, so
// hover handlers have run by the time the call returns. The global position comes from
// mapToGlobal, so it matches the local point.
void moveOver(QWidget* widget) {
    const QPointF at(2, 2);
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

} // namespace

// The subject puts the title in brackets inside fixed text. The body gives each empty form field a
// fixed run of spaces (10, 11, 11, 14 and 20) and ends with the date and time.
TEST(SuggestionMail, SubjectBodyAndAddressForAGivenTitleAndDate) {
    const QLocale china(QLocale::Chinese, QLocale::China);
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(SuggestionMailSubject(QStringLiteral("Quillax")),
              QStringLiteral("我要对[Quillax]提建议"));
    // The expected date is built with the same locale calls the body should use: short date format
    // plus long time format. This keeps the test independent of how that locale formats them.
    const QString date = china.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         china.toString(when.time(), QLocale::LongFormat);
    const QString body = QStringLiteral("软件名称：Quillax 姓名：") + QString(10, ' ') +
                         QStringLiteral(" Email：") + QString(11, ' ') +
                         QStringLiteral(" 联系地址：") + QString(11, ' ') +
                         QStringLiteral(" 邮编：") + QString(14, ' ') + QStringLiteral(" 电话：") +
                         QString(20, ' ') + QStringLiteral(" 日期：") + date;
    EXPECT_EQ(SuggestionMailBody(QStringLiteral("Quillax"), when, china), body);
    // Confirms the long time format keeps hours, minutes and seconds for this fixed time, so the
    // body carries the full time.
    EXPECT_TRUE(date.contains(QStringLiteral("14:07:09"))) << date.toStdString();

    // A title with the characters that would break the address travels encoded.
    const QUrl url = SuggestionMailUrl(QStringLiteral("help@maker.test"),
                                       QStringLiteral("Q&A = 100%"), when, china);
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("help@maker.test"));
    const QByteArray encoded = url.toEncoded();
    // Compares the raw encoded prefix to show that the title's query-significant characters are
    // escaped rather than written literally. The decoded value is checked against readable text
    // further down.
    EXPECT_TRUE(encoded.startsWith(
        "mailto:help@maker.test?subject=%E6%88%91%E8%A6%81%E5%AF%B9%5BQ%26A%20%3D%20100%25%5D"))
        << encoded.toStdString();
    // The body's padding spaces must also be escaped, so no literal space may appear anywhere in
    // the encoded URL.
    EXPECT_FALSE(encoded.contains(' '));
    // Decoding the query must give back exactly the subject and body built by the plain helpers.
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("我要对[Q&A = 100%]提建议"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              SuggestionMailBody(QStringLiteral("Q&A = 100%"), when, china));
}

// Without a mail address in the environment, composing opens nothing. Once the address is set,
// exactly one mailto URL reaches the desktop. A null parent is accepted in both cases.
TEST(SuggestionMail, OpensThroughTheDesktopOnlyWhenConfigured) {
    test::MakerEnvironment env;
    test::RecordingShell shell;
    EXPECT_FALSE(IsSuggestionMailConfigured());
    ComposeSuggestionMail(nullptr);
    EXPECT_TRUE(shell.opened.isEmpty());

    env.set(config::kEnvMailAddress, QStringLiteral("help@maker.test"));
    ComposeSuggestionMail(nullptr);
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_TRUE(shell.opened[0].toEncoded().startsWith("mailto:help@maker.test?subject="));
}

TEST(MakerPages, NotConfiguredMeansNothingToOpen) {
    test::MakerEnvironment env;
    test::RecordingShell shell;
    for (MakerPage page : {MakerPage::Site, MakerPage::SecondSite, MakerPage::Product,
                           MakerPage::Help, MakerPage::Customise, MakerPage::Shop}) {
        EXPECT_FALSE(IsMakerPageConfigured(page));
        OpenMakerPage(page);
    }
    EXPECT_TRUE(config::updateNoticeAddress().isEmpty());
    // Gives any start posted to the event loop a chance to run, so an empty list means nothing
    // started rather than nothing started yet.
    QTest::qWait(20);
    EXPECT_TRUE(shell.started.isEmpty());

    env.set(config::kEnvMakerSite, QStringLiteral("https://maker.test"));
    env.set(config::kEnvMakerSecondSite, QStringLiteral("https://second.test/"));
    EXPECT_EQ(config::updateNoticeAddress(),
              QStringLiteral("https://maker.test/Quillax/newver.txt"));
    struct Case {
        MakerPage page;
        const char* started;
    };
    // Product opens through xdg-open under the maker site. The other pages open through
    // x-www-browser: Site and SecondSite use their own base, while Help and Customise add a page
    // name to the second site.
    const Case cases[] = {
        {MakerPage::Product, "xdg-open https://maker.test/quillax/"},
        {MakerPage::Site, "x-www-browser https://maker.test/"},
        {MakerPage::SecondSite, "x-www-browser https://second.test/"},
        {MakerPage::Help, "x-www-browser https://second.test/askanswer.asp"},
        {MakerPage::Customise, "x-www-browser https://second.test/softmake.htm"},
    };
    for (const Case& c : cases) {
        // Cleared on each pass so every case checks a single started command.
        shell.started.clear();
        OpenMakerPage(c.page);
        EXPECT_EQ(shell.started, QStringList{QString::fromLatin1(c.started)});
    }
    EXPECT_FALSE(IsMakerPageConfigured(MakerPage::Shop)); // a variable of its own
}

// If the first tool fails, the second is tried; both attempts are recorded in order and no box
// appears. If every tool fails, one message box with fixed text, no icon and only OK is shown. The
// size assertion guarantees that tools[1] exists.
TEST(StartSysInfo, StartsTheFirstToolThatStartsOrSaysItIsUnavailable) {
    test::RecordingMessageBoxes boxes;
    const QList<QStringList> tools = SystemInformationTools();
    ASSERT_GE(tools.size(), 2);
    {
        test::RecordingShell shell;
        shell.failingPrograms = {tools[0].first()};
        StartSysInfo();
        EXPECT_EQ(shell.started, (QStringList{tools[0].join(' '), tools[1].join(' ')}));
        EXPECT_TRUE(boxes.shown.isEmpty());
    }
    {
        test::RecordingShell shell;
        for (const QStringList& tool : tools) {
            shell.failingPrograms << tool.first();
        }
        StartSysInfo();
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("此时系统信息不可用"));
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::None);
        EXPECT_EQ(boxes.shown[0].buttons, MsgButtons::Ok);
    }
}

TEST(AboutBox, CaptionsLinksAndTheUnderlineThatFollowsTheMouse) {
    test::MakerEnvironment env;
    env.set(config::kEnvMakerSite, QStringLiteral("https://maker.test/"));
    env.set(config::kEnvMakerSecondSite, QStringLiteral("https://second.test/"));
    env.set(config::kEnvMailAddress, QStringLiteral("help@maker.test"));
    // Overwrites the shared system values so the system label can be compared with a known string.
    SystemValues().SystemVersionText =
        QStringLiteral("Debian GNU/Linux 12 (bookworm) 版本:12 (内部版本:6.1.0-18-amd64)[64位]");
    test::RecordingShell shell;

    AboutDialog box;
    box.show();
    // Looks up child labels by object name; a missing name gives null and the test crashes on the
    // next call.
    const auto label = [&box](const char* name) {
        return box.findChild<QLabel*>(QString::fromLatin1(name));
    };
    EXPECT_EQ(box.windowTitle(), QStringLiteral("关于『Quillax』 "));
    EXPECT_EQ(label("titleLabel")->text(), QStringLiteral("Quillax"));
    EXPECT_EQ(label("versionLabel")->text(), QStringLiteral("版本 1.0.0"));
    EXPECT_EQ(label("systemLabel")->text(), SystemValues().SystemVersionText);
    EXPECT_EQ(label("makerLabel")->text(), QStringLiteral("软件制作：岚舟软件"));
    EXPECT_EQ(label("siteLink")->text(), QStringLiteral("岚舟软件：https://maker.test/"));
    EXPECT_EQ(label("secondSiteLink")->text(), QStringLiteral("青禾软件：https://second.test/"));
    EXPECT_EQ(label("mailLink")->text(), QStringLiteral("Email：help@maker.test"));
    EXPECT_EQ(box.findChild<QPushButton*>(QStringLiteral("okButton"))->text(),
              QStringLiteral("确定"));
    EXPECT_EQ(box.findChild<QPushButton*>(QStringLiteral("systemInfoButton"))->text(),
              QStringLiteral("系统信息(&S)..."));
    // Saves a screenshot for inspection only; nothing checks the file.
    box.grab().save(QStringLiteral("/tmp/quillax-about-box.png"));

    auto* line = box.findChild<QFrame*>(QStringLiteral("linkUnderline"));
    // The underline frame stays hidden until a link is hovered. It then spans the label's exact
    // horizontal extent and sits on the row just below it, since QRect::bottom is inclusive.
    EXPECT_TRUE(line->isHidden());
    moveOver(label("mailLink"));
    EXPECT_FALSE(line->isHidden());
    const QRect mail = label("mailLink")->geometry();
    EXPECT_EQ(line->geometry().left(), mail.left());
    EXPECT_EQ(line->geometry().right(), mail.right());
    EXPECT_EQ(line->geometry().top(), mail.bottom() + 1);
    // Hovering anywhere off a link hides the underline again.
    moveOver(&box); // the window's background
    EXPECT_TRUE(line->isHidden());
    moveOver(label("siteLink"));
    EXPECT_FALSE(line->isHidden());
    EXPECT_EQ(line->geometry().top(), label("siteLink")->geometry().bottom() + 1);

    QTest::mouseClick(label("siteLink"), Qt::LeftButton);
    QTest::mouseClick(label("secondSiteLink"), Qt::LeftButton);
    EXPECT_EQ(shell.started, (QStringList{QStringLiteral("x-www-browser https://maker.test/"),
                                          QStringLiteral("x-www-browser https://second.test/")}));
    // The mail link goes to the desktop as a URL rather than being started as a command.
    QTest::mouseClick(label("mailLink"), Qt::LeftButton);
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_EQ(shell.opened[0].scheme(), QStringLiteral("mailto"));
}

// With nothing configured, all three links are disabled. Clicking and hovering them neither shows
// the underline nor starts or opens anything, even after the event loop gets time to run.
TEST(AboutBox, LinksToPagesThatAreNotConfiguredAreDisabled) {
    test::MakerEnvironment env;
    test::RecordingShell shell;
    AboutDialog box;
    box.show();
    for (const char* name : {"siteLink", "secondSiteLink", "mailLink"}) {
        QLabel* link = box.findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_FALSE(link->isEnabled()) << name;
        QTest::mouseClick(link, Qt::LeftButton);
        moveOver(link);
    }
    EXPECT_TRUE(box.findChild<QFrame*>(QStringLiteral("linkUnderline"))->isHidden());
    QTest::qWait(20);
    EXPECT_TRUE(shell.started.isEmpty());
    EXPECT_TRUE(shell.opened.isEmpty());
}

// Only the second site is set, so only Help, which builds on that site, is enabled. Product needs
// the maker site and mail needs an address. Triggering Help starts the browser synchronously.
TEST(AboutBox, MenuEntriesForTheMakersPagesFollowTheConfiguration) {
    test::MakerEnvironment env;
    test::RecordingShell shell;
    env.set(config::kEnvMakerSecondSite, QStringLiteral("https://second.test/"));
    QMenu menu;
    QAction* product = AddMakerPageEntry(&menu, QStringLiteral("最新版本"), MakerPage::Product);
    QAction* help = AddMakerPageEntry(&menu, QStringLiteral("软件教程和问答"), MakerPage::Help);
    QAction* mail = AddSuggestionMailEntry(&menu, nullptr);
    EXPECT_FALSE(product->isEnabled());
    EXPECT_TRUE(help->isEnabled());
    EXPECT_FALSE(mail->isEnabled());
    EXPECT_EQ(mail->text(), QStringLiteral("给软件作者建议"));
    help->trigger();
    EXPECT_EQ(shell.started,
              QStringList{QStringLiteral("x-www-browser https://second.test/askanswer.asp")});
}
