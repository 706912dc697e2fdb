/*
 * Tests the browser cache viewer from the entry-file reader up to the dialog: turning cache keys
 * into addresses and file types, reading and extracting entry bodies, walking folders, deleting
 * only inside given roots, sorting the list model, and copying bodies through a background worker.
 * The helpers at the top build entry files byte by byte, so the reader can be fed both well-formed
 * and damaged input. SyntheticCache and SyntheticHomes lay out temporary profile and home folders
 * in a CacheLocations value, and each viewer or dialog is built from that value. RealProfileCache
 * instead loads pages from a local HTTP server into the embedded browser's profile and waits until
 * the browser has written them. Copy results arrive later by signal, so those tests wait with
 * QTest::qWaitFor. Tests that change process state (the current folder, the environment, the
 * remove hook) put it back themselves.
 */
#include "core/cache/BrowserCache.h"
#include "ui/search/BrowserCacheDialog.h"

#include "platform/WebBrowser.h"
#include "ui/shell/CopyFilesDialog.h"

#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWebEngineProfile>
#include <QtEndian>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillax;
using namespace quillax::test;

namespace {

// Encodes v as 8 little-endian bytes, as every multi-byte field of the entry format is stored; 1
// becomes 01 00 00 00 00 00 00 00.
QByteArray le64(quint64 v) {
    QByteArray b(8, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
// The 4-byte counterpart of le64, used for versions, lengths, flags and the zero padding words.
QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Marker at the start of every entry file built here; the SyntheticCache index file also begins
// with it.
constexpr quint64 kEntryMagic = 0xfcfb6d1ba7725c30ULL;
// Marker that opens each end record written by endRecord.
constexpr quint64 kEndMagic = 0xf4fa6f45970d41d8ULL;

// Builds a 24-byte end record: magic (8), flags (4), a zero word, the stream size (4), a zero
// word. The "last record damaged" case overwrites exactly these 24 trailing bytes.
QByteArray endRecord(quint32 flags, quint32 streamSize) {
    return le64(kEndMagic) + le32(flags) + le32(0) + le32(streamSize) + le32(0);
}

/// An entry file as the browser writes it: header, key, body, end record, response info
/// (NUL-separated header lines), key digest, last end record.
/// Response header lines as the browser stores them: NUL after each, an empty one at the end.
QByteArray headersOf(std::initializer_list<const char*> lines) {
    // Each line is followed by a NUL, and the closing extra NUL ends the block; {"A", "B"} gives
    // "A\0B\0\0", 5 bytes.
    QByteArray out;
    for (const char* line : lines) {
        out += QByteArray(line) + '\0';
    }
    // The result is what entryBytes stores as the header lines and what its length field counts.
    return out + '\0';
}

// Lays out the entry that the comment above headersOf describes; withDigest false leaves out the
// 32-byte key digest and flags the last record 1 instead of 3.
QByteArray
entryBytes(const QByteArray& key, const QByteArray& body,
           const QByteArray& headerLines = headersOf({"HTTP/1.1 200 OK", "Content-Type: x"}),
           bool withDigest = true) {
    // Response info: two zero words, 16 zero bytes, the header length, the lines, and 4 zero
    // bytes. With the default lines (16 + 16 + 1 = 33 bytes) it is 4 + 4 + 16 + 4 + 33 + 4 = 65
    // bytes, and that size goes into the last end record.
    QByteArray info = le32(0) + le32(0) + QByteArray(16, '\0') + le32(headerLines.size()) +
                      headerLines + QByteArray(4, '\0');
    // The 24-byte header is magic, version 5, key length and two zero words, so the key starts at
    // offset 24 and the body at 24 + key length.
    QByteArray bytes = le64(kEntryMagic) + le32(5) + le32(key.size()) + le32(0) + le32(0);
    // The body's end record carries flags 1 and the body size; the reader's bodySize is expected
    // to match it.
    bytes += key + body + endRecord(1, body.size()) + info;
    // 32 filler bytes stand where the key digest goes; the "no key digest" case shows the reader
    // also accepts entries without them.
    if (withDigest) {
        bytes += QByteArray(32, 'd');
    }
    // The last record's size is that of the info block only, not the digest.
    bytes += endRecord(withDigest ? 3 : 1, info.size());
    return bytes;
}

// SHA-256 of the bytes; written files are compared against expected contents through these
// digests.
QByteArray hashOf(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Digest of a file's current contents, read through ReadFile from the test support code.
QByteArray fileHash(const QString& path) {
    return hashOf(ReadFile(path));
}

// QDir::mkpath makes every missing parent and also returns true when the folder is already there.
bool mkdirs(const QString& path) {
    return QDir().mkpath(path);
}

// Addresses of all rows in the model's present order, so a check also covers sorting and removal
// order.
QStringList addresses(const CacheListModel& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i) {
        out << list.row(i).address;
    }
    return out;
}

/// Every path below `folder` (links not followed), files with the hash of their bytes.
QStringList treeOf(const QString& folder) {
    QStringList out;
    // Hidden and system entries are included so that no dot file escapes the comparison, and the
    // walk descends into subfolders.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Only regular files get a hash; links and folders are listed by path alone, so nothing is
        // read through a link.
        out << (info.isFile() && !info.isSymLink()
                    ? path + QLatin1Char(' ') + QString::fromLatin1(fileHash(path).toHex())
                    : path);
    }
    // Sorted, so two snapshots compare equal whatever order the iterator took; tests compare
    // snapshots to prove that an operation wrote or changed nothing.
    out.sort();
    return out;
}

// Index of the first row with exactly this address, or -1 when none has it; tests need this
// because row order is not fixed.
int rowOf(const CacheListModel& list, const QString& address) {
    for (int i = 0; i < list.count(); ++i) {
        if (list.row(i).address == address) {
            return i;
        }
    }
    return -1;
}

// What copyFinished delivered: the written paths, the refusal text, and whether the signal has
// come at all.
struct CopyOut {
    QStringList paths;
    QString refusal;
    bool delivered = false;
};

/// Starts the viewer's copy of `rows` and waits for its result, which must come later.
CopyOut copyOut(BrowserCacheViewer& viewer, const QList<int>& rows) {
    CopyOut out;
    // The lambda captures the local `out` by reference, which is why the connection is dropped
    // before returning.
    const QMetaObject::Connection c =
        QObject::connect(&viewer, &BrowserCacheViewer::copyFinished,
                         [&](const QStringList& paths, const QString& refusal) {
                             out = {paths, refusal, true};
                         });
    // copySelected returns true when a copy has started; ClosingDuringACopyLeavesNoBodyBehind
    // shows that it returns false while another copy runs.
    EXPECT_TRUE(viewer.copySelected(rows));
    EXPECT_FALSE(out.delivered); // by signal, once the worker is done
    // qWaitFor spins the event loop, so the worker's queued signal can be delivered; the limit is
    // 30 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.delivered; }, 30000));
    // Without this, a later copyFinished would write into this function's ended frame.
    QObject::disconnect(c);
    return out;
}

// Every file below the folder, walking subfolders (third argument true), as ListFilesRecursive
// does in the FolderWalks test.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    ListFilesRecursive(folder, files, true);
    return files;
}

// The length is given explicitly because the bytes contain NULs, which a plain char* constructor
// would stop at. The tests use it as a gzip-encoded body whose decoded form they expect to be
// kGzipPlain.
const QByteArray kGzipBody("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\xc9\x28\xc9\xcd\xb1\x2b"
                           "\xc8\x49\xcc\xcc\x53\x48\xca\x4f\xa9\x54\x48\x4c\x2b\x49\x2d\x52\x48"
                           "\xaf\xca\x2c\xb0\xd1\x07\xcb\x01\x00\xd8\x0e\x24\x93\x22\x00\x00\x00",
                           51);
// 34 bytes long, a figure that the room cases in CopyWritesOutWhatFitsAndNamesTheRest add up.
const QByteArray kGzipPlain("<html>plain body after gzip</html>");

/// Presses 复制选中..., takes the files the copy dialog is handed (and the hash of the first,
/// while it still exists) and closes the dialog; false when the copy does not end in time.
bool CopyAndTakeWhatIsHanded(BrowserCacheDialog& window, QStringList& handed,
                             QByteArray& handedHash) {
    // The copy dialog only appears after the worker has finished, so a 10 ms timer polls for it.
    // The hash is taken inside the poll because the handed file is gone once the dialog has
    // closed, as the real-profile test checks.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = window.findChild<CopyFilesDialog*>();
        if (dialog != nullptr && dialog->isVisible()) {
            handed = dialog->files;
            handedHash = handed.size() == 1 ? fileHash(handed.first()) : QByteArray();
            // The timer is stopped before the dialog closes, so a later tick cannot read a second
            // dialog or overwrite `handed`.
            answer.stop();
            dialog->reject();
        }
    });
    answer.start(10);
    window.copySelected();
    // Done when the dialog has been seen and the copy button is enabled again. If every row is
    // refused, no dialog appears, the timer stays active, and this returns false after 30 s.
    return QTest::qWaitFor(
        [&] { return !answer.isActive() && window.copyButton()->isEnabled(); }, 30000);
}

} // namespace

