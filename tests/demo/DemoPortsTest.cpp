// The demo's two ports from one start to the next: the site comes back on the kept ports, moves
// only off a port that is taken, and then the demo program's kept rows and login address follow
// it, never while the program runs.

#include "DemoSite.h"
#include "KeptPorts.h"

#include "core/settings/SettingsStore.h"
#include "core/store/ListStore.h"
#include "platform/SingleInstance.h"
#include "ui/download/LoginPanel.h"

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillax;
using namespace quillax::demo;

namespace {

QByteArray sha(const QString& path) {
    return QCryptographicHash::hash(test::ReadFile(path), QCryptographicHash::Sha256);
}

QString at(quint16 port, const QString& rest = QString()) {
    return QStringLiteral("http://127.0.0.1:%1/").arg(port) + rest;
}

} // namespace

TEST(DemoPorts, AddressesOfMovedPortsMoveInOnePass) {
    // 5000 and 6000 swap; 7000 moves to 5000's old place.
    const QHash<quint16, quint16> moves{{5000, 6000}, {6000, 5000}, {7000, 7001}};
    struct Case {
        const char* text;
        const char* moved;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5000/pdf/1.pdf?sid=demo-1",
         "http://127.0.0.1:6000/pdf/1.pdf?sid=demo-1"},
        // Several addresses in one text, swapped once each.
        {"http://127.0.0.1:5000/a|http://127.0.0.1:6000/b|http://localhost:7000/c",
         "http://127.0.0.1:6000/a|http://127.0.0.1:5000/b|http://localhost:7001/c"},
        // A login address as typed, without scheme or path; the host in capitals.
        {"127.0.0.1:5000", "127.0.0.1:6000"},
        {"LOCALHOST:6000/login", "LOCALHOST:5000/login"},
        // Inside a record's citation, kept as JSON.
        {R"({"recordUrl":"http://127.0.0.1:5000/record?rec=1"})",
         R"({"recordUrl":"http://127.0.0.1:6000/record?rec=1"})"},
        // Ports that did not move, longer ports and other hosts stay.
        {"http://127.0.0.1:5001/", "http://127.0.0.1:5001/"},
        {"http://127.0.0.1:50000/", "http://127.0.0.1:50000/"},
        {"http://10.127.0.0.1:5000/", "http://10.127.0.0.1:5000/"},
        {"http://my-localhost:5000/", "http://my-localhost:5000/"},
        {"http://example.org:5000/", "http://example.org:5000/"},
        {"/home/you/127.0.0.1-5000/paper.pdf", "/home/you/127.0.0.1-5000/paper.pdf"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MoveAddresses(QString::fromUtf8(c.text), moves), QString::fromUtf8(c.moved))
            << c.text;
    }
    EXPECT_EQ(MoveAddresses(QStringLiteral("http://127.0.0.1:5000/"), {}),
              QStringLiteral("http://127.0.0.1:5000/"));
}

