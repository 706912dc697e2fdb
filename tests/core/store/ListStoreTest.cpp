/*
 * Tests the SQLite store that keeps the download and analysis lists between runs, and the keeper
 * that carries list changes into it. Each test opens a ListStore at a path in a temporary folder.
 * It fills the store either directly with writeDownloads and writeRecords or through a QueueKeeper
 * attached to live list models, then reads it back with load or RestoreKeptQueue. The helpers
 * below build items with unusual text in every field, open side connections to the same file to
 * reshape, lock or break its writes, and mount a tiny tmpfs to fill. A file that cannot be opened
 * is compared by SHA-256 hash, to show it was moved aside whole or left untouched.
 */
#include "core/store/ListStore.h"
#include "TestSupport.h"
#include "core/download/BodyWriter.h"
#include "core/files/FileNaming.h"
#include "core/store/QueueKeeper.h"
#include "ui/shell/QueueKeeping.h"

#include <QAbstractItemModelTester>
#include <QCryptographicHash>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace quillax;
using namespace quillax::test;

namespace {

// Builds an item whose fields vary with n, so neighbouring rows differ. The name, replacesPath and
// citation are set only for odd n. createdFile is set for even n, adoptedFile for multiples of 3,
// and contentCheck cycles through n modulo 5. For n = 3 that gives a name, no created file, an
// adopted file, a replacement path, a citation and contentCheck 3. Quotes, apostrophes, ampersands
// and non-Latin text check that values reach SQL and come back intact.
DownloadItem odd(int n, ItemStatus status) {
    DownloadItem item;
    item.key = QStringLiteral("http://a/%1.pdf|http://b/%1.pdf").arg(n);
    item.name = n % 2 ? QStringLiteral("论文 %1：标题'\"").arg(n) : QString();
    item.type = QStringLiteral("pdf");
    // An eleven-digit size, beyond the 32-bit integer range, kept as text so a round trip shows it
    // unchanged.
    item.size = QStringLiteral("99999999999");
    item.received = QStringLiteral("12");
    item.percent = QStringLiteral("等待服务器");
    item.folder = QStringLiteral("/tmp/x y/");
    item.referrer = QStringLiteral("http://a/record?id=%1&b=2").arg(n);
    item.status = status;
    item.createdFile = n % 2 == 0;
    item.adoptedFile = n % 3 == 0;
    item.replacesPath = n % 2 ? QStringLiteral("/tmp/x y/old.pdf") : QString();
    item.reason = QStringLiteral("服务器返回429，要求暂停下载");
    item.autoAttempts = n;
    item.notBefore = 1'796'904'000'000LL + n;
    item.contentCheck = static_cast<ContentCheck>(n % 5);
    if (n % 2 == 1) {
        item.citation.title = QStringLiteral("标题 %1 & “引号”").arg(n);
        item.citation.authors = {QStringLiteral("Müller, Jürgen"), QStringLiteral("王芳")};
        item.citation.date = QStringLiteral("Mar2011");
        item.citation.doi = QStringLiteral("10.5555/qx.%1").arg(n);
        item.citation.recordUrl = item.referrer;
    }
    return item;
}

// A small citation for analysis records, so a record's citation can be compared after it is
// stored.
Citation citedAs(const QString& title) {
    Citation c;
    c.title = title;
    c.authors = {QStringLiteral("Smith, John")};
    c.date = QStringLiteral("2011");
    return c;
}

// Compares every field that odd sets, so a round trip that drops or alters any single field makes
// the comparison fail.
bool same(const DownloadItem& a, const DownloadItem& b) {
    return a.key == b.key && a.name == b.name && a.type == b.type && a.size == b.size &&
           a.received == b.received && a.percent == b.percent && a.folder == b.folder &&
           a.referrer == b.referrer && a.status == b.status && a.createdFile == b.createdFile &&
           a.adoptedFile == b.adoptedFile && a.replacesPath == b.replacesPath &&
           a.reason == b.reason && a.autoAttempts == b.autoAttempts && a.notBefore == b.notBefore &&
           a.citation == b.citation && a.contentCheck == b.contentCheck;
}

// Hash of a file's bytes, used to show that a file was left alone or moved byte for byte.
QByteArray sha(const QString& path) {
    return QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha256);
}

// Keeps `n` waiting rows in a new store at `path`, closed again.
void keepRows(const QString& path, int n) {
    ListStore store;
    ASSERT_NE(store.open(path).status, StoreOpen::Failed);
    QList<QPair<int, DownloadItem>> rows;
    for (int i = 0; i < n; ++i) {
        rows.append({i, odd(i, ItemStatus::Waiting)});
    }
    // Writes rows at positions 0 to n-1 in one call, with true and the row count as in the other
    // whole-list writes here; the store closes when this function returns.
    ASSERT_TRUE(store.writeDownloads(rows, true, n));
}

// The files a move aside would have left beside the store ("queue.sqlite.damaged-…").
QStringList movedAside(const QString& path) {
    const QFileInfo info(path);
    // The pattern needs a dot right after the file name. So queue.sqlite.damaged-x matches, but
    // SQLite's own queue.sqlite-wal and queue.sqlite-shm do not.
    return QDir(info.path()).entryList({info.fileName() + QStringLiteral(".*")}, QDir::Files);
}

// A connection of the test's own to a store file, closed when it goes.
class Peek {
public:
    // Qt keys connections by name, so each Peek takes a name from a counter shared by all
    // instances (peek-1, peek-2 and so on), and two open at once never clash.
    explicit Peek(const QString& path) : name_(QStringLiteral("peek-%1").arg(++count_)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
    }
    // Closes before removing, since Qt warns when a connection still in use is removed;
    // database(name_, false) fetches the connection without reopening it.
    ~Peek() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    Peek(const Peek&) = delete;
    Peek& operator=(const Peek&) = delete;
    // Runs one statement and records a test failure with SQLite's error text when it fails,
    // returning the outcome so a caller can also ASSERT on it.
    bool exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        const bool ok = q.exec(sql);
        EXPECT_TRUE(ok) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return ok;
    }