TEST(FileTypeFromAddress, TakesTheTypeFromTheLastSegment) {
    // The expected types show the rule: the text after the last dot of the last path segment, with
    // query and fragment cut off, letter case kept, surrounding spaces dropped, backslashes
    // accepted as separators, and at most six characters ("sixsix" is kept, "longext" gives
    // nothing).
    const struct {
        const char* text;
        const char* type;
    } cases[] = {
        {"http://h/a/paper.pdf?id=1&x=2", "pdf"},
        {"http://h/a/readme", ""},
        {"http://h/go?u=http://x/y.pdf", ""}, // only the part before the second "://" counts
        {"http://h/a.b/c.html#top", "html"},
        {"http://h/x.tar.gz", "gz"},
        {"http://h/x.PDF", "PDF"},
        {"http://h/x.longext", ""},
        {"http://h/x.sixsix", "sixsix"},
        {"http://h:8080/", ""},
        {"/home/u/cache/dir/notes.txt", "txt"},
        {"C:\\dir\\file.doc", "doc"},
        {"http://h/a.php?name=b.pdf", "php"},
        {"http://h/a. pdf ", "pdf"},
        {"", ""},
    };
    // The input text is streamed into each failure, so a failing case names itself.
    for (const auto& c : cases) {
        EXPECT_EQ(FileTypeFromAddress(QString::fromUtf8(c.text)), QString::fromUtf8(c.type))
            << c.text;
    }
}

TEST(CacheEntries, AddressFromKeyDropsPrefixesAndSiteParts) {
    // Keys may start with number/number/ prefixes. After "_dk_" or "_dk_s_", the site parts are
    // separated by spaces and the last part is the address.
    const struct {
        const char* key;
        const char* address;
    } cases[] = {
        {"1/0/http://127.0.0.1:8/a.pdf", "http://127.0.0.1:8/a.pdf"},
        {"http://x/y", "http://x/y"},
        {"0/12/http://x/y?q=1", "http://x/y?q=1"},
        {"1/0/_dk_http://a.com http://a.com http://b.com/c.js", "http://b.com/c.js"},
        {"1/0/_dk_s_http://a.com http://a.com http://b.com/d", "http://b.com/d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressFromCacheKey(c.key), QString::fromUtf8(c.address)) << c.key;
    }
}

TEST(CacheEntries, ReadsWellFormedEntriesAndToleratesBrokenOnes) {
    // Each case gives whether the key can be read, whether the body is framed by a valid end
    // record, and the body size, which is -1 whenever it is not framed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray body("%PDF-1.4 body bytes");
    const QByteArray good = entryBytes("1/0/http://h/a.pdf", body);
    // Only 200 key bytes follow a header that claims 100000, so the key runs past the end of the
    // file.
    const QByteArray key(200, 'k');
    const struct {
        const char* what;
        QByteArray bytes;
        bool keyRead;
        bool framed;
        qint64 bodySize;
    } cases[] = {
        {"well formed", good, true, true, body.size()},
        {"no key digest",
         entryBytes("1/0/http://h/a.pdf", body, headersOf({"HTTP/1.1 200 OK"}), false), true, true,
         body.size()},
        {"empty body", entryBytes("1/0/http://h/a.pdf", QByteArray()), true, true, 0},
        {"cut short", good.left(good.size() - 10), true, false, -1},
        {"last record damaged", good.left(good.size() - 24) + QByteArray(24, 'x'), true, false, -1},
        {"body end record damaged",
         [&] {
             QByteArray b = good;
             b[24 + 18 + body.size()] = 'x';
             return b;
         }(),
         true, false, -1},
        {"not an entry", QByteArray(300, 'g'), false, false, -1},
        {"key longer than the file",
         le64(kEntryMagic) + le32(5) + le32(100000) + le32(0) + le32(0) + key, false, false, -1},
        {"empty file", QByteArray(), false, false, -1},
        {"other version",
         [&] {
             QByteArray b = good;
             // Byte 8 is the low byte of the version word right after the magic; changing 5 to 9
             // leaves the key readable but the entry unframed.
             b[8] = 9;
             return b;
         }(),
         true, false, -1},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Names such as "0000000000000001_0" (16 zero-padded decimal digits plus "_0") follow the
        // entry file naming used elsewhere in this document.
        const QString path =
            dir.filePath(QStringLiteral("%1_0").arg(++n, 16, 10, QLatin1Char('0')));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        const CacheEntryRecord r = ReadCacheEntry(path);
        EXPECT_EQ(r.keyRead, c.keyRead) << c.what;
        EXPECT_EQ(r.framed, c.framed) << c.what;
        EXPECT_EQ(r.bodySize, c.bodySize) << c.what;
        // When the key cannot be read, the address falls back to the file's own path.
        EXPECT_EQ(r.address, c.keyRead ? QStringLiteral("http://h/a.pdf") : path) << c.what;
        if (c.framed) {
            // bodyOffset and bodySize must point at exactly the body bytes inside the file; for
            // the empty body this is an empty slice.
            EXPECT_EQ(c.bytes.mid(r.bodyOffset, r.bodySize), body.left(c.bodySize)) << c.what;
        }
    }
}

TEST(CacheEntries, WritesOutThePlainBodyAndReusesItWhileTheEntryIsUnchanged) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cache = dir.filePath(QStringLiteral("cache"));
    const QString extract = dir.filePath(QStringLiteral("extracted"));
    ASSERT_TRUE(mkdirs(cache));
    // A body of about 200 KB, so the plain case copies more than a trivial amount.
    const QByteArray pdf = QByteArray("%PDF-1.7\n") + QByteArray(200000, '\x01') + "%%EOF";
    struct Case {
        const char* what;
        QByteArray key;
        QByteArray body;
        QByteArray headers;
        // Cases with an empty expected body must produce no file: an unknown encoding, and a gzip
        // stream cut after 20 bytes.
        QByteArray expected; ///< empty: no file
        const char* name;
    };
    const Case cases[] = {
        {"plain", "1/0/http://h/dir/paper.pdf?x=1", pdf, headersOf({"HTTP/1.1 200 OK"}), pdf,
         "paper.pdf"},
        {"gzip", "1/0/http://h/page.html", kGzipBody,
         headersOf({"HTTP/1.1 200 OK", "content-encoding: gzip"}), kGzipPlain, "page.html"},
        {"unknown encoding", "1/0/http://h/x.js", "??",
         headersOf({"HTTP/1.1 200 OK", "Content-Encoding: br"}), QByteArray(), nullptr},
        {"broken gzip", "1/0/http://h/y.js", kGzipBody.left(20),
         headersOf({"HTTP/1.1 200 OK", "Content-Encoding: gzip"}), QByteArray(), nullptr},
        {"folder address", "1/0/http://h/", "<p>", headersOf({"HTTP/1.1 200 OK"}), "<p>", "index"},
        {"encoded name", "1/0/http://h/%E6%96%87%E7%8C%AE.pdf", "x", headersOf({"HTTP/1.1 200 OK"}),
         "x", "文献.pdf"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Entry names here use hexadecimal padding, so the first case is stored as
        // 0000000000000001_0, the entry reused below.
        const QString hash = QStringLiteral("%1").arg(++n, 16, 16, QLatin1Char('0'));
        const QString entry = cache + QLatin1Char('/') + hash + QStringLiteral("_0");
        ASSERT_TRUE(WriteFile(entry, entryBytes(c.key, c.body, c.headers)));
        // ExtractEntryBody returns the path of the written body, or an empty string when the body
        // cannot be decoded.
        const QString path = ExtractEntryBody(ReadCacheEntry(entry), extract);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(path.isEmpty()) << c.what;
            continue;
        }
        EXPECT_EQ(QFileInfo(path).fileName(), QString::fromUtf8(c.name)) << c.what;
        EXPECT_EQ(fileHash(path), hashOf(c.expected)) << c.what;
    }

    // Unchanged entry: the same file is given again; a rewritten entry is written out afresh.
    const QString entry = cache + QStringLiteral("/0000000000000001_0");
    // Extracting twice and comparing inode numbers shows that the second call returned the
    // existing file without rewriting it.
    const QString first = ExtractEntryBody(ReadCacheEntry(entry), extract);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &before), 0);
    EXPECT_EQ(ExtractEntryBody(ReadCacheEntry(entry), extract), first);
    struct stat again {};
    ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &again), 0);
    EXPECT_EQ(before.st_ino, again.st_ino);
    const QByteArray changed("%PDF-1.7 changed");
    ASSERT_TRUE(WriteFile(entry, entryBytes("1/0/http://h/dir/paper.pdf", changed)));
    // The access time is left alone (UTIME_OMIT) and the entry's modification time is set 5 s past
    // that of the first extracted file, so the rewritten entry is clearly newer than what was
    // extracted from it.
    struct timespec later[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(entry).constData(), later, 0), 0);
    EXPECT_EQ(fileHash(ExtractEntryBody(ReadCacheEntry(entry), extract)), hashOf(changed));

    // Bodies of entries that are gone are removed.
    PruneExtractedBodies(extract, {entry});
    QStringList left;
    // The canonical path is used because folder walks take absolute folders only, as FolderWalks
    // shows.
    ListFilesRecursive(QFileInfo(extract).canonicalFilePath(), left, true);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.first().contains(QStringLiteral("0000000000000001")));
}

