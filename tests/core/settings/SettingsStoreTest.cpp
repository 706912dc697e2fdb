/*
 * Tests SettingsStore, the section and key text store behind the program's settings, along with
 * ReadStartupSettings filling AppValues and the window placement helpers. Each write reaches the
 * file at once, so a second store opened on the same path reads it. Typed reads return whether the
 * text converted and leave the caller's variable untouched when it did not. That is how defaults
 * and previous values survive bad or missing text. A placement is given back only for the screen
 * resolution it was saved under.
 */
#include "core/settings/SettingsStore.h"

#include "core/settings/AppValues.h"
#include "core/settings/WindowPlacement.h"

#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillax;
using namespace quillax::settings_keys;

// Each test gets a fresh temporary folder, so the store starts with no file.
class SettingsStoreTest : public ::testing::Test {
protected:
    QString iniPath() const { return tmp.path() + QStringLiteral("/Quillax.ini"); }
    QTemporaryDir tmp;
};

TEST_F(SettingsStoreTest, FirstRunReadsEveryDefault) {
    SettingsStore store(iniPath());
    AppValues values;
    ReadStartupSettings(store, values);
    EXPECT_EQ(values.MaxFileSizeMB, 10.0);
    EXPECT_EQ(values.DownloadMethod, 2);
    EXPECT_EQ(values.ProxyEnabled, 0);
    EXPECT_TRUE(values.ProxyAddress.isEmpty());
    EXPECT_TRUE(values.ProxyPort.isEmpty());
    EXPECT_EQ(values.PromptSavePath, 1);
    EXPECT_TRUE(values.SaveFolder.isEmpty());

    // -1 is a sentinel: with the key absent, readSmallInt must replace it with the default and
    // return true.
    int threads = -1;
    EXPECT_TRUE(store.readSmallInt(kDownload, kThreads, kThreadsDefault, threads));
    EXPECT_EQ(threads, 2);
    EXPECT_EQ(store.read(kDuplicatePolicySection, kDuplicatePolicy, kDuplicatePolicyDefault),
              QStringLiteral("重命名"));
    int delay = -1;
    EXPECT_TRUE(
        store.readSmallInt(kSearchWindowSection, kPageDelayIndex, kPageDelayIndexDefault, delay));
    EXPECT_EQ(delay, 10);
    int copyOption = -1;
    EXPECT_TRUE(store.readSmallInt(kCopyFilesSection, kCopySameNameOption,
                                   kCopySameNameOptionDefault, copyOption));
    EXPECT_EQ(copyOption, 4);
    // No placement has been saved yet, so none is returned.
    EXPECT_FALSE(
        ReadPlacement(store, kDownloadWindowPlacement, ResolutionText(1920, 1080)).has_value());
    EXPECT_EQ(DefaultSaveFolder(), QDir::homePath() + QStringLiteral("/12345/"));
}

TEST_F(SettingsStoreTest, WritesGoToDiskAtOnce) {
    SettingsStore writer(iniPath());
    // The address is stored with its spaces; ReadStartupSettings trims them when filling
    // AppValues, giving "proxy.test".
    writer.write(kSettings, kProxyAddress, QStringLiteral(" proxy.test "));
    writer.writeNumber(kSettings, kMaxFileSize, 12.5);
    writer.writeNumber(kSettings, kDownloadMethod, 1);
    writer.write(kSettings, kProxyPort, QStringLiteral("8080,8081")); // commas survive

    SettingsStore reader(iniPath()); // a second store sees the file, not a cache
    // Read as raw text, the numbers come back exactly as writeNumber put them: "12.5" and "1".
    EXPECT_EQ(reader.read(kSettings, kMaxFileSize, QString()), QStringLiteral("12.5"));
    EXPECT_EQ(reader.read(kSettings, kDownloadMethod, QString()), QStringLiteral("1"));
    AppValues values;
    ReadStartupSettings(reader, values);
    EXPECT_EQ(values.ProxyAddress, QStringLiteral("proxy.test"));
    EXPECT_EQ(values.ProxyPort, QStringLiteral("8080,8081"));
    EXPECT_EQ(values.MaxFileSizeMB, 12.5);
    EXPECT_EQ(values.DownloadMethod, 1);
}

