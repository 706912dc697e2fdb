/*
 * Tests the saved folder list: reading a file of CRLF or LF lines into folders, writing it back
 * whole, and the combo box helpers that load, save, remember and size it. ReadFolderList drops
 * empty lines and lines naming a folder already read. It considers only the first hundred lines,
 * and gives no value when the path cannot be read as a file. WriteFolderList creates missing
 * parent folders and ends each folder's line with CRLF. RememberFolder appends a new folder and
 * drops the oldest once the list holds kMaxFolderListLines, so everything saved is read back the
 * next time.
 */
#include "ui/shell/FolderListCombo.h"

#include "TestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillax;
using namespace quillax::test;

TEST(FolderList, ReadingSkipsEmptyAndSameFolderLines) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = QDir::homePath();
    // Each case writes its bytes and expects the folders back in file order. When two lines name
    // the same folder the first spelling is kept, as "/data/A/" wins over "/data/A" and "~/papers"
    // over the home path written out in full.
    const struct {
        const char* what;
        QByteArray bytes;
        QStringList expected;
    } cases[] = {
        {"same folder with and without slash, empty line",
         "/data/A/\r\n/data/A\r\n\r\n   \r\n/data/B/\r\n",
         {"/data/A/", "/data/B/"}},
        {"case matters", "/data/A\r\n/data/a\r\n", {"/data/A", "/data/a"}},
        {"home folder written two ways", "~/papers\n" + home.toUtf8() + "/papers/\n", {"~/papers"}},
        {"spaces trimmed, line feeds alone", "  /x/y  \n/x/./y\n/z", {"/x/y", "/z"}},
        {"UTF-8", "/数据/文献\r\n", {"/数据/文献"}},
        {"only an empty line", "\r\n", {}},
    };
    const QString path = dir.filePath(QStringLiteral("SaveList.dat"));
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFile(path, c.bytes));
        const auto folders = ReadFolderList(path);
        // An empty list still has a value, as the case holding just a line break shows; only an
        // unreadable path gives none.
        ASSERT_TRUE(folders.has_value()) << c.what;
        EXPECT_EQ(*folders, c.expected) << c.what;
    }
    // A missing file and a folder path both give no value, which callers can tell apart from an
    // empty list.
    EXPECT_FALSE(ReadFolderList(dir.filePath(QStringLiteral("missing.dat"))).has_value());
    EXPECT_FALSE(ReadFolderList(dir.path()).has_value());
}

TEST(FolderList, OnlyTheFirstHundredLinesCount) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("SaveList.dat"));
    QByteArray bytes;
    for (int i = 1; i <= 150; ++i) {
        bytes += "/f/" + QByteArray::number(i) + "\r\n";
    }
    ASSERT_TRUE(WriteFile(path, bytes));
    QStringList folders = *ReadFolderList(path);
    ASSERT_EQ(folders.size(), 100);
    EXPECT_EQ(folders.last(), QStringLiteral("/f/100"));

    // A folder added as line 101 is written but not offered the next time.
    folders = QStringList();
    for (int i = 1; i <= 150; ++i) {
        folders << QStringLiteral("/f/%1").arg(i);
    }
    folders << QStringLiteral("/new");
    ASSERT_TRUE(WriteFolderList(path, folders));
    EXPECT_FALSE(ReadFolderList(path)->contains(QStringLiteral("/new")));

    // Repeated lines count toward the hundred.
    bytes = QByteArray();
    for (int i = 0; i < 100; ++i) {
        bytes += "/same\r\n";
    }
    ASSERT_TRUE(WriteFile(path, bytes + "/late\r\n"));
    EXPECT_EQ(*ReadFolderList(path), QStringList{"/same"});
}