TEST(FolderWalks, ListAbsoluteFoldersWithoutFollowingLinks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Canonical, so the temporary folder's path contains no links of its own that would change
    // what counts as a link below it.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString outside = root + QStringLiteral("/outside");
    const QString top = root + QStringLiteral("/top");
    ASSERT_TRUE(mkdirs(top + QStringLiteral("/a/deep")));
    ASSERT_TRUE(mkdirs(top + QStringLiteral("/.hidden")));
    ASSERT_TRUE(mkdirs(outside + QStringLiteral("/inner")));
    ASSERT_TRUE(WriteFile(outside + QStringLiteral("/secret"), "s"));
    ASSERT_TRUE(WriteFile(top + QStringLiteral("/f1"), "1"));
    // PageFile.sys is expected in neither listing below, so walks leave out a file of that name.
    ASSERT_TRUE(WriteFile(top + QStringLiteral("/PageFile.sys"), "p"));
    ASSERT_TRUE(WriteFile(top + QStringLiteral("/a/deep/f2.txt"), "2"));
    ASSERT_TRUE(WriteFile(top + QStringLiteral("/.hidden/f3"), "3"));
    // Three links: to a folder, to a file, and to a path that does not exist.
    ASSERT_TRUE(QFile::link(outside, top + QStringLiteral("/dirlink")));
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("/secret"), top + QStringLiteral("/filelink")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/nowhere"), top + QStringLiteral("/dangling")));

    QStringList folders;
    // A recursive walk lists real subfolders in sorted order and does not enter or list the link
    // to a folder.
    ListSubfolders(top, folders, true);
    EXPECT_EQ(folders, (QStringList{top + "/.hidden", top + "/a", top + "/a/deep"}));
    QStringList flat;
    // A trailing slash is accepted, and without recursion only the first level is returned.
    ListSubfolders(top + QLatin1Char('/'), flat, false);
    EXPECT_EQ(flat, (QStringList{top + "/.hidden", top + "/a"}));

    QStringList files;
    ListFilesRecursive(top, files, true);
    files.sort();
    // Links of every kind are listed as files in their own right, but nothing reached through them
    // ("secret" is absent).
    EXPECT_EQ(files, (QStringList{top + "/.hidden/f3", top + "/a/deep/f2.txt", top + "/dangling",
                                  top + "/dirlink", top + "/f1", top + "/filelink"}));
    QStringList shallow;
    ListFilesRecursive(top, shallow, false);
    // At the first level these are f1 and the three links; PageFile.sys and the two folders are
    // not counted.
    EXPECT_EQ(shallow.size(), 4);

    // Only absolute folder texts are walked.
    const QString saved = QDir::currentPath();
    // With the current folder at root, "top" would resolve; the walks must still refuse it for
    // being relative. The current folder is restored before checking.
    QDir::setCurrent(root);
    QStringList relative;
    ListSubfolders(QStringLiteral("top"), relative, true);
    ListFilesRecursive(QStringLiteral("top"), relative, true);
    QDir::setCurrent(saved);
    EXPECT_TRUE(relative.isEmpty());
}

TEST(CacheDeleting, DeletesOnlyInsideItsRootsAndNeverThroughLinks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QString root = base + QStringLiteral("/root");
    const QString outside = base + QStringLiteral("/outside");
    ASSERT_TRUE(mkdirs(root + QStringLiteral("/sub")));
    ASSERT_TRUE(mkdirs(outside));
    ASSERT_TRUE(WriteFile(outside + QStringLiteral("/victim"), "v"));
    ASSERT_TRUE(WriteFile(root + QStringLiteral("/sub/mine"), "m"));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/jump")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/victim"), root + QStringLiteral("/link")));

    // forceRemove refuses a path outside the roots, a path through a linked folder, one that
    // climbs out with "..", and a relative path. RemoveEmptyFolder refuses the root itself and a
    // link.
    EXPECT_FALSE(forceRemove(outside + QStringLiteral("/victim"), {root}));
    EXPECT_FALSE(forceRemove(root + QStringLiteral("/jump/victim"), {root}));
    EXPECT_FALSE(forceRemove(root + QStringLiteral("/sub/../../outside/victim"), {root}));
    EXPECT_FALSE(forceRemove(QStringLiteral("sub/mine"), {root}));
    EXPECT_FALSE(RemoveEmptyFolder(root, {root}));
    EXPECT_FALSE(RemoveEmptyFolder(root + QStringLiteral("/jump"), {root}));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/victim")));

    // A link is removed itself; what it points to stays.
    EXPECT_TRUE(forceRemove(root + QStringLiteral("/link"), {root}));
    EXPECT_FALSE(QFileInfo(root + QStringLiteral("/link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/victim")));

    // RemoveEmptyFolder refuses a folder that still holds a file, and succeeds once that file is
    // removed.
    EXPECT_FALSE(RemoveEmptyFolder(root + QStringLiteral("/sub"), {root})); // not empty
    EXPECT_TRUE(forceRemove(root + QStringLiteral("/sub/mine"), {root}));
    EXPECT_TRUE(RemoveEmptyFolder(root + QStringLiteral("/sub"), {root}));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/sub")));
}

