// A kept queue written by an earlier build of the program opens in this one with the same rows,
// and writing the rows back unchanged leaves the same table contents.

#include "core/store/ListStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillax;

namespace {

// The queue.sqlite of schema 3 as the program writes it: its tables, its version and rows of
// every status, with a check verdict, a retry and no citation (kept as NULL).
const char* const kSchema3[] = {
    "PRAGMA journal_mode=WAL",
    "CREATE TABLE downloads (pos INTEGER PRIMARY KEY, key TEXT, name TEXT, type TEXT, size TEXT, "
    "received TEXT, percent TEXT, folder TEXT, referrer TEXT, status INTEGER, created INTEGER, "
    "adopted INTEGER, replaces TEXT, reason TEXT, attempts INTEGER, not_before INTEGER, "
    "citation TEXT, content_check INTEGER)",
    "CREATE TABLE records (pos INTEGER PRIMARY KEY, title TEXT, link TEXT, type TEXT, "
    "status TEXT, folder TEXT, page_url TEXT, citation TEXT)",
    "INSERT INTO downloads VALUES (0, 'http://a.test/1.pdf', '甲篇', 'pdf', '1000', '1000', "
    "'100%', '/home/u/论文/', 'http://a.test/r1', 3, 1, 0, '', '', 0, 0, NULL, 1)",
    "INSERT INTO downloads VALUES (1, 'http://a.test/2.pdf|http://b.test/2.pdf', '乙篇', 'pdf', "
    "'PDF损坏', '', '', '/home/u/论文/', 'http://a.test/r2', 4, 1, 0, '', "
    "'PDF文件打不开或没有页面', 2, 1700000000, NULL, 4)",
    "INSERT INTO downloads VALUES (2, 'http://a.test/3.pdf', '丙篇', 'pdf', '', '', '', "
    "'/home/u/论文/', 'http://a.test/r3', 1, 0, 0, '', '', 0, 0, NULL, 0)",
    "INSERT INTO records VALUES (0, '丁篇', 'http://a.test/4.pdf', 'pdf', '成功', "
    "'/home/u/论文/', 'http://a.test/results?page=1', NULL)",
    "INSERT INTO records VALUES (1, '戊篇', 'http://a.test/5.pdf', 'pdf', '', '', "
    "'http://a.test/results?page=2', NULL)",
    "PRAGMA user_version = 3",
};

/// Everything a reader of the file sees: the tables' definitions, the version and every row.
QStringList Dump(const QString& path) {
    // Builds one line per schema object sorted by name, then the version, then each downloads row
    // and each records row in pos order, so two equal dumps mean the same definitions, version and
    // cell values.
    QStringList lines;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dump"));
        db.setDatabaseName(path);
        if (!db.open()) {
            return {QStringLiteral("unreadable")};
        }
        QSqlQuery q(db);
        // Each line joins an object's name with its CREATE text, so a changed column list or type
        // changes the dump; the schema 3 file has two such objects.
        q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master ORDER BY name"));
        while (q.next()) {
            lines << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
        }
        q.exec(QStringLiteral("PRAGMA user_version"));
        if (q.next()) {
            lines << QStringLiteral("version ") + q.value(0).toString();
        }
        for (const char* table : {"downloads", "records"}) {
            q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY pos").arg(QLatin1String(table)));
            while (q.next()) {
                QStringList cells;
                // Columns are taken from the result record, so every column is compared without
                // naming any; a column added by the store would lengthen the row's line.
                for (int c = 0; c < q.record().count(); ++c) {
                    const QVariant v = q.value(c);
                    // NULL prints as the word NULL and empty text as nothing, so a citation
                    // rewritten from NULL to '' would make the dumps differ.
                    cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
                }
                // Cells are joined with '|' after the table name and a colon; in a records line
                // the fifth piece after splitting on '|' is the status, which the second test
                // reads.
                lines << QLatin1String(table) + QLatin1Char(':') + cells.join(QLatin1Char('|'));
            }
        }
        // The query is released and the connection closed inside the block, so no handle to "dump"
        // is left when it is removed.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dump"));
    return lines;
}

} // namespace