TEST(FolderList, WritingReplacesTheWholeFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The parent folders "new/folder" do not exist yet, so the write must create them.
    const QString path = dir.filePath(QStringLiteral("new/folder/SaveList.dat"));
    ASSERT_TRUE(WriteFolderList(path, {QStringLiteral("/a"), QStringLiteral("/数据")}));
    EXPECT_EQ(ReadFile(path), QByteArray("/a\r\n/数据\r\n"));
    // An empty list still writes one CRLF, which reads back as an empty list.
    ASSERT_TRUE(WriteFolderList(path, {}));
    EXPECT_EQ(ReadFile(path), QByteArray("\r\n"));
    // "new" is now a folder, so it cannot be written as a file and the call returns false.
    EXPECT_FALSE(WriteFolderList(dir.filePath(QStringLiteral("new")), {QStringLiteral("/a")}));

    // A full disk: the write fails and says so, and the list kept so far stays whole.
    ASSERT_TRUE(WriteFolderList(path, {QStringLiteral("/a"), QStringLiteral("/b")}));
    const QByteArray before = FileSha256(path);
    {
        // While full is in scope, the test helper leaves no room for the written bytes, so the
        // write must fail.
        FileSizeLimit full(0);
        EXPECT_FALSE(WriteFolderList(
            path, {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")}));
    }
    // Equal hashes and a folder holding only SaveList.dat show that the old file was not truncated
    // and that no other file was left beside it.
    EXPECT_EQ(FileSha256(path), before);
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files),
              QStringList{QStringLiteral("SaveList.dat")});

    // SameFolder expands a leading tilde and ignores a trailing slash. It compares
    // case-sensitively and does not treat two empty paths as the same folder.
    EXPECT_TRUE(SameFolder(QStringLiteral("~/x/"), QDir::homePath() + QStringLiteral("/x")));
    EXPECT_FALSE(SameFolder(QStringLiteral("/x"), QStringLiteral("/X")));
    EXPECT_FALSE(SameFolder(QString(), QString()));
}

TEST(FolderList, ComboBoxLoadsSavesAndWidensItsList) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("SaveList.dat"));
    QComboBox combo;
    combo.setEditable(true);
    combo.addItem(QStringLiteral("/kept"));
    combo.setEditText(QStringLiteral("/typed"));
    LoadFolderList(&combo, path); // no file: unchanged
    EXPECT_EQ(combo.count(), 1);

    const QString longest = QStringLiteral("/a/rather/long/folder/name/that/needs/room");
    // Of the four lines, "/a/" is the same folder as "/a" and is dropped, while "/A" differs in
    // case and stays. The load replaces "/kept", leaving three items.
    ASSERT_TRUE(WriteFile(path, "/a\r\n" + longest.toUtf8() + "\r\n/A\r\n/a/\r\n"));
    LoadFolderList(&combo, path);
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(1), longest);
    // Loading leaves the edit text as typed.
    EXPECT_EQ(combo.currentText(), QStringLiteral("/typed"));

    combo.resize(80, combo.height());
    // Only the drop-down view is widened: the box keeps its 80 pixels. The view gets at least the
    // longest item's text width plus 7, capped by the room from the box's left edge to the
    // screen's right edge.
    FitComboDropWidth(&combo);
    EXPECT_EQ(combo.width(), 80);
    EXPECT_GE(combo.view()->minimumWidth(),
              std::min(QFontMetrics(combo.font()).horizontalAdvance(longest) + 7,
                       combo.screen()->availableGeometry().width() -
                           combo.mapToGlobal(QPoint(0, 0)).x()));

    combo.addItem(QStringLiteral("/b"));
    // Saving writes the items in order with CRLF endings; the edit text "/typed" is not an item
    // and is not saved.
    ASSERT_TRUE(SaveFolderList(&combo, path));
    EXPECT_EQ(ReadFile(path), "/a\r\n" + longest.toUtf8() + "\r\n/A\r\n/b\r\n");
}

// Folders are appended in the order they are first used, as the file has always kept them; a
// folder used again keeps its place. Past a hundred the oldest line goes, so a new folder is
// still offered the next time (the file's first hundred lines are all that is read). Through the
// boxes, the file and both dialogs' way of adding.
TEST(FolderList, NewFoldersAreAppendedAndTheOldestGoesPastAHundred) {
    const QStringList three = {QStringLiteral("/data/a"), QStringLiteral("/data/b"),
                               QStringLiteral("/data/c")};
    struct Case {
        const char* why;
        QStringList before;
        QString folder;
        QStringList after;
    };
    // Cases follow the SameFolder rules. A trailing slash or a "." segment matches an existing
    // entry, which keeps its position, and blank text adds nothing.
    const Case cases[] = {
        {"a new folder goes last", three, QStringLiteral("/data/d"),
         three + QStringList{QStringLiteral("/data/d")}},
        {"a folder already there keeps its place", three, QStringLiteral("/data/a/"), three},
        {"the same folder written another way", three, QStringLiteral("/data/./b"), three},
        {"nothing typed", three, QStringLiteral("  "), three},
        {"the first folder", {}, QStringLiteral("/data/a"), {QStringLiteral("/data/a")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(RememberFolder(c.before, c.folder), c.after);
    }

    QStringList hundred;
    // The list starts at kMaxFolderListLines, so adding one drops the first entry, keeping the
    // size at the limit with the new folder last.
    for (int i = 0; i < kMaxFolderListLines; ++i) {
        hundred << QStringLiteral("/data/f%1").arg(i);
    }
    QStringList after = RememberFolder(hundred, QStringLiteral("/data/new"));
    ASSERT_EQ(after.size(), kMaxFolderListLines);
    EXPECT_EQ(after.first(), QStringLiteral("/data/f1")); // the oldest one went
    EXPECT_EQ(after.last(), QStringLiteral("/data/new"));
    // Remembering a folder already present returns the list unchanged, so no entry is dropped.
    EXPECT_EQ(RememberFolder(after, QStringLiteral("/data/f50")), after); // no line lost for it

    // A file of 150 lines (an older one kept them all): its first hundred count, the new folder
    // is line 100 and is read back the next time.
    QTemporaryDir tmp;
    const QString file = tmp.path() + QStringLiteral("/SaveList.dat");
    QStringList many;
    for (int i = 0; i < 150; ++i) {
        many << QStringLiteral("/data/g%1").arg(i);
    }
    ASSERT_TRUE(WriteFolderList(file, many));
    QComboBox box;
    box.setEditable(true);
    LoadFolderList(&box, file);
    // Loading takes only the first kMaxFolderListLines lines, g0 to g99.
    ASSERT_EQ(box.count(), kMaxFolderListLines);
    box.setEditText(QStringLiteral("typed"));
    // The combo overload changes the items but leaves the typed edit text as it was.
    RememberFolder(&box, QStringLiteral("/data/new"));
    EXPECT_EQ(box.currentText(), QStringLiteral("typed"));
    ASSERT_TRUE(SaveFolderList(&box, file));
    const QStringList read = *ReadFolderList(file);
    ASSERT_EQ(read.size(), kMaxFolderListLines);
    EXPECT_EQ(read.first(), QStringLiteral("/data/g1"));
    EXPECT_EQ(read.last(), QStringLiteral("/data/new"));
}