TEST(CacheDeleting, AFolderSwappedForALinkWhileDeletingSendsNothingOutside) {
    // The hook runs between finding the path and removing it: the moment an attacker who owns
    // a folder on the way would swap it for a link to somewhere else.
    const struct {
        const char* what;
        const char* target;  ///< below the root
        const char* swapped; ///< the folder on the way that becomes a link
        bool folder;         ///< the target is an empty folder (RemoveEmptyFolder)
    } cases[] = {
        {"file, its folder swapped", "sub/victim", "sub", false},
        {"file, a folder higher up swapped", "a/b/victim", "a", false},
        {"empty folder, its parent swapped", "sub/victim", "sub", true},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString base = QFileInfo(dir.path()).canonicalFilePath();
        const QString root = base + QStringLiteral("/root");
        const QString outside = base + QStringLiteral("/outside");
        const QString target = root + QLatin1Char('/') + QString::fromUtf8(c.target);
        const QString swapped = root + QLatin1Char('/') + QString::fromUtf8(c.swapped);
        // The outside tree mirrors the inside one, so the same names lead to its files.
        const QString mirrored = outside + target.mid(swapped.size());
        const QByteArray outsideBytes("outside file, must survive");
        if (c.folder) {
            ASSERT_TRUE(mkdirs(target));
            ASSERT_TRUE(mkdirs(mirrored));
        } else {
            ASSERT_TRUE(mkdirs(QFileInfo(target).path()));
            ASSERT_TRUE(mkdirs(QFileInfo(mirrored).path()));
            ASSERT_TRUE(WriteFile(target, "inside"));
            ASSERT_TRUE(WriteFile(mirrored, outsideBytes));
        }
        int calls = 0;
        // SetRemoveHook returns the hook it replaces, which is put back below. The hook moves the
        // folder on the way aside and puts a link to outside in its place; an ASSERT inside the
        // lambda only leaves the lambda.
        const RemoveHook previous = SetRemoveHook([&](const QString&) {
            ++calls;
            ASSERT_TRUE(QDir().rename(swapped, swapped + QStringLiteral("-moved")));
            ASSERT_TRUE(QFile::link(outside, swapped));
        });
        if (c.folder) {
            RemoveEmptyFolder(target, {root});
        } else {
            forceRemove(target, {root});
        }
        SetRemoveHook(previous);
        // The hook must run exactly once for each removal.
        EXPECT_EQ(calls, 1) << c.what;
        if (c.folder) {
            // Whatever was removed, the mirrored outside folder or file is still there, with the
            // same bytes.
            EXPECT_TRUE(QFileInfo(mirrored).isDir()) << c.what;
        } else {
            EXPECT_EQ(fileHash(mirrored), hashOf(outsideBytes)) << c.what;
            // The file went from the folder that was opened on the way, wherever it is now.
            EXPECT_FALSE(
                QFileInfo::exists(swapped + QStringLiteral("-moved") + target.mid(swapped.size())))
                << c.what;
        }
    }
}

namespace {

/// A profile cache folder with entries, for the viewer's current-user view.
class SyntheticCache : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Canonical base, so the folders built below are absolute and contain no links on the way.
        base_ = QFileInfo(dir_.path()).canonicalFilePath();
        where_.home = base_ + QStringLiteral("/home/me");
        where_.cacheFolder = where_.home + QStringLiteral("/prof/cache/Cache/Cache_Data");
        where_.extractFolder = where_.home + QStringLiteral("/prof/cache/ExtractedFiles");
        where_.homesRoot = base_ + QStringLiteral("/home");
        ASSERT_TRUE(mkdirs(where_.cacheFolder + QStringLiteral("/index-dir")));
        // An index file headed by the entry magic and version 5 sits beside index-dir;
        // ListsTheFilesOfACacheInAnUnknownForm removes it and then gets a plain file listing.
        ASSERT_TRUE(WriteFile(where_.cacheFolder + QStringLiteral("/index"),
                              le64(kEntryMagic) + le32(5) + QByteArray(12, '\0')));
    }

    // Writes <hash>_0 as a full entry and, when asked, a <hash>_1 side file; returns the _0 path,
    // which the viewer reports as filePath.
    QString addEntry(const QString& hash, const QByteArray& key, const QByteArray& body,
                     bool withStream2 = false) {
        const QString path = where_.cacheFolder + QLatin1Char('/') + hash + QStringLiteral("_0");
        EXPECT_TRUE(WriteFile(path, entryBytes(key, body)));
        if (withStream2) {
            EXPECT_TRUE(WriteFile(
                where_.cacheFolder + QLatin1Char('/') + hash + QStringLiteral("_1"), "side data"));
        }
        return path;
    }

    QTemporaryDir dir_;
    QString base_;
    // The locations every viewer in these tests is built from; a test may change them before
    // building one.
    CacheLocations where_;
};

} // namespace

TEST_F(SyntheticCache, DeletesExactlyTheSelectedEntriesAndNeverACookieOne) {
    const QString a = addEntry(QStringLiteral("00000000000000a1"), "1/0/http://h/a.pdf", "AAAA");
    const QString b =
        addEntry(QStringLiteral("00000000000000b2"), "1/0/http://h/b.html", "BB", true);
    const QString c =
        addEntry(QStringLiteral("00000000000000c3"), "1/0/http://h/SetCookie.js", "CCC");
    const QString d = addEntry(QStringLiteral("00000000000000d4"), "1/0/http://h/d", "D");
    const QString e = QString(where_.cacheFolder + QStringLiteral("/00000000000000e5_0"));
    const QByteArray whole = entryBytes("1/0/http://h/e.png", "EEEEE");
    // Cutting 30 bytes removes the last end record (24) and 6 digest bytes, so the key is still
    // readable but the entry is not framed.
    ASSERT_TRUE(WriteFile(e, whole.left(whole.size() - 30))); // cut short: key only

    BrowserCacheViewer viewer(where_);
    // The model tester checks the list model's consistency through every reset and removal below.
    QAbstractItemModelTester tester(viewer.cacheList(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(viewer.showMyCache());
    const CacheListModel& list = *viewer.cacheList();
    EXPECT_EQ(viewer.tag(), QStringLiteral("我的缓存"));
    EXPECT_EQ(viewer.label(), QStringLiteral("共有5 个文件"));
    ASSERT_EQ(addresses(list),
              (QStringList{"http://h/a.pdf", "http://h/b.html", "http://h/SetCookie.js",
                           "http://h/d", "http://h/e.png"}));
    EXPECT_EQ(list.row(0).type, QStringLiteral("pdf"));
    // An address without a dot in its last segment gets an empty type.
    EXPECT_EQ(list.row(3).type, QString());
    EXPECT_EQ(list.row(0).size, 4);
    EXPECT_EQ(list.row(0).filePath, a);
    EXPECT_EQ(list.row(3).filePath, d);
    // The entry whose body cannot be read: no size and no path.
    EXPECT_EQ(list.row(4).size, -1);
    EXPECT_TRUE(list.row(4).filePath.isEmpty());
    EXPECT_EQ(list.data(list.index(4, CacheListModel::ColSize)).toString(), QString());
    EXPECT_EQ(list.headerData(2, Qt::Horizontal).toString(), QStringLiteral("SIZE(Byte)"));
    // filePaths returns paths in list order, whatever order the rows come in, and skips the row
    // without a path.
    EXPECT_EQ(viewer.filePaths({3, 0, 4}),
              (QStringList{list.row(0).filePath, list.row(3).filePath}));

    // Two selected rows of five: exactly those entries, with all their files and bodies.
    viewer.removeSelected({1, 4});
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_FALSE(QFileInfo::exists(where_.cacheFolder + QStringLiteral("/00000000000000b2_1")));
    EXPECT_FALSE(QFileInfo::exists(e));
    for (const QString& kept : {a, c, d}) {
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    }
    EXPECT_EQ(addresses(list),
              (QStringList{"http://h/a.pdf", "http://h/SetCookie.js", "http://h/d"}));
    EXPECT_EQ(viewer.label(), QStringLiteral("共有3 个文件"));

    // The cookie row is left alone by 删除所选文件 and by 全部删除.
    viewer.removeSelected({1});
    EXPECT_TRUE(QFileInfo::exists(c));
    viewer.removeAllEntries();
    EXPECT_EQ(addresses(list), QStringList{"http://h/SetCookie.js"});
    EXPECT_TRUE(QFileInfo::exists(c));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(d));
    // The index file is not an entry row and stays after the cache is emptied.
    EXPECT_TRUE(QFileInfo::exists(where_.cacheFolder + QStringLiteral("/index")));
}

TEST_F(SyntheticCache, ListingAndClearingWriteNoFileAndClearingAsksFirst) {
    const QString a = addEntry(QStringLiteral("00000000000000a1"), "1/0/http://h/a.pdf", "AAAA");
    // A small compressed body that grows a thousandfold when decoded.
    const QByteArray bomb = qCompress(QByteArray(4 * 1024 * 1024, 'z')).mid(4);
    const QString g = where_.cacheFolder + QStringLiteral("/00000000000000b2_0");
    ASSERT_TRUE(
        WriteFile(g, entryBytes("1/0/http://h/big.html", bomb,
                                headersOf({"HTTP/1.1 200 OK", "Content-Encoding: deflate"}))));
    const QStringList before = treeOf(base_);

    BrowserCacheViewer viewer(where_);
    ASSERT_TRUE(viewer.showMyCache());
    const CacheListModel& list = *viewer.cacheList();
    ASSERT_EQ(list.count(), 2);
    // The sizes are the stored ones.
    EXPECT_EQ(list.row(0).size, 4);
    // Sizes are the stored byte counts, so the compressed size is shown and listing never decodes
    // anything.
    EXPECT_EQ(list.row(1).size, bomb.size());
    EXPECT_EQ(list.row(1).filePath, g);
    viewer.showAllUsersCache();
    // Listing in both views left every path and every file's bytes as they were.
    EXPECT_EQ(treeOf(base_), before);

    RecordingMessageBoxes boxes;
    boxes.answer = MsgResult::No;
    // Answering No returns false, shows the question once, and changes nothing.
    EXPECT_FALSE(ClearBrowserCache(true, where_));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown.first().text, QStringLiteral("确定要清空浏览器缓存吗？"));
    EXPECT_EQ(boxes.shown.first().icon, MsgIcon::Question);
    EXPECT_EQ(boxes.shown.first().buttons, MsgButtons::YesNo);
    EXPECT_EQ(treeOf(base_), before);

    boxes.answer = MsgResult::Yes;
    EXPECT_TRUE(ClearBrowserCache(true, where_));
    // mid(1) skips the question from the No round; the Yes round shows the question, then the
    // completion message.
    EXPECT_EQ(boxes.texts().mid(1), (QStringList{"确定要清空浏览器缓存吗？", "IE缓存清空完毕！"}));
    const QStringList after = treeOf(base_);
    // Clearing may remove things but must not create or change any file: every path left was there
    // before with the same hash.
    for (const QString& entry : after) {
        EXPECT_TRUE(before.contains(entry)) << entry.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(g));
}