private:
    static inline int count_ = 0;
    QString name_;
};

// Every write to the kept download table fails, as on a full disk, until lifted.
class FailingWrites {
public:
    // Adds one trigger each for INSERT and DELETE on downloads that aborts the statement with
    // SQLite's full-disk message, so the store's writes fail while the file stays readable. UPDATE
    // statements are not refused by these triggers.
    explicit FailingWrites(const QString& path) : peek_(path) {
        for (const char* what : {"INSERT", "DELETE"}) {
            peek_.exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON downloads BEGIN "
                                      "SELECT RAISE(ABORT, 'database or disk is full'); END")
                           .arg(QLatin1String(what)));
        }
    }
    ~FailingWrites() { lift(); }
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;
    // Drops both triggers only once, so a test can lift early and the destructor then does
    // nothing.
    void lift() {
        if (!lifted_) {
            lifted_ = true;
            peek_.exec(QStringLiteral("DROP TRIGGER refuse_INSERT"));
            peek_.exec(QStringLiteral("DROP TRIGGER refuse_DELETE"));
        }
    }

private:
    Peek peek_;
    bool lifted_ = false;
};

// A small file system of the test's own, which it can fill to the last byte.
class SmallDisk {
public:
    // Mounts a tmpfs of the given size at the folder. Mounting needs privileges, so a failure only
    // leaves mounted_ false, and the test that uses it skips.
    SmallDisk(const QString& at, int kilobytes) : at_(at) {
        QDir().mkpath(at);
        const QByteArray size = "size=" + QByteArray::number(kilobytes) + "k";
        mounted_ =
            ::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, size.constData()) == 0;
    }
    // MNT_DETACH unmounts lazily, so the mount goes even if a file on it is still open.
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(QFile::encodeName(at_).constData(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    QString path() const { return at_; }
    /// Writes a file until the disk refuses another byte.
    bool fill() {
        QFile filler(fillerPath());
        // Unbuffered, so each write reaches the file system at once and its return value shows
        // whether space was left.
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            return false;
        }
        // Writes 64 KiB chunks until one comes back short, then halves the chunk (32 KiB, 16 KiB
        // and so on down to one byte) so the last free bytes are taken too. The loop ends when the
        // chunk halves from 1 to 0.
        for (qsizetype chunk = 64 * 1024; chunk > 0; chunk /= 2) {
            const QByteArray bytes(chunk, 'x');
            while (filler.write(bytes) == bytes.size()) {
            }
        }
        // Succeeds only when at least one byte was written.
        return filler.size() > 0;
    }
    // Removing the filler gives its space back to the file system.
    void free() { QFile::remove(fillerPath()); }

private:
    QString fillerPath() const { return at_ + QStringLiteral("/filler"); }
    QString at_;
    bool mounted_ = false;
};

// Checks the kept rows against the list, first by count and then row by row over every field. Each
// mismatching row is reported by its key, rather than stopping at the first.
bool sameRows(const QList<DownloadItem>& kept, const DownloadListModel& list) {
    if (kept.size() != list.count()) {
        ADD_FAILURE() << "kept " << kept.size() << " rows, the list holds " << list.count();
        return false;
    }
    bool ok = true;
    for (int row = 0; row < list.count(); ++row) {
        if (!same(kept[row], list.item(row))) {
            ADD_FAILURE() << "row " << row << ": kept " << kept[row].key.toStdString()
                          << ", the list holds " << list.item(row).key.toStdString();
            ok = false;
        }
    }
    return ok;
}

void addRows(DownloadListModel& list, int from, int to) {
    for (int i = from; i < to; ++i) {
        list.addItem(QStringLiteral("http://a/%1").arg(i), QStringLiteral("N%1").arg(i),
                     QStringLiteral("pdf"), QStringLiteral("/f/"), QString());
    }
}

class ListStoreTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // The data folder does not exist beforehand; the first test still gets Created here, so open
    // makes the folder.
    QString path() const { return tmp.path() + QStringLiteral("/data/queue.sqlite"); }
};

// Eight items cycle through four statuses by n % 4. n = 2 and n = 6 are Finished, so the other six
// count as unfinished.
TEST_F(ListStoreTest, KeepsEveryFieldOfBothListsInOrderInWalMode) {
    QList<DownloadItem> items;
    const ItemStatus statuses[] = {ItemStatus::Waiting, ItemStatus::Downloading,
                                   ItemStatus::Finished, ItemStatus::Failed};
    for (int n = 0; n < 8; ++n) {
        items.append(odd(n, statuses[n % 4]));
    }
    QList<AnalysisRecord> records{{QStringLiteral("标题 1"), QStringLiteral("http://a/1"),
                                   QStringLiteral("pdf"), RecordStatus::NotAnalysed,
                                   QStringLiteral("/f/"), QStringLiteral("http://a/page?x=1"),
                                   citedAs(QStringLiteral("标题 1"))},
                                  {QString(),
                                   QStringLiteral("http://a/2"),
                                   QStringLiteral("pdf"),
                                   RecordStatus::Succeeded,
                                   QString(),
                                   QString(),
                                   {}}};
    {
        // The enclosing scope closes this store, so the second open below finds an existing file
        // and reports Opened, not Created.
        ListStore store;
        ASSERT_EQ(store.open(path()).status, StoreOpen::Created);
        QList<QPair<int, DownloadItem>> rows;
        for (int i = 0; i < items.size(); ++i) {
            rows.append({i, items[i]});
        }
        ASSERT_TRUE(store.writeDownloads(rows, true, static_cast<int>(items.size())));
        ASSERT_TRUE(store.writeRecords({{0, records[0]}, {1, records[1]}}, true, 2));
    }
    ListStore store;
    ASSERT_EQ(store.open(path()).status, StoreOpen::Opened);
    const KeptQueue kept = store.load();
    ASSERT_EQ(kept.downloads.size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_TRUE(same(kept.downloads[i], items[i])) << i;
    }
    ASSERT_EQ(kept.records.size(), 2);
    EXPECT_EQ(kept.records[0].title, records[0].title);
    EXPECT_EQ(kept.records[0].pageUrl, records[0].pageUrl);
    EXPECT_EQ(kept.records[1].status, records[1].status);
    EXPECT_EQ(kept.records[0].citation, records[0].citation);
    EXPECT_TRUE(kept.records[1].citation.isEmpty());
    EXPECT_EQ(kept.unfinished(), 6 + 1); // not finished rows, and the unanalysed record
    // The count the store reads from disk must agree with the one computed from the loaded queue.
    EXPECT_EQ(store.unfinishedCount(), kept.unfinished());
    EXPECT_TRUE(store.hasUnfinished());
    // After clearAll nothing is unfinished and load finds no downloads.
    ASSERT_TRUE(store.clearAll());
    EXPECT_FALSE(store.hasUnfinished());
    EXPECT_TRUE(store.load().downloads.isEmpty());

    // A connection of the test's own reads the journal mode straight from the file.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
    db.setDatabaseName(path());
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("wal"));
    }
    // The handle is dropped before removeDatabase, since Qt warns when a connection still
    // referenced is removed.
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
}