TEST(DemoPorts, KeptPortsFileAndTheMovesBetweenTwoStarts) {
    QTemporaryDir tmp;
    const QString file = tmp.path() + QStringLiteral("/ports");
    bool unreadable = true;
    EXPECT_FALSE(ReadKeptPorts(file, &unreadable).isValid()); // none yet ...
    EXPECT_FALSE(unreadable);                                 // ... which is no damage
    ASSERT_TRUE(WriteKeptPorts(file, {41000, 41001}));
    EXPECT_EQ(ReadKeptPorts(file, &unreadable), (DemoPorts{41000, 41001}));
    EXPECT_FALSE(unreadable);
    // Damaged files: the old ports are not known, and the caller is told so. One port for both
    // servers is no pair the site ever kept: following it would move the full-text server's
    // addresses onto the site.
    for (const char* garbage :
         {"site 41000\n", "site x\nfull-text 2\n", "site 0\nfull-text 2\n",
          "site 70000\nfull-text 2\n", "\x89PNG\r\n", "", "site 41000\nfull-text 41000\n"}) {
        ASSERT_TRUE(test::WriteFile(file, garbage));
        unreadable = false;
        EXPECT_FALSE(ReadKeptPorts(file, &unreadable).isValid()) << garbage;
        EXPECT_TRUE(unreadable) << garbage;
    }
    // A folder where the file should be cannot be read either.
    const QString folder = tmp.path() + QStringLiteral("/folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    unreadable = false;
    EXPECT_FALSE(ReadKeptPorts(folder, &unreadable).isValid());
    EXPECT_TRUE(unreadable);
    EXPECT_TRUE(PortMoves({}, {41000, 41001}).isEmpty()); // nothing kept: nothing to move
    EXPECT_TRUE(PortMoves({41000, 41001}, {41000, 41001}).isEmpty());
    EXPECT_EQ(PortMoves({41000, 41001}, {42000, 41001}), (QHash<quint16, quint16>{{41000, 42000}}));
    EXPECT_EQ(PortMoves({41000, 41001}, {41001, 41000}),
              (QHash<quint16, quint16>{{41000, 41001}, {41001, 41000}}));
}

// The site takes its kept ports again; a port that is taken is replaced by a free one only when
// asked to, the other stays.
TEST(DemoPorts, TheSiteComesBackOnItsPortsAndMovesOnlyOffATakenOne) {
    DemoPorts first;
    {
        DemoSite site{DemoOptions()};
        ASSERT_TRUE(site.start());
        first = {site.port(), site.fullTextPort()};
        ASSERT_TRUE(first.isValid());
        ASSERT_NE(first.site, first.fullText);
    }
    {
        DemoSite again{DemoOptions()};
        ASSERT_TRUE(again.start(first.site, first.fullText, true));
        EXPECT_EQ((DemoPorts{again.port(), again.fullTextPort()}), first);
        EXPECT_EQ(again.baseUrl(), at(first.site));
        EXPECT_EQ(again.fullTextBaseUrl(), at(first.fullText));
    }
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, first.site));
    {
        DemoSite fixed{DemoOptions()};
        EXPECT_FALSE(fixed.start(first.site, first.fullText, false)); // a fixed port is that one
    }
    DemoSite moved{DemoOptions()};
    ASSERT_TRUE(moved.start(first.site, first.fullText, true));
    EXPECT_NE(moved.port(), first.site);
    EXPECT_NE(moved.port(), 0);
    EXPECT_EQ(moved.fullTextPort(), first.fullText);
    // The record pages name the new port.
    EXPECT_TRUE(moved.pdfAddress(1).startsWith(at(moved.port())))
        << moved.pdfAddress(1).toStdString();
}