TEST_F(SyntheticCache, CopyWritesOutWhatFitsAndNamesTheRest) {
    addEntry(QStringLiteral("00000000000000a1"), "1/0/http://h/a.pdf", "AAAA");
    ASSERT_TRUE(WriteFile(where_.cacheFolder + QStringLiteral("/00000000000000b2_0"),
                          entryBytes("1/0/http://h/page.html", kGzipBody,
                                     headersOf({"HTTP/1.1 200 OK", "Content-Encoding: gzip"}))));
    const QByteArray bomb = qCompress(QByteArray(4 * 1024 * 1024, 'z')).mid(4);
    ASSERT_TRUE(WriteFile(where_.cacheFolder + QStringLiteral("/00000000000000c3_0"),
                          entryBytes("1/0/http://h/big.html", bomb,
                                     headersOf({"HTTP/1.1 200 OK", "Content-Encoding: deflate"}))));
    const QByteArray whole = entryBytes("1/0/http://h/e.png", "EEEEE");
    ASSERT_TRUE(WriteFile(where_.cacheFolder + QStringLiteral("/00000000000000e5_0"),
                          whole.left(whole.size() - 30)));
    BrowserCacheViewer viewer(where_);
    ASSERT_TRUE(viewer.showMyCache());
    ASSERT_EQ(addresses(*viewer.cacheList()), (QStringList{"http://h/a.pdf", "http://h/page.html",
                                                           "http://h/big.html", "http://h/e.png"}));

    // In list order, decoded, and nothing for a row without a body.
    const CopyOut all = copyOut(viewer, {3, 1, 0});
    EXPECT_TRUE(all.refusal.isEmpty());
    ASSERT_EQ(all.paths.size(), 2);
    EXPECT_EQ(QFileInfo(all.paths.at(0)).fileName(), QStringLiteral("a.pdf"));
    EXPECT_EQ(fileHash(all.paths.at(0)), hashOf("AAAA"));
    EXPECT_EQ(QFileInfo(all.paths.at(1)).fileName(), QStringLiteral("page.html"));
    EXPECT_EQ(fileHash(all.paths.at(1)), hashOf(kGzipPlain));
    // discardCopiedBodies removes everything the copy wrote into the extract folder.
    viewer.discardCopiedBodies();
    EXPECT_EQ(filesBelow(where_.extractFolder), QStringList());

    // A body that would decode past the limit, or that the disk has no room for, is left out
    // and named with its reason; the others are copied all the same. The room is what the probe
    // reports, less what this copy has written.
    constexpr qint64 kMiB = 1024 * 1024;
    const QByteArray big(4 * kMiB, 'z');
    // 4 bytes of "AAAA" plus the 34 decoded bytes make 38. With room 37, the first body leaves 33
    // bytes of room, so the second does not fit.
    const qint64 both = 4 + kGzipPlain.size();
    const QString noRoom = QStringLiteral("磁盘空间不足");
    const QString tooLarge = QStringLiteral("解压后超过1MB");
    const struct {
        const char* what;
        QList<int> rows;
        qint64 limit;
        qint64 room; ///< -1: the disk cannot tell
        QList<QByteArray> copied;
        QStringList left; ///< "address（reason）"
    } cases[] = {
        {"plain body exactly filling the room", {0}, kMaxDecodedBodyBytes, 4, {"AAAA"}, {}},
        {"plain body one byte over the room", {0}, kMaxDecodedBodyBytes, 3, {},
         {"http://h/a.pdf（" + noRoom + "）"}},
        {"two bodies exactly filling the room", {0, 1}, kMaxDecodedBodyBytes, both,
         {"AAAA", kGzipPlain}, {}},
        {"one byte short: the second is left out", {0, 1}, kMaxDecodedBodyBytes, both - 1,
         {"AAAA"}, {"http://h/page.html（" + noRoom + "）"}},
        {"small stored body decoding past the limit", {2}, kMiB, -1, {},
         {"http://h/big.html（" + tooLarge + "）"}},
        {"the same within the limit", {2}, 4 * kMiB, -1, {big}, {}},
        {"past the limit between two that fit", {0, 2, 1}, kMiB, -1, {"AAAA", kGzipPlain},
         {"http://h/big.html（" + tooLarge + "）"}},
        {"decoded body past the room", {2, 0}, kMaxDecodedBodyBytes, kMiB, {"AAAA"},
         {"http://h/big.html（" + noRoom + "）"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        viewer.setBodyLimit(c.limit);
        // Every folder is reported with this case's room; -1 stands for an unknown amount, and
        // those cases copy up to 4 MiB.
        viewer.setFreeSpaceProbe([&c](const QString&) { return c.room; });
        const CopyOut out = copyOut(viewer, c.rows);
        ASSERT_EQ(out.paths.size(), c.copied.size());
        for (qsizetype i = 0; i < c.copied.size(); ++i) {
            EXPECT_EQ(fileHash(out.paths.at(i)), hashOf(c.copied.at(i))) << i;
        }
        // Nothing of what was left out stays behind.
        QStringList written = filesBelow(where_.extractFolder);
        QStringList expected = out.paths;
        written.sort();
        expected.sort();
        EXPECT_EQ(written, expected);
        if (c.left.isEmpty()) {
            EXPECT_TRUE(out.refusal.isEmpty()) << out.refusal.toStdString();
        } else {
            // The refusal text is a header line with the count, followed by one "address（reason）"
            // line per row, in the order the rows were handled.
            EXPECT_EQ(out.refusal, QStringLiteral("以下%1个文件无法复制：\n").arg(c.left.size()) +
                                       c.left.join(QLatin1Char('\n')));
        }
        viewer.discardCopiedBodies();
    }
    // The default limit is 256 MiB, the figure the refusal message below names.
    EXPECT_EQ(kMaxDecodedBodyBytes, 256 * kMiB);
}

TEST(CacheCopy, TheMessageNamesTenEntriesAndCountsTheRest) {
    QList<NotCopied> left;
    // Twelve refusals: the first too large, the second unreadable, and the rest for lack of room.
    for (int i = 1; i <= 12; ++i) {
        left.append({QStringLiteral("http://h/%1").arg(i),
                     i == 1 ? BodyOutcome::TooLarge
                            : (i == 2 ? BodyOutcome::Failed : BodyOutcome::NoRoom)});
    }
    const QStringList lines = NotCopiedMessage(left, kMaxDecodedBodyBytes).split(u'\n');
    // A header, ten named rows, and one line counting the two that are not named: 12 lines.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines.first(), QStringLiteral("以下12个文件无法复制："));
    // The too-large reason names the limit in MB, here 256 from kMaxDecodedBodyBytes.
    EXPECT_EQ(lines.at(1), QStringLiteral("http://h/1（解压后超过256MB）"));
    EXPECT_EQ(lines.at(2), QStringLiteral("http://h/2（缓存内容无法读出）"));
    EXPECT_EQ(lines.at(10), QStringLiteral("http://h/10（磁盘空间不足）"));
    EXPECT_EQ(lines.last(), QStringLiteral("……另有2个"));
    // No refusals give an empty message, which is how the callers above tell that nothing was
    // refused.
    EXPECT_TRUE(NotCopiedMessage({}, kMaxDecodedBodyBytes).isEmpty());

    // The real probe: a folder not made yet is on the disk of the nearest one that is.
    QTemporaryDir dir;
    EXPECT_GE(FreeSpaceFor(dir.path()), 0);
    // A folder that does not exist yet still gets a non-negative answer.
    EXPECT_GE(FreeSpaceFor(dir.path() + QStringLiteral("/not/yet")), 0);
}

// The window waits for the copy without blocking, names what did not fit, and hands the rest
// to the copy dialog.
TEST_F(SyntheticCache, TheWindowStaysFreeWhileCopyingAndNamesWhatDidNotFit) {
    addEntry(QStringLiteral("00000000000000a1"), "1/0/http://h/a.pdf", "AAAA");
    addEntry(QStringLiteral("00000000000000b2"), "1/0/http://h/b.pdf", "BBBBBB");
    RecordingMessageBoxes boxes;
    BrowserCacheDialog window(nullptr, where_);
    window.showMyCache();
    // Room of 5 bytes: the 4-byte a.pdf fits and the 6-byte b.pdf does not.
    window.viewer()->setFreeSpaceProbe([](const QString&) { return qint64(5); });
    // Replaces the selection with whole rows, so the dialog sees exactly the given rows.
    const auto select = [&](std::initializer_list<int> rows) {
        window.cacheView()->selectionModel()->clearSelection();
        for (const int row : rows) {
            window.cacheView()->selectionModel()->select(
                window.viewer()->cacheList()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    };
    // Rows are looked up by address because their order is not fixed.
    const int b = rowOf(*window.viewer()->cacheList(), QStringLiteral("http://h/b.pdf"));
    const int a = rowOf(*window.viewer()->cacheList(), QStringLiteral("http://h/a.pdf"));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    select({b});
    window.copySelected();
    // The handler returned before the work was done; the button waits for it.
    EXPECT_FALSE(window.copyButton()->isEnabled());
    EXPECT_TRUE(boxes.shown.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.isEmpty(); }, 30000));
    EXPECT_EQ(boxes.shown.first().text,
              QStringLiteral("以下1个文件无法复制：\nhttp://h/b.pdf（磁盘空间不足）"));
    EXPECT_EQ(boxes.shown.first().icon, MsgIcon::Warning);
    EXPECT_TRUE(window.copyButton()->isEnabled());
    // Everything was refused, so no copy dialog is opened.
    EXPECT_EQ(window.findChild<CopyFilesDialog*>(), nullptr); // nothing to copy

    // One fits, one does not: the message, then the copy dialog with the one that fits.
    select({a, b});
    QStringList handed;
    QByteArray handedHash;
    // The refusal message is shown again, and then the dialog receives only a.pdf, whose bytes are
    // checked while the file still exists.
    ASSERT_TRUE(CopyAndTakeWhatIsHanded(window, handed, handedHash));
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown.last().text,
              QStringLiteral("以下1个文件无法复制：\nhttp://h/b.pdf（磁盘空间不足）"));
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(QFileInfo(handed.first()).fileName(), QStringLiteral("a.pdf"));
    EXPECT_EQ(handedHash, hashOf("AAAA"));
}

TEST_F(SyntheticCache, ClosingDuringACopyLeavesNoBodyBehind) {
    // A 64 MiB decoded body keeps the worker busy long enough for the viewer to be destroyed while
    // it runs.
    const QByteArray bomb = qCompress(QByteArray(64 * 1024 * 1024, 'z')).mid(4);
    ASSERT_TRUE(WriteFile(where_.cacheFolder + QStringLiteral("/00000000000000c3_0"),
                          entryBytes("1/0/http://h/big.html", bomb,
                                     headersOf({"HTTP/1.1 200 OK", "Content-Encoding: deflate"}))));
    {
        BrowserCacheViewer viewer(where_);
        ASSERT_TRUE(viewer.showMyCache());
        EXPECT_TRUE(viewer.copySelected({0}));
        EXPECT_FALSE(viewer.copySelected({0})); // one copy at a time
    }
    // Destroying the viewer in mid-copy must leave nothing in the extract folder.
    EXPECT_EQ(filesBelow(where_.extractFolder), QStringList());
}

TEST_F(SyntheticCache, ListsTheFilesOfACacheInAnUnknownForm) {
    // Without the index file the folder is treated as unknown and listed file by file, including
    // the file in index-dir.
    QFile::remove(where_.cacheFolder + QStringLiteral("/index"));
    ASSERT_TRUE(WriteFile(where_.cacheFolder + QStringLiteral("/data_1"), "12345"));
    ASSERT_TRUE(WriteFile(where_.cacheFolder + QStringLiteral("/index-dir/f_000001.pdf"), "x"));
    BrowserCacheViewer viewer(where_);
    ASSERT_TRUE(viewer.showMyCache());
    const CacheListModel& list = *viewer.cacheList();
    ASSERT_EQ(list.count(), 2);
    // Each row's address is its own file path, and its size is the file's length (5 for "12345").
    EXPECT_EQ(list.row(0).address, list.row(0).filePath);
    EXPECT_EQ(list.row(0).size, 5);
    EXPECT_EQ(list.row(1).type, QStringLiteral("pdf"));
    // Deleting all in this view also removes the plain files.
    viewer.removeAllEntries();
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(where_.cacheFolder + QStringLiteral("/data_1")));
}