// A file that is no database, a cut one, or one from a newer version: moved aside whole, never
// deleted, and the program starts with empty lists.
TEST_F(ListStoreTest, AnUnreadableStoreIsMovedAsideWhole) {
    // Each case makes a file at the path; why is the word the moved-aside name must contain.
    struct Case {
        const char* what;
        std::function<void(const QString&)> make;
        const char* why;
    };
    const Case cases[] = {
        {"garbage", [](const QString& p) { WriteFile(p, QByteArray(5000, '\x7f')); }, "damaged"},
        {"cut short",
         [](const QString& p) {
             {
                 // Writes 300 rows so the file spans many pages, then halves it. Removing the -wal
                 // file first leaves the halved main file as the only copy of the data.
                 ListStore full;
                 full.open(p);
                 QList<QPair<int, DownloadItem>> rows;
                 for (int i = 0; i < 300; ++i) {
                     rows.append({i, odd(i, ItemStatus::Waiting)});
                 }
                 full.writeDownloads(rows, true, 300);
             }
             QFile::remove(p + QStringLiteral("-wal"));
             QFile file(p);
             file.open(QIODevice::ReadWrite);
             file.resize(file.size() / 2);
         },
         "damaged"},
        {"tables of another shape",
         [](const QString& p) {
             QSqlDatabase db =
                 QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("shape"));
             db.setDatabaseName(p);
             db.open();
             // Only two columns, while the version is set to the current schema. The version check
             // therefore passes, and only the table shape is wrong.
             QSqlQuery(db).exec(QStringLiteral("CREATE TABLE downloads (pos INTEGER, url TEXT)"));
             QSqlQuery(db).exec(
                 QStringLiteral("PRAGMA user_version = %1").arg(ListStore::kSchemaVersion));
             db.close();
             db = QSqlDatabase();
             QSqlDatabase::removeDatabase(QStringLiteral("shape"));
         },
         "damaged"},
        {"newer",
         [](const QString& p) {
             {
                 // A real current-schema store, whose version is then raised by one so it reads as
                 // written by a newer program.
                 ListStore store;
                 store.open(p);
             }
             QSqlDatabase db =
                 QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
             db.setDatabaseName(p);
             db.open();
             QSqlQuery(db).exec(
                 QStringLiteral("PRAGMA user_version = %1").arg(ListStore::kSchemaVersion + 1));
             db.close();
             db = QSqlDatabase();
             QSqlDatabase::removeDatabase(QStringLiteral("newer"));
         },
         "newer"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString p = tmp.path() + QStringLiteral("/c%1/queue.sqlite").arg(++n);
        QDir().mkpath(QFileInfo(p).path());
        c.make(p);
        // Hashed before open, to show that the file at movedTo is the old file unchanged.
        const QByteArray before = sha(p);
        ListStore store;
        const StoreOpenResult result = store.open(p);
        ASSERT_EQ(result.status, StoreOpen::MovedAside);
        EXPECT_TRUE(result.movedTo.contains(QLatin1String(c.why))) << result.movedTo.toStdString();
        EXPECT_EQ(sha(result.movedTo), before);
        // After the move aside, the store carries on with a fresh, empty and writable file at the
        // same path.
        EXPECT_TRUE(store.load().downloads.isEmpty());
        EXPECT_TRUE(store.isOpen());
        EXPECT_TRUE(store.writeDownloads({{0, odd(1, ItemStatus::Waiting)}}, true, 1));
        EXPECT_EQ(store.load().downloads.size(), 1);
    }
}

