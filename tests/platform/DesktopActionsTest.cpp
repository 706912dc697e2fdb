/*
 * Tests the desktop helpers that open web addresses and files. OpenInBrowser is checked through
 * RecordingShell, which records each command as program plus address and can be told which
 * programs fail; the test expects the desktop opener first and a browser only after the opener's
 * failed exit status comes back. The real Shell is run on small shell commands to show that exit
 * status only ever arrives later, through a callback. CommandFromDesktopEntry is fed desktop-entry
 * texts and must return the editor command, or nothing when the entry is not usable.
 */
#include "platform/DesktopActions.h"
#include "platform/DesktopShell.h"

#include "TestSupport.h"

#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace quillax;
using quillax::test::RecordingShell;

TEST(OpenInBrowser, FallsBackWhenTheOpenerFailsAndPassesTheEncodedAddress) {
    // The address is already percent-encoded, and the expectations require it to reach each
    // program unchanged.
    const QString address = QStringLiteral("https://www.quillax.example/a%20b?q=%E4%B8%AD");
    {
        // The desktop's opener handles it: nothing else is started.
        RecordingShell shell;
        OpenInBrowser(address, false);
        EXPECT_EQ(shell.started, QStringList{QStringLiteral("xdg-open ") + address});
        // The pause gives any late fallback time to start; a second recorded command would mean a
        // browser ran even though the opener succeeded.
        QTest::qWait(20);
        EXPECT_EQ(shell.started.size(), 1);
    }
    {
        // The opener runs but ends in failure (no handler): the web browser takes over, once
        // the exit status has come back.
        RecordingShell shell;
        shell.failingPrograms = {QStringLiteral("xdg-open")};
        OpenInBrowser(address, false);
        // Right after the call only the opener is recorded, because the fallback is started from
        // the exit-status callback.
        EXPECT_EQ(shell.started.size(), 1); // the status is not waited for
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.started.size() == 2; }, 5000));
        EXPECT_EQ(shell.started[1], QStringLiteral("x-www-browser ") + address);
    }
    {
        // A new browser window skips the opener; without x-www-browser, the sensible one.
        RecordingShell shell;
        shell.failingPrograms = {QStringLiteral("x-www-browser")};
        // Passing true asks for a new browser window, so no xdg-open appears in the expected list,
        // and the failing x-www-browser is followed by sensible-browser.
        OpenInBrowser(address, true);
        EXPECT_EQ(shell.started, (QStringList{QStringLiteral("x-www-browser ") + address,
                                              QStringLiteral("sensible-browser ") + address}));
    }
    {
        // What is no URL starts nothing.
        RecordingShell shell;
        for (const char* text : {"", "   ", "not a url", "http://", "https:///path only"}) {
            OpenInBrowser(QString::fromLatin1(text), false);
            OpenInBrowser(QString::fromLatin1(text), true);
        }
        QTest::qWait(20);
        EXPECT_TRUE(shell.started.isEmpty());
    }
    EXPECT_EQ(BrowserAddress(QStringLiteral("www.quillax.example/help")),
              QStringLiteral("http://www.quillax.example/help"));
    // Non-ASCII characters are written as percent-encoded UTF-8 and the space as %20.
    EXPECT_EQ(BrowserAddress(QStringLiteral("https://a.test/中文 b")),
              QStringLiteral("https://a.test/%E4%B8%AD%E6%96%87%20b"));
}

TEST(DesktopShell, ReportsAProgramsExitStatusLater) {
    // The real shell, with harmless programs in place of the opener.
    struct Case {
        QString program;
        QStringList arguments;
        bool succeeded;
    };
    // A nonzero exit, death by a signal and a program that cannot start all count as failure.
    const Case cases[] = {
        {QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")}, true},
        {QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}, false},
        {QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("kill -9 $$")}, false},
        {QStringLiteral("quillax-no-such-program"), {}, false},
    };
    for (const Case& c : cases) {
        std::optional<bool> answer;
        Shell().run(c.program, c.arguments, [&answer](bool succeeded) { answer = succeeded; });
        // Even a program that cannot start must be reported later through the callback, never
        // before run returns.
        EXPECT_FALSE(answer.has_value()); // never answered before returning
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000))
            << c.arguments.join(' ').toStdString();
        EXPECT_EQ(*answer, c.succeeded) << c.arguments.join(' ').toStdString();
    }
}

// The text editor is chosen from the whole [Desktop Entry] group: a terminal program there
// (Terminal=true after Exec=, as in Debian's vim entry) would start with nothing to show.
TEST(CommandFromDesktopEntry, DecidesOnTheWholeEntryGroup) {
    const QString file = QStringLiteral("/tmp/a b.txt");
    // An empty optional stands for a refused entry, meaning no command is returned.
    const std::optional<QStringList> refused;
    struct Case {
        const char* what;
        QString entry;
        std::optional<QStringList> command;
    };
    // The expected commands show that %f and %F become the file as a single argument even though
    // its path holds a space, that other field codes are dropped, and that a quoted program name
    // stays one word.
    const Case cases[] = {
        {"plain editor",
         QStringLiteral("[Desktop Entry]\nName=Ed\nExec=ed-gui %F\nType=Application\n"),
         QStringList{QStringLiteral("ed-gui"), file}},
        {"Terminal=true after Exec=",
         QStringLiteral(
             "[Desktop Entry]\nName=Vim\nExec=vim %F\nTerminal=true\nType=Application\n"),
         refused},
        {"Terminal=true before Exec=",
         QStringLiteral("[Desktop Entry]\nTerminal=true\nExec=vim %F\n"), refused},
        {"spaces around the equals sign",
         QStringLiteral("[Desktop Entry]\nExec = ed-gui %f\nTerminal = true\n"), refused},
        {"Hidden=true after Exec=",
         QStringLiteral("[Desktop Entry]\nExec=ed-gui %f\nHidden=true\n"), refused},
        {"Terminal=false", QStringLiteral("[Desktop Entry]\nExec=ed-gui\nTerminal=false\n"),
         QStringList{QStringLiteral("ed-gui"), file}},
        // Keys of an action group are not the entry's own.
        {"action group with Terminal=true",
         QStringLiteral("[Desktop Entry]\nExec=ed-gui --new %U\n\n[Desktop Action shell]\n"
                        "Exec=ed-gui --shell\nTerminal=true\n"),
         QStringList{QStringLiteral("ed-gui"), QStringLiteral("--new"), file}},
        {"Exec only in an action group",
         QStringLiteral("[Desktop Entry]\nName=Ed\n[Desktop Action new]\nExec=ed-gui %f\n"),
         refused},
        {"keys before any group", QStringLiteral("Exec=ed-gui %f\n[Desktop Entry]\nName=Ed\n"),
         refused},
        {"a second entry group does not count",
         QStringLiteral("[Desktop Entry]\nExec=ed-gui %f\n[Desktop Entry]\nTerminal=true\n"),
         QStringList{QStringLiteral("ed-gui"), file}},
        {"comment lines and CRLF",
         QStringLiteral("# Terminal=true\r\n[Desktop Entry]\r\n#Terminal=true\r\nExec=\"my ed\" %k "
                        "%f\r\n"),
         QStringList{QStringLiteral("my ed"), file}},
        {"empty Exec", QStringLiteral("[Desktop Entry]\nExec=\n"), refused},
        {"only field codes", QStringLiteral("[Desktop Entry]\nExec=%i %c\n"), refused},
        {"no Exec", QStringLiteral("[Desktop Entry]\nName=Ed\n"), refused},
        {"empty text", QString(), refused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandFromDesktopEntry(c.entry, file), c.command) << c.what;
    }
}