TEST_F(SyntheticCache, AnUnreadableCacheShowsTheErrorAndIsNotReportedCleared) {
    // The cache folder is a regular file, so listing fails.
    where_.cacheFolder = base_ + QStringLiteral("/not-a-folder");
    ASSERT_TRUE(WriteFile(where_.cacheFolder, "x"));
    BrowserCacheViewer viewer(where_);
    EXPECT_FALSE(viewer.showMyCache());
    EXPECT_EQ(viewer.label(), QStringLiteral("出错!!!共有0 个文件"));

    RecordingMessageBoxes boxes;
    // Clearing an unreadable cache shows only the question, returns false, and removes nothing.
    EXPECT_FALSE(ClearBrowserCache(true, where_));
    EXPECT_EQ(boxes.texts(), QStringList{"确定要清空浏览器缓存吗？"}); // the question only
    EXPECT_TRUE(QFileInfo::exists(where_.cacheFolder));
}

TEST(CacheList, SortsSizesAsNumbersAndTurnsAtEachClick) {
    CacheListModel list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QVector<CacheRow> rows;
    // A size of -1 shows as an empty cell and sorts below every real size.
    for (const auto& [address, size] :
         {std::pair{"b", 10}, std::pair{"A", 9}, std::pair{"c", -1}, std::pair{"d", 100}}) {
        CacheRow row;
        row.address = QString::fromUtf8(address);
        row.size = size;
        rows.append(row);
    }
    list.setRows(rows);
    QPersistentModelIndex tracked = list.index(1, 0); // "A"
    auto sizes = [&] {
        QStringList out;
        for (int i = 0; i < list.count(); ++i) {
            out << list.data(list.index(i, CacheListModel::ColSize)).toString();
        }
        return out;
    };
    // The first click on a column sorts descending, and each further click on it reverses the
    // order.
    list.sortByHeaderClick(CacheListModel::ColSize);
    EXPECT_EQ(list.lastSortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(sizes(), (QStringList{"100", "10", "9", ""}));
    list.sortByHeaderClick(CacheListModel::ColSize);
    EXPECT_EQ(sizes(), (QStringList{"", "9", "10", "100"}));
    // The persistent index follows "A" (size 9) to its new row through each sort.
    EXPECT_EQ(tracked.row(), 1);
    EXPECT_EQ(tracked.data().toString(), QStringLiteral("A"));
    // Another column goes on from the last order: descending again.
    list.sortByHeaderClick(CacheListModel::ColUrl);
    EXPECT_EQ(addresses(list), (QStringList{"d", "c", "b", "A"}));
    EXPECT_EQ(tracked.row(), 3);
}

namespace {

/// Home folders of several users below one root, each perhaps with this program's cache.
class SyntheticHomes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The layout: the current user and a second user under homesRoot, each with a cache; a
        // user with no cache; a user whose cache folder is a link to a folder outside the homes;
        // and a separate root home with a cache.
        base_ = QFileInfo(dir_.path()).canonicalFilePath();
        where_.homesRoot = base_ + QStringLiteral("/home");
        where_.rootHome = base_ + QStringLiteral("/roothome");
        where_.home = where_.homesRoot + QStringLiteral("/alice");
        where_.cacheFolder = cacheOf(where_.home);
        where_.extractFolder = where_.home + QStringLiteral("/.prof/cache/ExtractedFiles");
        ASSERT_TRUE(mkdirs(where_.cacheFolder));
        ASSERT_TRUE(WriteFile(where_.cacheFolder + QStringLiteral("/0000000000000001_0"), "a"));
        const QString bob = cacheOf(where_.homesRoot + QStringLiteral("/bob"));
        ASSERT_TRUE(mkdirs(bob + QStringLiteral("/sub/deeper")));
        ASSERT_TRUE(mkdirs(bob + QStringLiteral("/x/y/z")));
        ASSERT_TRUE(WriteFile(bob + QStringLiteral("/f_1"), "1234"));
        ASSERT_TRUE(WriteFile(bob + QStringLiteral("/sub/page.html"), "h"));
        ASSERT_TRUE(WriteFile(bob + QStringLiteral("/sub/deeper/notes.TXT"), "t"));
        ASSERT_TRUE(mkdirs(base_ + QStringLiteral("/outside")));
        ASSERT_TRUE(WriteFile(base_ + QStringLiteral("/outside/victim"), "v"));
        // A link inside the second user's cache points at an outside file, which must survive
        // deletion.
        ASSERT_TRUE(
            QFile::link(base_ + QStringLiteral("/outside/victim"), bob + QStringLiteral("/link")));
        ASSERT_TRUE(mkdirs(where_.homesRoot + QStringLiteral("/carol")));
        // Mallory's cache is a link to a folder outside her home.
        const QString mallory = cacheOf(where_.homesRoot + QStringLiteral("/mallory"));
        ASSERT_TRUE(mkdirs(QFileInfo(mallory).path()));
        ASSERT_TRUE(QFile::link(base_ + QStringLiteral("/outside"), mallory));
        ASSERT_TRUE(mkdirs(cacheOf(where_.rootHome)));
        ASSERT_TRUE(WriteFile(cacheOf(where_.rootHome) + QStringLiteral("/r.bin"), "r"));
    }

    // Where a cache lives below a home folder; the fixture uses it for every user.
    static QString cacheOf(const QString& home) {
        return home + QStringLiteral("/.prof/cache/Cache/Cache_Data");
    }

    QTemporaryDir dir_;
    QString base_;
    CacheLocations where_;
};

} // namespace