// A queue kept by the previous version (no citations) opens with every row, and is written on.
TEST_F(ListStoreTest, AFirstVersionStoreIsUpgradedWithItsRows) {
    QDir().mkpath(QFileInfo(path()).path());
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
        db.setDatabaseName(path());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // First-schema tables: the same download columns as now, but no citation column in either
        // table.
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE downloads (pos INTEGER PRIMARY KEY, key TEXT, name TEXT, type TEXT, "
            "size TEXT, received TEXT, percent TEXT, folder TEXT, referrer TEXT, status INTEGER, "
            "created INTEGER, adopted INTEGER, replaces TEXT, reason TEXT, attempts INTEGER, "
            "not_before INTEGER)")));
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE records (pos INTEGER PRIMARY KEY, "
                                          "title TEXT, link TEXT, type TEXT, status TEXT, "
                                          "folder TEXT, page_url TEXT)")));
        ASSERT_TRUE(q.exec(QStringLiteral(
            "INSERT INTO downloads VALUES (0, 'http://a/1.pdf', 'A', 'pdf', '', '', '', '/f/', "
            "'http://a/r1', 1, 0, 0, '', '', 0, 0)")));
        ASSERT_TRUE(q.exec(QStringLiteral(
            "INSERT INTO records VALUES (0, 'T', 'http://a/r1', 'pdf', '', '/f/', 'http://a/p')")));
        // Version 1 marks the file as first-schema, and open is expected to upgrade it in place
        // with its row.
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA user_version = 1")));
        q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("v1"));
    }
    ListStore store;
    ASSERT_EQ(store.open(path()).status, StoreOpen::Opened);
    KeptQueue kept = store.load();
    ASSERT_EQ(kept.downloads.size(), 1);
    EXPECT_EQ(kept.downloads[0].key, QStringLiteral("http://a/1.pdf"));
    EXPECT_TRUE(kept.downloads[0].citation.isEmpty());
    ASSERT_EQ(kept.records.size(), 1);
    EXPECT_EQ(kept.records[0].pageUrl, QStringLiteral("http://a/p"));

    DownloadItem item = kept.downloads[0];
    item.citation.title = QStringLiteral("A");
    // A single-row write (false, position 0) that fills the citation column the upgrade added.
    ASSERT_TRUE(store.writeDownloads({{0, item}}, false, 1));
    EXPECT_EQ(store.load().downloads.value(0).citation.title, QStringLiteral("A"));
}

// A queue kept by the version before the PDF check's verdict was kept opens with every row as it
// was; the verdict a check gives afterwards comes back after a restart, so a suspect paper is
// still marked, counted and selectable, and a damaged one still known as such.
TEST_F(ListStoreTest, ASecondVersionStoreGetsTheVerdictAndKeepsItsRows) {
    QDir().mkpath(QFileInfo(path()).path());
    {
        Peek v2(path());
        // Second-schema tables have citation columns but no content_check column.
        ASSERT_TRUE(v2.exec(QStringLiteral(
            "CREATE TABLE downloads (pos INTEGER PRIMARY KEY, key TEXT, name TEXT, type TEXT, "
            "size TEXT, received TEXT, percent TEXT, folder TEXT, referrer TEXT, status INTEGER, "
            "created INTEGER, adopted INTEGER, replaces TEXT, reason TEXT, attempts INTEGER, "
            "not_before INTEGER, citation TEXT)")));
        ASSERT_TRUE(v2.exec(QStringLiteral("CREATE TABLE records (pos INTEGER PRIMARY KEY, "
                                           "title TEXT, link TEXT, type TEXT, status TEXT, "
                                           "folder TEXT, page_url TEXT, citation TEXT)")));
        // Row 0 has status 3, which reads back as Finished. Row 1 has status 4, which is Failed
        // after the restore, and also carries a damaged-PDF size text, a reason, two attempts and
        // notBefore 5.
        for (const char* row :
             {"INSERT INTO downloads VALUES (0, 'http://a/1.pdf', '甲', 'pdf', '1000', '1000', "
              "'100%', '/f/', 'http://a/r1', 3, 1, 0, '', '', 0, 0, '{\"title\":\"甲\"}')",
              "INSERT INTO downloads VALUES (1, 'http://a/2.pdf', '乙', 'pdf', 'PDF损坏', '', '', "
              "'/f/', 'http://a/r2', 4, 1, 0, '', 'PDF文件打不开或没有页面', 2, 5, '')"}) {
            ASSERT_TRUE(v2.exec(QString::fromUtf8(row)));
        }
        ASSERT_TRUE(v2.exec(QStringLiteral("PRAGMA user_version = 2")));
    }
    QList<DownloadItem> before;
    {
        ListStore store;
        ASSERT_EQ(store.open(path()).status, StoreOpen::Opened);
        before = store.load().downloads;
    }
    ASSERT_EQ(before.size(), 2);
    EXPECT_EQ(before[0].name, QStringLiteral("甲"));
    EXPECT_EQ(before[0].citation.title, QStringLiteral("甲"));
    EXPECT_EQ(before[0].status, ItemStatus::Finished);
    EXPECT_EQ(before[1].size, QStringLiteral("PDF损坏"));
    EXPECT_EQ(before[1].reason, QStringLiteral("PDF文件打不开或没有页面"));
    EXPECT_EQ(before[1].autoAttempts, 2);
    EXPECT_EQ(before[1].notBefore, 5);
    // Rows from before the verdict column existed read as unchecked.
    for (const DownloadItem& item : before) {
        EXPECT_EQ(item.contentCheck, ContentCheck::None);
    }

    // The list as the program runs it: verdicts given, kept by the keeper, restored.
    {
        ListStore store;
        ASSERT_EQ(store.open(path()).status, StoreOpen::Opened);
        DownloadListModel list;
        RestoreKeptQueue({before, {}}, &list, nullptr);
        QueueKeeper keeper(store, 60'000);
        keeper.attachDownloads(&list);
        // The verdicts are set through the list, as the program does, and reach the file only
        // through the keeper's flush.
        list.setContentCheck(0, ContentCheck::Mismatch);
        list.setContentCheck(1, ContentCheck::Broken);
        keeper.flushAndWait();
    }
    ListStore store;
    ASSERT_EQ(store.open(path()).status, StoreOpen::Opened);
    DownloadListModel list;
    RestoreKeptQueue(store.load(), &list, nullptr);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0).contentCheck, ContentCheck::Mismatch);
    // A Mismatch verdict shows as the Suspect mark and is counted in statusCounts.
    EXPECT_EQ(MarkOf(list.item(0)), ItemMark::Suspect);
    EXPECT_EQ(list.statusCounts().suspect, 1);
    EXPECT_EQ(list.item(1).contentCheck, ContentCheck::Broken);
    EXPECT_EQ(list.item(1).status, ItemStatus::Failed);

    // A verdict this version does not know reads as not checked.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
    db.setDatabaseName(path());
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        ASSERT_TRUE(
            q.exec(QStringLiteral("UPDATE downloads SET content_check = 77 WHERE pos = 0")));
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    // load rereads the file through the store that is still open, so the value written by the side
    // connection is what it sees.
    EXPECT_EQ(store.load().downloads.value(0).contentCheck, ContentCheck::None);
}