// The program's own files, as the program wrote them, follow moved ports: every address of the
// old ports in every row, and the remembered login address; nothing else.
TEST(DemoPorts, TheDemoProgramsKeptRowsAndLoginAddressFollow) {
    QTemporaryDir tmp;
    const QString queue = tmp.path() + QStringLiteral("/data/Quillax/queue.sqlite");
    const QString ini = tmp.path() + QStringLiteral("/config/Quillax.ini");
    const quint16 site = 41000;
    const quint16 fullText = 41001;
    const quint16 other = 41002; // not the demo's
    {
        ListStore store;
        ASSERT_NE(store.open(queue).status, StoreOpen::Failed);
        DownloadItem item;
        item.name = QStringLiteral("Paper");
        item.type = QStringLiteral("pdf");
        item.folder = tmp.path() + QStringLiteral("/papers/");
        item.key = at(site, QStringLiteral("pdf/1.pdf?sid=demo-1")) + QLatin1Char('|') +
                   at(fullText, QStringLiteral("pdf/3.pdf"));
        item.referrer = at(site, QStringLiteral("record?rec=1"));
        item.status = ItemStatus::Failed;
        item.reason = QStringLiteral("服务器拒绝连接");
        item.citation.recordUrl = item.referrer;
        item.citation.pdfUrl = at(site, QStringLiteral("pdf/1.pdf"));
        DownloadItem foreign = item;
        foreign.key = at(other, QStringLiteral("pdf/9.pdf"));
        foreign.referrer = QStringLiteral("https://example.org:41000/record");
        foreign.citation = {};
        ASSERT_TRUE(store.writeDownloads({{0, item}, {1, foreign}}, true, 2));
        AnalysisRecord record{QStringLiteral("Title"),
                              at(fullText, QStringLiteral("record?rec=18")),
                              QStringLiteral("pdf"),
                              RecordStatus::Succeeded,
                              QString(),
                              at(site, QStringLiteral("results?q=x&page=2")),
                              {}};
        ASSERT_TRUE(store.writeRecords({{0, record}}, true, 1));
    }
    {
        SettingsStore settings(ini);
        settings.write(login_keys::kSection, login_keys::kAddress,
                       at(site, QStringLiteral("login")));
        // A keyring entry waiting to be removed names the old site: it must stay as it is.
        settings.write(login_keys::kSection, login_keys::kSecretsToRemove,
                       QStringLiteral("login-password@http://127.0.0.1:41000"));
    }
    const QHash<quint16, quint16> moves{{site, 42000}, {fullText, 42001}};

    // While the demo program holds its data folder nothing is touched.
    const QByteArray queueBefore = sha(queue);
    const QByteArray iniBefore = sha(ini);
    {
        SingleInstance running(QFileInfo(queue).absolutePath());
        ASSERT_EQ(running.claim(), InstanceClaim::Ours);
        const FollowResult result = FollowMovedPorts(queue, ini, moves);
        EXPECT_EQ(result.outcome, FollowResult::Outcome::Running);
    }
    EXPECT_EQ(sha(queue), queueBefore);
    EXPECT_EQ(sha(ini), iniBefore);

    const FollowResult result = FollowMovedPorts(queue, ini, moves);
    EXPECT_EQ(result.outcome, FollowResult::Outcome::Moved) << result.error.toStdString();
    EXPECT_EQ(result.rows, 2); // the demo's download row and its record
    EXPECT_TRUE(result.loginAddress);

    ListStore store;
    ASSERT_EQ(store.open(queue).status, StoreOpen::Opened);
    const KeptQueue kept = store.load();
    ASSERT_EQ(kept.downloads.size(), 2);
    EXPECT_EQ(kept.downloads[0].key, at(42000, QStringLiteral("pdf/1.pdf?sid=demo-1|")) +
                                         at(42001, QStringLiteral("pdf/3.pdf")));
    EXPECT_EQ(kept.downloads[0].referrer, at(42000, QStringLiteral("record?rec=1")));
    EXPECT_EQ(kept.downloads[0].citation.recordUrl, at(42000, QStringLiteral("record?rec=1")));
    EXPECT_EQ(kept.downloads[0].citation.pdfUrl, at(42000, QStringLiteral("pdf/1.pdf")));
    EXPECT_EQ(kept.downloads[0].status, ItemStatus::Failed);
    EXPECT_EQ(kept.downloads[0].reason, QStringLiteral("服务器拒绝连接"));
    EXPECT_EQ(kept.downloads[1].key, at(other, QStringLiteral("pdf/9.pdf")));
    EXPECT_EQ(kept.downloads[1].referrer, QStringLiteral("https://example.org:41000/record"));
    ASSERT_EQ(kept.records.size(), 1);
    EXPECT_EQ(kept.records[0].link, at(42001, QStringLiteral("record?rec=18")));
    EXPECT_EQ(kept.records[0].pageUrl, at(42000, QStringLiteral("results?q=x&page=2")));
    EXPECT_EQ(kept.records[0].status, RecordStatus::Succeeded);

    SettingsStore settings(ini);
    EXPECT_EQ(settings.read(login_keys::kSection, login_keys::kAddress, QString()),
              at(42000, QStringLiteral("login")));
    EXPECT_EQ(settings.read(login_keys::kSection, login_keys::kSecretsToRemove, QString()),
              QStringLiteral("login-password@http://127.0.0.1:41000"));
}

// A kept queue that cannot be read is left for the program to deal with, and files that are
// not there are not made.
TEST(DemoPorts, ADamagedQueueStaysAsItIsAndMissingFilesAreNotMade) {
    QTemporaryDir tmp;
    const QHash<quint16, quint16> moves{{41000, 42000}};
    const QString damaged = tmp.path() + QStringLiteral("/damaged/queue.sqlite");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(damaged).path()));
    ASSERT_TRUE(test::WriteFile(damaged, QByteArray(5000, '\x7f')));
    const QByteArray before = sha(damaged);
    const FollowResult failed =
        FollowMovedPorts(damaged, tmp.path() + QStringLiteral("/none.ini"), moves);
    EXPECT_EQ(failed.outcome, FollowResult::Outcome::Failed);
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_EQ(sha(damaged), before);
    EXPECT_EQ(QDir(QFileInfo(damaged).path()).entryList(QDir::Files), QStringList{"queue.sqlite"});

    const QString absent = tmp.path() + QStringLiteral("/absent/queue.sqlite");
    const QString absentIni = tmp.path() + QStringLiteral("/absent.ini");
    const FollowResult nothing = FollowMovedPorts(absent, absentIni, moves);
    EXPECT_EQ(nothing.outcome, FollowResult::Outcome::Moved);
    EXPECT_EQ(nothing.rows, 0);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(absent).path()));
    EXPECT_FALSE(QFileInfo::exists(absentIni));
}