TEST_F(SyntheticHomes, FindsEachUsersCacheButNoneThatLeadsOutOfItsHome) {
    QStringList users;
    // Each found cache is named by its user folder and its cache path, in the order
    // FindProfileCaches returns them.
    for (const ProfileCache& p : FindProfileCaches(where_)) {
        users << p.user + QLatin1Char('=') + p.folder;
    }
    // The user with no cache and the user whose cache is a link leading out of the home are both
    // left out; the root home is named after its folder.
    EXPECT_EQ(users, (QStringList{"alice=" + where_.cacheFolder,
                                  "bob=" + cacheOf(where_.homesRoot + "/bob"),
                                  "roothome=" + cacheOf(where_.rootHome)}));

    // A running profile outside the homes root sees only its own cache.
    CacheLocations elsewhere = where_;
    // A home outside homesRoot: only this cache is found, and the user is the home folder's last
    // name, "me".
    elsewhere.home = base_ + QStringLiteral("/elsewhere/me");
    elsewhere.cacheFolder = cacheOf(elsewhere.home);
    ASSERT_TRUE(mkdirs(elsewhere.cacheFolder));
    const QVector<ProfileCache> own = FindProfileCaches(elsewhere);
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own.first().user, QStringLiteral("me"));
    EXPECT_EQ(own.first().folder, elsewhere.cacheFolder);
}