// A place where no database can be made fails plainly; the file in the way is left alone, and
// a keeper on the closed store writes nothing and does not crash.
TEST_F(ListStoreTest, AStoreThatCannotBeMadeFailsAndTouchesNothing) {
    // A plain file named data stands where the store's folder must be, so neither folder nor
    // database can be made; its hash shows it stays unchanged.
    const QString blocker = tmp.path() + QStringLiteral("/data");
    ASSERT_TRUE(WriteFile(blocker, "a file where the folder should be"));
    const QByteArray before = sha(blocker);
    ListStore store;
    const StoreOpenResult result = store.open(blocker + QStringLiteral("/queue.sqlite"));
    EXPECT_EQ(result.status, StoreOpen::Failed);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(store.isOpen());
    EXPECT_EQ(sha(blocker), before);
    EXPECT_EQ(store.unfinishedCount(), 0);
    DownloadListModel list;
    // With interval 0 the keeper's timer can fire as soon as events run; on the closed store
    // nothing gets written, and load returns nothing.
    QueueKeeper keeper(store, 0);
    keeper.attachDownloads(&list);
    list.addItem(QStringLiteral("http://a/0"), QStringLiteral("N0"), QStringLiteral("pdf"),
                 QStringLiteral("/f/"), QString());
    keeper.flushAndWait();
    EXPECT_TRUE(store.load().downloads.isEmpty());
}