TEST_F(SettingsStoreTest, TextsThatDoNotConvertKeepThePreviousValue) {
    struct Case {
        QString stored;
        bool converts;
        int expected;
    };
    // Texts are trimmed, and halves round to the even neighbour (2.5 gives 2, 3.5 gives 4), while
    // "1e3" converts to 1000. Text, an empty string, the too-large "40000", "nan" and "inf" fail
    // and leave 77, not kThreadsDefault, in the value.
    const Case cases[] = {
        {QStringLiteral("3"), true, 3},       {QStringLiteral(" 4 "), true, 4},
        {QStringLiteral("2.5"), true, 2},     {QStringLiteral("3.5"), true, 4},
        {QStringLiteral("abc"), false, 77},   {QString(), false, 77},
        {QStringLiteral("40000"), false, 77}, {QStringLiteral("1e3"), true, 1000},
        {QStringLiteral("nan"), false, 77},   {QStringLiteral("inf"), false, 77},
    };
    SettingsStore store(iniPath());
    for (const Case& c : cases) {
        store.write(kDownload, kThreads, c.stored);
        // 77 marks the caller's previous value, which a failed read must not change.
        int value = 77;
        EXPECT_EQ(store.readSmallInt(kDownload, kThreads, kThreadsDefault, value), c.converts)
            << c.stored.toStdString();
        EXPECT_EQ(value, c.expected) << c.stored.toStdString();
    }
    store.write(kSettings, kDownloadMethod, QStringLiteral("7")); // outside 1..2
    store.write(kSettings, kMaxFileSize, QStringLiteral("ten"));
    // Invalid stored values keep what AppValues held before the call: 1 and 3, not the defaults 2
    // and 10.
    AppValues values;
    values.DownloadMethod = 1;
    values.MaxFileSizeMB = 3;
    ReadStartupSettings(store, values);
    EXPECT_EQ(values.DownloadMethod, 1);
    EXPECT_EQ(values.MaxFileSizeMB, 3.0);
}

TEST_F(SettingsStoreTest, AGarbageFileReadsAsDefaults) {
    // Binary bytes, broken section headers, an empty key and 4096 bytes of invalid UTF-8 must not
    // break reading; every setting falls back to its default.
    QByteArray garbage = QByteArrayLiteral("\x00\xff\xfe[[[\n=\n[设置\n文件最大值===\x01\x02\n");
    garbage.append(QByteArray(4096, '\xc3'));
    ASSERT_TRUE(test::WriteFile(iniPath(), garbage));
    SettingsStore store(iniPath());
    AppValues values;
    ReadStartupSettings(store, values);
    EXPECT_EQ(values.MaxFileSizeMB, 10.0);
    EXPECT_EQ(values.DownloadMethod, 2);
    EXPECT_EQ(values.PromptSavePath, 1);
    EXPECT_FALSE(
        ReadPlacement(store, kDownloadWindowPlacement, ResolutionText(800, 600)).has_value());
}

TEST_F(SettingsStoreTest, PlacementIsReusedOnTheSameScreenOnlyAndClamped) {
    SettingsStore store(iniPath());
    const QString screen = ResolutionText(1920, 1080);
    // ResolutionText joins width and height with "*".
    EXPECT_EQ(screen, QStringLiteral("1920*1080"));

    // Saved with a negative top and a size below the minimum. Reading clamps top to 0 and raises
    // width and height to kMinWindowWidthTwips and kMinWindowHeightTwips, leaving left at 450.
    WritePlacement(store, kDownloadWindowPlacement, screen, false,
                   Placement{-300, 450, 2000, 1000});
    const auto restored = ReadPlacement(store, kDownloadWindowPlacement, screen);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->top, 0);
    EXPECT_EQ(restored->left, 450);
    EXPECT_EQ(restored->width, kMinWindowWidthTwips);
    EXPECT_EQ(restored->height, kMinWindowHeightTwips);
    // A different resolution makes the saved placement unusable.
    EXPECT_FALSE(
        ReadPlacement(store, kDownloadWindowPlacement, ResolutionText(1280, 1024)).has_value());

    // With the flag true, only the resolution is rewritten, as "0*0", and the other keys keep
    // their values. No real screen matches, so nothing is restored.
    WritePlacement(store, kDownloadWindowPlacement, screen, true, Placement{1, 2, 9000, 9000});
    EXPECT_EQ(store.read(kDownloadWindowPlacement, kResolution, QString()), QStringLiteral("0*0"));
    EXPECT_EQ(store.read(kDownloadWindowPlacement, kTop, QString()),
              QStringLiteral("-300")); // untouched
    EXPECT_FALSE(ReadPlacement(store, kDownloadWindowPlacement, screen).has_value());
}