TEST(StoredQueue, ASchema3QueueOpensWithItsRowsAndIsWrittenBackAlike) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/queue.sqlite");
    {
        // The fixture is written with plain Qt SQL on its own connection, bypassing ListStore, and
        // that connection is closed and removed before the store opens the file.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("written"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Every statement must succeed; the first error stops the test and shows SQLite's message.
        for (const char* statement : kSchema3) {
            ASSERT_TRUE(q.exec(QString::fromUtf8(statement))) << q.lastError().text().toStdString();
        }
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("written"));
    const QStringList written = Dump(path);
    // Two tables, one version line, three downloads rows and two records rows make eight lines.
    ASSERT_EQ(written.size(), 8); // two tables, the version, five rows

    KeptQueue kept;
    {
        ListStore store;
        // Opened, rather than Created, shows the store accepted the schema 3 file as it stands.
        ASSERT_EQ(store.open(path).status, StoreOpen::Opened) << "not moved aside or recreated";
        kept = store.load();
        // The count is taken from the opened file before anything is written.
        EXPECT_EQ(store.unfinishedCount(), 3);
    }
    // The store's scope has ended, so its connection is gone before the file is read again and
    // compared with the baseline.
    EXPECT_EQ(Dump(path), written) << "opening changed the file";

    ASSERT_EQ(kept.downloads.size(), 3);
    const DownloadItem& done = kept.downloads[0];
    EXPECT_EQ(done.key, QStringLiteral("http://a.test/1.pdf"));
    EXPECT_EQ(done.name, QStringLiteral("甲篇"));
    EXPECT_EQ(done.type, QStringLiteral("pdf"));
    EXPECT_EQ(done.size, QStringLiteral("1000"));
    EXPECT_EQ(done.received, QStringLiteral("1000"));
    EXPECT_EQ(done.percent, QStringLiteral("100%"));
    EXPECT_EQ(done.folder, QStringLiteral("/home/u/论文/"));
    EXPECT_EQ(done.referrer, QStringLiteral("http://a.test/r1"));
    // Fixture status 3 reads as Finished, created 1 as createdFile, adopted 0 as not adopted and
    // content_check 1 as Matches.
    EXPECT_EQ(done.status, ItemStatus::Finished);
    EXPECT_TRUE(done.createdFile);
    EXPECT_FALSE(done.adoptedFile);
    EXPECT_EQ(done.contentCheck, ContentCheck::Matches);
    const DownloadItem& failed = kept.downloads[1];
    // The key holds two addresses joined by '|' and stays one text.
    EXPECT_EQ(failed.key, QStringLiteral("http://a.test/2.pdf|http://b.test/2.pdf"));
    // The size column of the failed row holds a word rather than a number and is read back as
    // written.
    EXPECT_EQ(failed.size, QStringLiteral("PDF损坏"));
    // Status 4 reads as Failed and content_check 4 as Broken; attempts 2 and not_before 1700000000
    // come through unchanged.
    EXPECT_EQ(failed.status, ItemStatus::Failed);
    EXPECT_EQ(failed.reason, QStringLiteral("PDF文件打不开或没有页面"));
    EXPECT_EQ(failed.autoAttempts, 2);
    EXPECT_EQ(failed.notBefore, 1700000000);
    EXPECT_EQ(failed.contentCheck, ContentCheck::Broken);
    // Status 1 reads as Waiting, and created 0 as no created file.
    EXPECT_EQ(kept.downloads[2].status, ItemStatus::Waiting);
    EXPECT_FALSE(kept.downloads[2].createdFile);
    ASSERT_EQ(kept.records.size(), 2);
    EXPECT_EQ(kept.records[0].title, QStringLiteral("丁篇"));
    EXPECT_EQ(kept.records[0].link, QStringLiteral("http://a.test/4.pdf"));
    // Record status text '成功' reads as Succeeded and an empty text as NotAnalysed.
    EXPECT_EQ(kept.records[0].status, RecordStatus::Succeeded);
    EXPECT_EQ(kept.records[0].folder, QStringLiteral("/home/u/论文/"));
    EXPECT_EQ(kept.records[0].pageUrl, QStringLiteral("http://a.test/results?page=1"));
    EXPECT_EQ(kept.records[1].status, RecordStatus::NotAnalysed);

    // Every row written back as read, the way the keeper writes a reordered list.
    {
        ListStore store;
        ASSERT_EQ(store.open(path).status, StoreOpen::Opened);
        // Each item is paired with its index, which matches the pos it was read from, so the
        // rewrite lands on the same rows.
        QList<QPair<int, DownloadItem>> downloads;
        for (int i = 0; i < kept.downloads.size(); ++i) {
            downloads.append({i, kept.downloads[i]});
        }
        QList<QPair<int, AnalysisRecord>> records;
        for (int i = 0; i < kept.records.size(); ++i) {
            records.append({i, kept.records[i]});
        }
        // Each list goes through its own write call, given with its length.
        ASSERT_TRUE(store.writeDownloads(downloads, true, static_cast<int>(downloads.size())));
        ASSERT_TRUE(store.writeRecords(records, true, static_cast<int>(records.size())));
    }
    // Equal to the first dump: NULL citations stay NULL, and no definition, version or cell
    // changed.
    EXPECT_EQ(Dump(path), written);
}