TEST_F(ListStoreTest, TheKeeperWritesWhatTheListsDoInOneFlush) {
    ListStore store;
    ASSERT_NE(store.open(path()).status, StoreOpen::Failed);
    auto list = std::make_unique<DownloadListModel>();
    AnalysisListModel records;
    // The tester checks that the list's model signals stay consistent as rows are added, removed
    // and moved.
    QAbstractItemModelTester tester(list.get());
    // A 60-second interval keeps the keeper's timer out of the test, so only flushAndWait writes.
    QueueKeeper keeper(store, 60'000);
    keeper.attachDownloads(list.get());
    keeper.attachRecords(&records);
    for (int i = 0; i < 5; ++i) {
        list->addItem(QStringLiteral("http://a/%1").arg(i), QStringLiteral("N%1").arg(i),
                      QStringLiteral("pdf"), QStringLiteral("/f/"), QString());
    }
    records.addRecord(QStringLiteral("T"), QStringLiteral("http://a/r"), QString(),
                      QStringLiteral("pdf"), QString());
    list->setStatus(2, ItemStatus::Finished);
    // A citation filled in later (the record page, the stored PDF) is kept too.
    Citation citation;
    citation.title = QStringLiteral("N2");
    citation.authors = {QStringLiteral("Smith, John")};
    list->setCitation(2, citation);
    records.setCitation(0, citation);
    // One flush carries the five adds, the record, the status change and both citations.
    keeper.flushAndWait();
    KeptQueue kept = store.load();
    ASSERT_EQ(kept.downloads.size(), 5);
    EXPECT_EQ(kept.downloads[2].status, ItemStatus::Finished);
    EXPECT_EQ(kept.downloads[2].citation, citation);
    ASSERT_EQ(kept.records.size(), 1);
    EXPECT_EQ(kept.records[0].citation, citation);

    // Removal and reordering rewrite the table.
    list->removeRowsWhere([](int row) { return row == 0; });
    // After row 0 goes, four rows remain, N1 to N4. Reversing them gives N4, N3, N2, N1, and the
    // kept table must follow that order.
    list->reorder({3, 2, 1, 0});
    keeper.flushAndWait();
    kept = store.load();
    ASSERT_EQ(kept.downloads.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(kept.downloads[i].key, list->item(i).key) << i;
    }
    // Emptied by the user: nothing kept.
    list->clear();
    keeper.flushAndWait();
    EXPECT_TRUE(store.load().downloads.isEmpty());

    // A list that goes with its window leaves the keeper unharmed.
    list->addItem(QStringLiteral("http://a/x"), QStringLiteral("X"), QStringLiteral("pdf"),
                  QStringLiteral("/f/"), QString());
    keeper.flushAndWait();
    // The list is destroyed after its last flush. The next flush must not touch it, and the one
    // row written before stays kept.
    list.reset();
    keeper.flushAndWait();
    EXPECT_EQ(store.load().downloads.size(), 1);
}

// A window opening to restore the kept rows clears its still-empty lists first: the kept
// tables must not be emptied by that, or a crash before the rows come back loses them all.
TEST_F(ListStoreTest, ClearingAnEmptyListLeavesTheKeptRowsForTheRestore) {
    ListStore store;
    ASSERT_NE(store.open(path()).status, StoreOpen::Failed);
    {
        DownloadListModel list;
        AnalysisListModel records;
        QueueKeeper keeper(store, 60'000);
        keeper.attachDownloads(&list);
        keeper.attachRecords(&records);
        addRows(list, 0, 3);
        records.addRecord(QStringLiteral("T"), QStringLiteral("http://a/r"), QString(),
                          QStringLiteral("pdf"), QString());
        // A first window keeps three rows and one record, then goes with its lists and keeper.
        keeper.flushAndWait();
    }
    DownloadListModel list;
    AnalysisListModel records;
    QAbstractItemModelTester tester(&list);
    QueueKeeper keeper(store, 60'000);
    keeper.attachDownloads(&list);
    keeper.attachRecords(&records);
    // These lists never held rows, so clearing them must leave the kept three rows and one record
    // for the restore.
    list.clear();
    records.clear();
    keeper.flushAndWait();
    const KeptQueue kept = store.load();
    EXPECT_EQ(kept.downloads.size(), 3);
    EXPECT_EQ(kept.records.size(), 1);
    // A list that holds rows is still emptied on disk when the user clears it.
    RestoreKeptQueue(kept, &list, &records);
    // Now the lists hold restored rows, so clearing them empties both tables.
    list.clear();
    records.clear();
    keeper.flushAndWait();
    EXPECT_TRUE(store.load().downloads.isEmpty());
    EXPECT_TRUE(store.load().records.isEmpty());
}

// The window goes and its list with it between two flushes: the rows changed last are kept.
TEST_F(ListStoreTest, AListDestroyedBeforeTheFlushKeepsItsLastChanges) {
    ListStore store;
    ASSERT_NE(store.open(path()).status, StoreOpen::Failed);
    QueueKeeper keeper(store, 60'000);
    auto list = std::make_unique<DownloadListModel>();
    auto records = std::make_unique<AnalysisListModel>();
    keeper.attachDownloads(list.get());
    keeper.attachRecords(records.get());
    for (int i = 0; i < 3; ++i) {
        list->addItem(QStringLiteral("http://a/%1").arg(i), QStringLiteral("N%1").arg(i),
                      QStringLiteral("pdf"), QStringLiteral("/f/"), QString());
    }
    records->addRecord(QStringLiteral("T"), QStringLiteral("http://a/r"), QString(),
                       QStringLiteral("pdf"), QString());
    keeper.flushAndWait();
    list->setStatus(1, ItemStatus::Failed);
    list->setReason(1, QStringLiteral("连接超时"));
    records->setStatus(0, RecordStatus::Succeeded);
    list->removeRowsWhere([](int row) { return row == 0; }); // the last change is structural
    list->setStatus(0, ItemStatus::Finished);
    // Both lists go before the flush, so the keeper must already hold their last state in order to
    // write it.
    list.reset();
    records.reset();
    keeper.flushAndWait();
    const KeptQueue kept = store.load();
    ASSERT_EQ(kept.downloads.size(), 2);
    EXPECT_EQ(kept.downloads[0].key, QStringLiteral("http://a/1"));
    EXPECT_EQ(kept.downloads[0].status, ItemStatus::Finished);
    EXPECT_EQ(kept.downloads[0].reason, QStringLiteral("连接超时"));
    ASSERT_EQ(kept.records.size(), 1);
    EXPECT_EQ(kept.records[0].status, RecordStatus::Succeeded);
}

// Left to its own timer, the keeper writes without being asked; progress ticks between two
// flushes leave only their latest values.
TEST_F(ListStoreTest, TheKeeperFlushesOnItsOwnTimer) {
    ListStore store;
    ASSERT_NE(store.open(path()).status, StoreOpen::Failed);
    DownloadListModel list;
    // Interval 0, so the keeper's own timer does the writing once events run.
    QueueKeeper keeper(store, 0);
    keeper.attachDownloads(&list);
    list.addItem(QStringLiteral("http://a/0"), QStringLiteral("N0"), QStringLiteral("pdf"),
                 QStringLiteral("/f/"), QString());
    list.startRow(0);
    for (int tick = 1; tick <= 5; ++tick) {
        // Five progress values from 1000 to 5000; only the last, 5000, must reach the file.
        list.setText(0, DownloadListModel::ColReceived, QString::number(tick * 1000));
    }
    list.flushProgressNotices();
    // No flushAndWait is called; qWaitFor spins the event loop until the timer has written the
    // row.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const KeptQueue kept = store.load();
        return kept.downloads.size() == 1 && kept.downloads[0].received == QStringLiteral("5000") &&
               kept.downloads[0].status == ItemStatus::Downloading;
    }));
}

// A row that was downloading when the program ended waits again; only its own part file and
// its own placeholder go, a look-alike file stays byte for byte.
TEST_F(ListStoreTest, RestoringTurnsARunningRowBackToWaitingAndRemovesOnlyItsPartFile) {
    const QString folder = tmp.path() + QStringLiteral("/papers/");
    QDir().mkpath(folder);
    DownloadItem running = odd(2, ItemStatus::Downloading);
    running.folder = folder;
    running.name = QStringLiteral("Paper");
    running.createdFile = true;
    // The running row's target holds the two-byte placeholder its createdFile flag claims.
    const QString target = ItemFilePath(folder, running.name, running.type);
    ASSERT_TRUE(WriteFile(target, QByteArray("\x01\x00", 2)));
    // Written by a process that has ended: one number above the system's highest.
    const QString pid = QString::number(
        ReadFile(QStringLiteral("/proc/sys/kernel/pid_max")).trimmed().toLongLong() + 1);
    // A part file name is the target, a dot, the pid, -1 and kPartSuffix. Using pid_max plus one
    // gives a pid no live process can hold.
    const QString part = target + QStringLiteral(".%1-1").arg(pid) + QLatin1String(kPartSuffix);
    ASSERT_TRUE(WriteFile(part, "half a body"));
    // The decoy follows the same pattern but for Paper2.pdf. The notes file starts with Paper.pdf.
    // but lacks the suffix. Neither is the running row's, so both must stay.
    const QString decoy =
        folder + QStringLiteral("Paper2.pdf.%1-1").arg(pid) + QLatin1String(kPartSuffix);
    const QString users = folder + QStringLiteral("Paper.pdf.notes");
    ASSERT_TRUE(WriteFile(decoy, "another row's body"));
    ASSERT_TRUE(WriteFile(users, "the user's notes"));
    const QByteArray decoyHash = sha(decoy);
    const QByteArray usersHash = sha(users);
    // A finished row must come back exactly as kept.
    DownloadItem finished = odd(3, ItemStatus::Finished);

    KeptQueue kept;
    kept.downloads = {running, finished};
    kept.records = {{QStringLiteral("T"),
                     QStringLiteral("http://a/r"),
                     QStringLiteral("pdf"),
                     RecordStatus::NotAnalysed,
                     QString(),
                     QString(),
                     {}}};
    DownloadListModel list;
    AnalysisListModel records;
    QAbstractItemModelTester tester(&list);
    QAbstractItemModelTester recordsTester(&records);
    // Three is the two download rows plus the one record restored.
    EXPECT_EQ(RestoreKeptQueue(kept, &list, &records), 3);
    ASSERT_EQ(list.count(), 2);
    // The running row waits again with an empty percent and its createdFile flag cleared.
    EXPECT_EQ(list.item(0).status, ItemStatus::Waiting);
    EXPECT_TRUE(list.item(0).percent.isEmpty());
    EXPECT_FALSE(list.item(0).createdFile);
    EXPECT_TRUE(same(list.item(1), finished));
    EXPECT_FALSE(QFileInfo::exists(part));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(sha(decoy), decoyHash);
    EXPECT_EQ(sha(users), usersHash);
    EXPECT_EQ(records.count(), 1);
}

// The file at a running row's target goes only when it is still the two-byte placeholder, which
// a row of the ended run made whatever its kept flag says; anything else there is someone's file.
TEST_F(ListStoreTest, RestoringRemovesAPlaceholderOnlyWhenItIsUnchanged) {
    struct Case {
        const char* what;
        bool createdFile;
        QByteArray bytes;
        bool removed;
    };
    // The second case keeps createdFile false, yet its placeholder still goes. Only the bytes
    // decide, not the kept flag.
    const Case cases[] = {
        {"its own placeholder", true, QByteArray("\x01\x00", 2), true},
        {"a placeholder another row made", false, QByteArray("\x01\x00", 2), true},
        {"two other bytes", true, QByteArray("ok"), false},
        {"a finished body", true, QByteArray("%PDF-1.7 a whole body"), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = tmp.path() + QStringLiteral("/p%1/").arg(++n);
        QDir().mkpath(folder);
        DownloadItem item = odd(n, ItemStatus::Downloading);
        item.folder = folder;
        item.name = QStringLiteral("论文");
        item.createdFile = c.createdFile;
        const QString target = ItemFilePath(folder, item.name, item.type);
        ASSERT_TRUE(WriteFile(target, c.bytes));
        const QByteArray before = sha(target);
        DownloadListModel list;
        KeptQueue kept;
        kept.downloads = {item};
        // Each case restores a single Downloading row.
        ASSERT_EQ(RestoreKeptQueue(kept, &list, nullptr), 1);
        EXPECT_EQ(!QFileInfo::exists(target), c.removed);
        if (!c.removed) {
            EXPECT_EQ(sha(target), before);
        }
        EXPECT_EQ(list.item(0).status, ItemStatus::Waiting);
        // The received count is cleared whether or not the file went.
        EXPECT_TRUE(list.item(0).received.isEmpty());
    }
}

// A queue that cannot be read for now is no damage: a read-only file, or one another program
// holds locked, stays where it is byte for byte, the failure says why, and the file opens with
// every row once the cause has gone.
TEST_F(ListStoreTest, AQueueBlockedForNowStaysWhereItIs) {
    struct Case {
        const char* what;
        /// Blocks the store at the path; what it returns lifts the block when it goes.
        std::function<std::shared_ptr<void>(const QString& path)> block;
    };
    const Case cases[] = {
        {"read-only for its user",
         [this](const QString& p) -> std::shared_ptr<void> {
             // Owns the block for the read-only case. On destruction the AsUnprivileged helper is
             // reset first, then the owner's write permission is given back.
             struct ReadOnly {
                 std::unique_ptr<AsUnprivileged> user;
                 QString path;
                 ~ReadOnly() {
                     user.reset();
                     QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
                 }
             };
             auto block = std::make_shared<ReadOnly>();
             block->path = p;
             block->user =
                 std::make_unique<AsUnprivileged>(QStringList{tmp.path(), QFileInfo(p).path(), p});
             // Leaves the owner only read permission on the store file.
             QFile::setPermissions(p, QFile::ReadOwner);
             return block;
         }},
        {"locked by another program",
         [](const QString& p) -> std::shared_ptr<void> {
             // An exclusive transaction with an uncommitted delete holds the lock. When the Peek
             // goes its connection closes, SQLite rolls the transaction back, and all 30 rows
             // remain.
             auto holder = std::make_shared<Peek>(p);
             holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
             holder->exec(QStringLiteral("DELETE FROM downloads"));
             return holder;
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString p = tmp.path() + QStringLiteral("/b%1/queue.sqlite").arg(++n);
        keepRows(p, 30);
        const QByteArray before = sha(p);
        {
            // The block lives only for this scope, so it is lifted before the hash check and the
            // second open.
            std::shared_ptr<void> blocked = c.block(p);
            ListStore store;
            const StoreOpenResult result = store.open(p);
            EXPECT_EQ(result.status, StoreOpen::Failed);
            // No movedTo: a blocked file is not treated as damaged.
            EXPECT_TRUE(result.movedTo.isEmpty()) << result.movedTo.toStdString();
            EXPECT_FALSE(result.error.isEmpty());
            EXPECT_FALSE(store.isOpen());
        }
        EXPECT_EQ(sha(p), before);
        // And no moved-aside copy appears beside it.
        EXPECT_EQ(movedAside(p), QStringList());
        ListStore store;
        EXPECT_EQ(store.open(p).status, StoreOpen::Opened);
        EXPECT_EQ(store.load().downloads.size(), 30);
    }
}

// A full disk is no damage either: the queue stays where it is until space is freed, then opens
// with every row. A damaged file is moved aside even then, and the result says where to although
// no fresh store can be made.
TEST_F(ListStoreTest, AFullDiskLeavesTheQueueWhereItIsUntilSpaceIsFreed) {
    // A 1024 KiB tmpfs, small enough to fill quickly.
    SmallDisk disk(tmp.path() + QStringLiteral("/disk"), 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no file system can be mounted here; AQueueBlockedForNowStaysWhereItIs "
                        "stands in with a read-only and a locked file";
    }
    const QString intact = disk.path() + QStringLiteral("/a/queue.sqlite");
    const QString damaged = disk.path() + QStringLiteral("/b/queue.sqlite");
    const QByteArray garbage(5000, '\x7f');
    // Both files are made before the disk fills: intact with 40 rows, damaged with 5000 garbage
    // bytes.
    keepRows(intact, 40);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(damaged).path()));
    ASSERT_TRUE(WriteFile(damaged, garbage));
    const QByteArray before = sha(intact);
    ASSERT_TRUE(disk.fill());
    {
        ListStore store;
        const StoreOpenResult result = store.open(intact);
        EXPECT_EQ(result.status, StoreOpen::Failed);
        // On a full disk the intact queue fails to open without being moved.
        EXPECT_TRUE(result.movedTo.isEmpty()) << result.movedTo.toStdString();
        EXPECT_FALSE(result.error.isEmpty());
    }
    EXPECT_EQ(sha(intact), before);
    EXPECT_EQ(movedAside(intact), QStringList());
    {
        ListStore store;
        const StoreOpenResult result = store.open(damaged);
        EXPECT_EQ(result.status, StoreOpen::Failed);
        // The damaged file is still moved aside and movedTo names it, holding the same garbage,
        // even though no fresh store can then be made.
        ASSERT_FALSE(result.movedTo.isEmpty());
        EXPECT_EQ(ReadFile(result.movedTo), garbage);
    }
    disk.free();
    ListStore store;
    // Once the filler is removed, the intact queue opens with every row.
    ASSERT_EQ(store.open(intact).status, StoreOpen::Opened);
    EXPECT_EQ(store.load().downloads.size(), 40);
}

// A write of the kept queue that fails stays pending, and the next attempt leaves the table as
// if every write had gone in: a row the user removed never comes back and none is lost, also
// when the failed write was a whole rewrite followed by changes of single rows. The user is
// told once that the list is not being kept.
TEST_F(ListStoreTest, AFailedWriteStaysPendingAndGoesInWhole) {
    using Step = std::function<void(DownloadListModel&)>;
    struct Case {
        const char* what;
        std::vector<Step> steps; ///< each written (and failing) on its own
    };
    // First case: a/1 Finished, row a/0 removed, a/10 added, reason on row 2, which is then a/3.
    // Second: a/20 and a/21 replace all rows, with a/21 Failed. Third: rows reversed to a/4…a/0,
    // then row 4, which is a/0, Finished.
    const Case cases[] = {
        {"rows changed, removed and added",
         {[](DownloadListModel& l) { l.setStatus(1, ItemStatus::Finished); },
          [](DownloadListModel& l) { l.removeRowsWhere([](int row) { return row == 0; }); },
          [](DownloadListModel& l) { addRows(l, 10, 11); },
          [](DownloadListModel& l) { l.setReason(2, QStringLiteral("连接超时")); }}},
        {"emptied, then new rows",
         {[](DownloadListModel& l) { l.clear(); }, [](DownloadListModel& l) { addRows(l, 20, 22); },
          [](DownloadListModel& l) { l.setStatus(1, ItemStatus::Failed); }}},
        {"reordered, then one row changed",
         {[](DownloadListModel& l) {
              l.reorder({4, 3, 2, 1, 0});
          },
          [](DownloadListModel& l) { l.setStatus(4, ItemStatus::Finished); }}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString p = tmp.path() + QStringLiteral("/w%1/queue.sqlite").arg(++n);
        // A fresh recorder per case, so the count of boxes shown is per case.
        RecordingMessageBoxes boxes;
        ListStore store;
        ASSERT_NE(store.open(p).status, StoreOpen::Failed);
        DownloadListModel list;
        QueueKeeper keeper(store, 60'000);
        // The keeper is made the active one for this case and unset at its end.
        SetActiveQueueKeeper(&keeper);
        keeper.attachDownloads(&list);
        addRows(list, 0, 5);
        keeper.flushAndWait();
        ASSERT_EQ(store.load().downloads.size(), 5);
        // The triggers go in only after the five rows are kept, so every step below fails to
        // write.
        FailingWrites failing(p);
        for (const Step& step : c.steps) {
            // Each step is flushed and its events processed on its own, so failed writes pile up
            // one after another.
            step(list);
            keeper.flushAndWait();
            QCoreApplication::processEvents();
        }
        // A warning must appear while the writes fail.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.isEmpty(); }));
        failing.lift();
        keeper.flushAndWait();
        QCoreApplication::processEvents();
        // One flush after lifting must leave the table equal to the list, row for row.
        EXPECT_TRUE(sameRows(store.load().downloads, list));
        // Several failures, yet only one box.
        ASSERT_EQ(boxes.shown.size(), 1) << boxes.texts().join(u'|').toStdString();
        EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("下载列表暂时无法保存：")))
            << boxes.shown[0].text.toStdString();
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Warning);
        SetActiveQueueKeeper(nullptr);
    }
}

// Nobody needs to change the list again: once the cause has gone, the keeper's own retry writes
// what is pending.
TEST_F(ListStoreTest, AFailedWriteIsRetriedWithoutAnotherChange) {
    RecordingMessageBoxes boxes;
    ListStore store;
    ASSERT_NE(store.open(path()).status, StoreOpen::Failed);
    DownloadListModel list;
    // Interval 0, so both the failing writes and the retry come from the keeper's timer alone.
    QueueKeeper keeper(store, 0);
    SetActiveQueueKeeper(&keeper);
    keeper.attachDownloads(&list);
    {
        FailingWrites failing(path());
        addRows(list, 0, 3);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.isEmpty(); }));
        // While the triggers stand, nothing reaches the table.
        EXPECT_TRUE(store.load().downloads.isEmpty());
    }
    // The triggers were dropped when failing left its scope. The keeper's retry must then write
    // all three rows with no further change to the list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return store.load().downloads.size() == 3; }));
    EXPECT_TRUE(sameRows(store.load().downloads, list));
    EXPECT_EQ(boxes.shown.size(), 1);
    SetActiveQueueKeeper(nullptr);
}

} // namespace