TEST_F(SettingsStoreTest, NumbersAreWrittenWithoutExponents) {
    struct Case {
        double number;
        const char* text;
    };
    // Expected texts use plain decimal notation at every magnitude: 1e20 is written out in full,
    // 1e-7 as 0.0000001, and negative zero as "0".
    const Case cases[] = {
        {1, "1"},
        {10, "10"},
        {12.5, "12.5"},
        {100000, "100000"},
        {0.0001, "0.0001"},
        {-3, "-3"},
        {1e20, "100000000000000000000"},
        {0.0, "0"},
        {-0.0, "0"},
        {1e-7, "0.0000001"},
    };
    SettingsStore store(iniPath());
    for (const Case& c : cases) {
        EXPECT_EQ(ShortestDecimalText(c.number), QString::fromLatin1(c.text)) << c.text;
        EXPECT_TRUE(store.writeNumber(kDownload, kThreads, c.number));
        // A fresh store reads the file, so this checks the bytes on disk rather than anything held
        // in memory.
        EXPECT_EQ(SettingsStore(iniPath()).read(kDownload, kThreads, QString()),
                  QString::fromLatin1(c.text));
        double back = -1;
        EXPECT_TRUE(store.readReal(kDownload, kThreads, QString(), back));
        // Both zeros are written as "0", so 0.0 is what comes back for either sign.
        EXPECT_EQ(back, c.number == 0 ? 0.0 : c.number);
    }
}

namespace {

/// Makes `folder` read-only for the test while `file` in it stays writable. As root, whom
/// permissions do not stop, file access is done as the user "nobody" for the time being.
class ReadOnlyFolder {
public:
    // Paths are kept as local 8-bit bytes for the POSIX calls. As root, the folder and file are
    // first handed to nobody, then the filesystem uid and gid are switched, so the permission bits
    // apply while the file's owner can still write it.
    ReadOnlyFolder(const QString& folder, const QString& file)
        : folder_(folder.toLocal8Bit()), file_(file.toLocal8Bit()) {
        if (geteuid() == 0) {
            EXPECT_EQ(chown(folder_.constData(), kNobody, kNobody), 0);
            EXPECT_EQ(chown(file_.constData(), kNobody, kNobody), 0);
            setfsgid(kNobody);
            setfsuid(kNobody);
            asNobody_ = true;
        }
        // 0644 lets the owner write the file; 0555 then stops any new entry from being created in
        // the folder.
        EXPECT_EQ(chmod(file_.constData(), 0644), 0);
        EXPECT_EQ(chmod(folder_.constData(), 0555), 0);
    }
    // Permissions are restored while still acting as nobody, who owns both paths after the chown,
    // and only then is root identity taken back, so the temporary folder can be removed.
    ~ReadOnlyFolder() {
        chmod(folder_.constData(), 0755);
        chmod(file_.constData(), 0644);
        if (asNobody_) {
            setfsuid(0);
            setfsgid(0);
        }
    }
    // Takes write access from the file as well, so an in-place write must fail.
    void makeFileReadOnly() { EXPECT_EQ(chmod(file_.constData(), 0444), 0); }

private:
    static constexpr uid_t kNobody = 65534;
    QByteArray folder_;
    QByteArray file_;
    // Set only when the identity was switched, so the destructor leaves the filesystem ids alone
    // otherwise.
    bool asNobody_ = false;
};

} // namespace

TEST_F(SettingsStoreTest, AReadOnlyFolderStillTakesWritesToTheFileAndFailuresAreSeen) {
    SettingsStore store(iniPath());
    // Creates the file while the folder is still writable.
    ASSERT_TRUE(store.write(kSettings, kProxyPort, QStringLiteral("1")));
    {
        ReadOnlyFolder folder(tmp.path(), iniPath());
        // No temporary file can be made beside the store: the file is written in place.
        EXPECT_TRUE(store.write(kSettings, kProxyPort, QStringLiteral("2")));
        // writeNumber goes the same in-place way and must succeed too.
        EXPECT_TRUE(store.writeNumber(kSettings, kMaxFileSize, 100000));
        EXPECT_EQ(SettingsStore(iniPath()).read(kSettings, kProxyPort, QString()),
                  QStringLiteral("2"));

        folder.makeFileReadOnly();
        // The failed write must return false and leave the earlier "=2" line in the file, with no
        // "=3" written.
        EXPECT_FALSE(store.write(kSettings, kProxyPort, QStringLiteral("3")));
        const QByteArray onDisk = test::ReadFile(iniPath());
        EXPECT_TRUE(onDisk.contains("=2\n")) << onDisk.toStdString();
        EXPECT_FALSE(onDisk.contains("=3\n")) << onDisk.toStdString();
    }
    // Read after the folder's permissions are restored, showing that the in-place number write
    // persisted.
    EXPECT_EQ(SettingsStore(iniPath()).read(kSettings, kMaxFileSize, QString()),
              QStringLiteral("100000"));
    // Where the safe way works again, it is used again, and writes succeed.
    EXPECT_TRUE(store.write(kSettings, kProxyPort, QStringLiteral("4")));
    EXPECT_EQ(SettingsStore(iniPath()).read(kSettings, kProxyPort, QString()), QStringLiteral("4"));
}