TEST_F(SyntheticHomes, AllUsersViewDeletesAllButTextFilesAndRemovesEmptyFoldersDeepestFirst) {
    BrowserCacheViewer viewer(where_);
    QAbstractItemModelTester t1(viewer.cacheList(),
                                QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t2(viewer.userList(),
                                QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t3(viewer.folderList(),
                                QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Lists the users, the folders below each cache, and their files, while the three model
    // testers check every model.
    viewer.showAllUsersCache();
    const QString bob = cacheOf(where_.homesRoot + QStringLiteral("/bob"));
    EXPECT_EQ(viewer.tag(), QStringLiteral("所有缓存"));
    EXPECT_EQ(viewer.userList()->count(), 3);
    EXPECT_EQ(viewer.userList()->text(1, CacheUserListModel::ColUser), QStringLiteral("bob"));
    EXPECT_EQ(viewer.userList()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("用户名"));
    QStringList folders;
    for (int i = 0; i < viewer.folderList()->count(); ++i) {
        folders << viewer.folderList()->text(i, 0);
    }
    // Folders come level by level (sub and x, then their children), which is what makes the
    // deepest-first removal below possible.
    EXPECT_EQ(folders, (QStringList{bob + "/sub", bob + "/x", bob + "/sub/deeper", bob + "/x/y",
                                    bob + "/x/y/z"}));
    const CacheListModel& list = *viewer.cacheList();
    // 1 file of the current user, f_1, page.html, notes.TXT and the link of the second user, and
    // r.bin of the root home: 6.
    EXPECT_EQ(list.count(), 6);
    EXPECT_EQ(viewer.label(), QStringLiteral("共有6 个文件"));
    const int f1 = [&] {
        for (int i = 0; i < list.count(); ++i) {
            if (list.row(i).filePath == bob + QStringLiteral("/f_1")) {
                return i;
            }
        }
        return -1;
    }();
    ASSERT_GE(f1, 0);
    // In this view a row's address names the owning user instead of a cache key.
    EXPECT_EQ(list.row(f1).address, QStringLiteral("用户:bob"));
    EXPECT_EQ(list.row(f1).size, 4);

    // Text files stay; every other file, including the link itself but not its target, is removed,
    // followed by folders that became empty.
    viewer.removeAllEntries();
    EXPECT_TRUE(QFileInfo::exists(bob + QStringLiteral("/sub/deeper/notes.TXT")));
    EXPECT_FALSE(QFileInfo::exists(bob + QStringLiteral("/f_1")));
    EXPECT_FALSE(QFileInfo::exists(bob + QStringLiteral("/sub/page.html")));
    EXPECT_FALSE(QFileInfo(bob + QStringLiteral("/link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(base_ + QStringLiteral("/outside/victim")));
    // x/y/z, x/y and then x are removed as each becomes empty, while sub and sub/deeper stay
    // because notes.TXT is still inside.
    EXPECT_FALSE(QFileInfo::exists(bob + QStringLiteral("/x")));
    EXPECT_TRUE(QFileInfo::exists(bob + QStringLiteral("/sub/deeper")));
    EXPECT_TRUE(QFileInfo::exists(bob)); // the cache folder itself stays
    EXPECT_FALSE(QFileInfo::exists(cacheOf(where_.rootHome) + QStringLiteral("/r.bin")));
    // Shown again: only the text file is left.
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.row(0).type, QStringLiteral("TXT"));
}

TEST(CacheLocationsTest, TheHomesRootComesFromTheEnvironmentWhenSet) {
    const QByteArray saved = qgetenv(kEnvUserHomesRoot);
    qputenv(kEnvUserHomesRoot, "/srv/test-homes");
    // With the variable set, it becomes homesRoot and rootHome is empty; the trailing slash of the
    // profile path does not double up in the derived folders.
    const CacheLocations set = DefaultCacheLocations(QStringLiteral("/x/prof/cache/"));
    EXPECT_EQ(set.homesRoot, QStringLiteral("/srv/test-homes"));
    EXPECT_TRUE(set.rootHome.isEmpty());
    EXPECT_EQ(set.cacheFolder, QStringLiteral("/x/prof/cache/Cache/Cache_Data"));
    EXPECT_EQ(set.extractFolder, QStringLiteral("/x/prof/cache/ExtractedFiles"));
    qunsetenv(kEnvUserHomesRoot);
    const CacheLocations unset = DefaultCacheLocations(QStringLiteral("/x/prof/cache"));
    // Without the variable, /home and /root are used.
    EXPECT_EQ(unset.homesRoot, QStringLiteral("/home"));
    EXPECT_EQ(unset.rootHome, QStringLiteral("/root"));
    // The earlier value is put back only if it was non-empty; otherwise the variable stays unset.
    if (!saved.isEmpty()) {
        qputenv(kEnvUserHomesRoot, saved);
    }
}

namespace {

/// The embedded browser's own profile, filled by loading pages from a local server.
class RealProfileCache : public ::testing::Test {
protected:
    void SetUp() override {
        // Other users' caches stay out of reach whatever the machine holds.
        ASSERT_TRUE(homes_.isValid());
        // The homes root points at an empty temporary folder for the whole test and is unset again
        // in TearDown.
        qputenv(kEnvUserHomesRoot, homes_.path().toUtf8());
        Route page;
        // Both routes allow caching for an hour, so the browser writes them into its cache.
        page.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "max-age=3600"}};
        page.body = "<html><body><h1>缓存页</h1><script src='/SetCookie.js'></script>"
                    "</body></html>";
        server_.route("/page.html", page);
        Route script;
        script.headers = {{"Content-Type", "application/javascript"},
                          {"Cache-Control", "max-age=3600"}};
        // The script renames the page, which is how browse knows it was fetched as well.
        script.body = "document.title = 'cached';";
        server_.route("/SetCookie.js", script);
    }
    void TearDown() override { qunsetenv(kEnvUserHomesRoot); }

    void browse() {
        // Waits for the page load to complete, then for the title the script sets, with 30 s for
        // each.
        WebBrowser browser;
        bool done = false;
        QObject::connect(&browser, &WebBrowser::documentCompleted,
                         [&](const QString&, bool) { done = true; });
        browser.navigate(server_.url(QStringLiteral("/page.html")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return browser.title() == QLatin1String("cached"); }, 30000));
    }

    /// Lists the cache until both addresses show with their bodies (the browser writes its
    /// entries in the background).
    void listUntilCached(BrowserCacheViewer* viewer) {
        const QString pageUrl = server_.url(QStringLiteral("/page.html"));
        const QString scriptUrl = server_.url(QStringLiteral("/SetCookie.js"));
        // Lists the cache again on each poll and is ready once both addresses have a readable body
        // path.
        auto ready = [&] {
            viewer->showMyCache();
            const CacheListModel& list = *viewer->cacheList();
            const int p = rowOf(list, pageUrl);
            const int s = rowOf(list, scriptUrl);
            return p >= 0 && s >= 0 && !list.row(p).filePath.isEmpty() &&
                   !list.row(s).filePath.isEmpty();
        };
        ASSERT_TRUE(QTest::qWaitFor(ready, 30000));
    }

    QTemporaryDir homes_;
    TestHttpServer server_;
};

} // namespace

TEST_F(RealProfileCache, ViewerListsCopiesOutAndDeletesWhatTheBrowserCached) {
    ASSERT_NO_FATAL_FAILURE(browse());
    BrowserCacheDialog window;
    // Before anything is listed the count label shows "000".
    EXPECT_EQ(window.windowTitle(), QStringLiteral("IE浏览器Cookie 缓存和历史列表-Quillax"));
    EXPECT_EQ(window.countLabel()->text(), QStringLiteral("000"));
    BrowserCacheViewer* viewer = window.viewer();
    // The window's default locations come from the embedded browser's profile cache path.
    EXPECT_EQ(viewer->locations().cacheFolder,
              BrowserProfile()->cachePath() + QStringLiteral("/Cache/Cache_Data"));
    ASSERT_NO_FATAL_FAILURE(listUntilCached(viewer));
    const CacheListModel& list = *viewer->cacheList();
    const QString pageUrl = server_.url(QStringLiteral("/page.html"));
    const QString scriptUrl = server_.url(QStringLiteral("/SetCookie.js"));
    const int p = rowOf(list, pageUrl);
    EXPECT_EQ(list.row(p).type, QStringLiteral("html"));
    const QByteArray pageBody("<html><body><h1>缓存页</h1><script src='/SetCookie.js'></script>"
                              "</body></html>");
    // The listed size equals the page's bytes, so the stored body is not compressed here.
    EXPECT_EQ(list.row(p).size, pageBody.size());
    // 复制选中... hands the written-out body to the copy dialog, and removes it afterwards.
    window.cacheView()->selectionModel()->select(
        list.index(p, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QStringList handed;
    QByteArray handedHash;
    ASSERT_TRUE(CopyAndTakeWhatIsHanded(window, handed, handedHash));
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(QFileInfo(handed.first()).fileName(), QStringLiteral("page.html"));
    EXPECT_EQ(handedHash, hashOf(pageBody));
    // Once the dialog is closed, the written body has been removed again.
    EXPECT_FALSE(QFileInfo::exists(handed.first()));
    EXPECT_TRUE(window.countLabel()->text().startsWith(QStringLiteral("共有")));

    // Select the page's row in the list and delete it through the button's handler.
    window.cacheView()->selectionModel()->select(
        list.index(p, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // deleteSelected acts on the view's selection; the page row goes and the script row stays.
    window.deleteSelected();
    EXPECT_EQ(rowOf(list, pageUrl), -1);
    ASSERT_GE(rowOf(list, scriptUrl), 0);

    // 全部删除 leaves the entry whose address mentions cookies.
    window.deleteAll();
    EXPECT_EQ(addresses(list), QStringList{scriptUrl});
}

TEST_F(RealProfileCache, ClearBrowserCacheEmptiesTheProfilesCacheAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(browse());
    BrowserCacheViewer viewer(CurrentCacheLocations());
    ASSERT_NO_FATAL_FAILURE(listUntilCached(&viewer));
    const QString cookies = BrowserProfile()->persistentStoragePath() + QStringLiteral("/Cookies");
    const QByteArray cookiesBefore = ReadFile(cookies);
    RecordingMessageBoxes boxes;
    // Called without locations, it clears the current profile's cache.
    EXPECT_TRUE(ClearBrowserCache(true));
    ASSERT_EQ(boxes.shown.size(), 2); // the question, then the completion
    EXPECT_EQ(boxes.shown.last().text, QStringLiteral("IE缓存清空完毕！"));
    EXPECT_EQ(boxes.shown.last().icon, MsgIcon::Information);
    viewer.showMyCache();
    EXPECT_EQ(rowOf(*viewer.cacheList(), server_.url(QStringLiteral("/page.html"))), -1);
    // The cookie store lives apart from the cache and is untouched.
    EXPECT_TRUE(QFileInfo::exists(cookies));
    // The cookie file exists before and after, with the same bytes.
    EXPECT_EQ(ReadFile(cookies), cookiesBefore);
    // Without being asked, nothing is said beyond the question.
    EXPECT_TRUE(ClearBrowserCache(false));
    EXPECT_EQ(boxes.texts().mid(2), QStringList{"确定要清空浏览器缓存吗？"});
}