// A record's status is kept as the words the list shows (not analysed as an empty text, not
// NULL); NULL, as earlier builds left it, and a text no build writes read as not analysed, and the
// file's own count of unfinished rows follows the same rule.
TEST(StoredQueue, KeepsRecordStatusesAsTheirWords) {
    // A fresh directory holds no queue file, so open must report Created.
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/queue.sqlite");
    const QList<RecordStatus> statuses{RecordStatus::NotAnalysed, RecordStatus::Succeeded,
                                       RecordStatus::Failed};
    {
        ListStore store;
        ASSERT_EQ(store.open(path).status, StoreOpen::Created);
        QList<QPair<int, AnalysisRecord>> rows;
        for (const RecordStatus status : statuses) {
            AnalysisRecord r;
            // Each link ends in the row's position, so the three rows differ.
            r.link = QStringLiteral("http://a.test/%1").arg(rows.size());
            r.status = status;
            rows.append({static_cast<int>(rows.size()), r});
        }
        ASSERT_TRUE(store.writeRecords(rows, true, static_cast<int>(rows.size())));
    }
    QStringList stored;
    for (const QString& line : Dump(path)) {
        if (line.startsWith(QStringLiteral("records:"))) {
            // Only records lines are kept, and from each the status cell.
            stored << line.split(QLatin1Char('|')).value(4);
        }
    }
    // Expected: empty text for NotAnalysed, not the word NULL, then the words for Succeeded and
    // Failed.
    EXPECT_EQ(stored, (QStringList{QString(), QStringLiteral("成功"), QStringLiteral("失败")}));

    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Two rows are added behind the store's back, at pos 3 with a NULL status and at pos 4
        // with a status text the store never writes; their other columns stay NULL.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO records (pos, link, status) VALUES "
                                          "(3, 'http://a.test/3', NULL), "
                                          "(4, 'http://a.test/4', '待定')")))
            << q.lastError().text().toStdString();
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    ListStore store;
    ASSERT_EQ(store.open(path).status, StoreOpen::Opened);
    const KeptQueue kept = store.load();
    QList<RecordStatus> read;
    for (const AnalysisRecord& r : kept.records) {
        read << r.status;
    }
    // Rows come back in pos order; both added rows read as NotAnalysed.
    EXPECT_EQ(read, (QList<RecordStatus>{RecordStatus::NotAnalysed, RecordStatus::Succeeded,
                                         RecordStatus::Failed, RecordStatus::NotAnalysed,
                                         RecordStatus::NotAnalysed}));
    // Positions 0, 3 and 4 are not analysed, which gives 3.
    EXPECT_EQ(kept.unfinished(), 3);
    // The store's count from the file agrees, so it treats NULL and unknown text as not analysed
    // too.
    EXPECT_EQ(store.unfinishedCount(), kept.unfinished());
}
