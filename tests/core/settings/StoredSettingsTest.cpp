// A settings file written by an earlier build of the program reads the same in this one, and
// storing the same choices again leaves its bytes as they were.

#include "core/settings/SettingsStore.h"

#include "core/settings/AppValues.h"
#include "core/settings/WindowPlacement.h"
#include "ui/download/LoginPanel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillax;
using namespace quillax::settings_keys;

namespace {

// Every section and key the program writes, as it writes them (sections and keys in the store's
// order), the sections that carry a form name ("fWebSearch", "fFileDownload", "Form_Copy_Move")
// among them.
const char kWrittenIni[] = R"([Form_Copy_Move]
OpIndex=3
%U76EE%U7684%U6587%U4EF6%U5939=/home/u/副本/

[fFileDownload]
%U4E0A=450
%U5206%U8FA8%U7387=1920*1080
%U5BBD=15000
%U5DE6=300
%U9AD8=9000

[fWebSearch]
combo2=5

[%U4E0B%U8F7D]
%U4E0B%U8F7D%U95F4%U9694=2
%U51FA%U9519%U505C%U6B62%U4E0B%U8F7D=0
%U58F0%U97F3%U63D0%U793A=1
%U7EBF%U7A0B=3
%U81EA%U52A8%U542F%U52A8%U4E0B%U8F7D=1
%U81EA%U52A8%U5B9A%U4F4D%U5230%U4E0B%U8F7D%U9879=1
%U81EA%U52A8%U767B%U5F55=0
%U81EA%U52A8%U91CD%U65B0%U4E0B%U8F7D=1
%U81EA%U52A8%U91CD%U65B0%U4E0B%U8F7D%U9879=1

[%U4E13%U5229%U4E0B%U8F7D]
%U91CD%U590D%U6587%U4EF6%U540D%U8BBE%U7F6E=覆盖

[%U767B%U5F55]
%U5F85%U5220%U9664%U7684%U5BC6%U7801=https://old.example.edu:443 https://lib.example.edu:443
%U7F51%U5740=https://lib.example.edu/login
%U8BB0%U4F4F%U5BC6%U7801=1
%U8D26%U53F7=reader

[%U8BBE%U7F6E]
%U4E0B%U8F7D%U6587%U4EF6%U4FDD%U5B58%U8DEF%U5F84=/home/u/论文/
%U4E0B%U8F7D%U65B9%U5F0F=2
%U4EE3%U7406%U670D%U52A1%U5668%U6709%U6548=1
%U4EE3%U7406%U670D%U52A1%U5668%U7AEF%U53E3=8080
%U4EE3%U7406%U670D%U52A1%U5668%U7F51%U5740=10.0.0.1
%U63D0%U53D6%U7F51%U9875%U4FE1%U606F%U65F6%U63D0%U793A%U4E0B%U8F7D%U4FDD%U5B58%U8DEF%U5F84=0
%U6587%U4EF6%U6700%U5927%U503C=12.5
)";

// A hex digest, so a mismatch prints readable text in the failure message.
std::string Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// Gives an empty array when the file cannot be opened, which then shows up as a hash mismatch.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(StoredSettings, TodaysFileReadsTheSameAndIsNotRewrittenWhenNothingChanged) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/Quillax.ini");
    {
        // Written with QFile rather than through the store, so the store's first contact with the
        // file is reading it; the scope closes the file before it is read.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kWrittenIni);
    }
    // Kept to compare with the bytes after everything is written back.
    const QByteArray written = ReadAll(path);
    SettingsStore store(path);

    AppValues values;
    // The startup values come from the file, not the defaults: proxy enabled, prompt off and size
    // 12.5.
    ReadStartupSettings(store, values);
    EXPECT_EQ(values.MaxFileSizeMB, 12.5);
    EXPECT_EQ(values.DownloadMethod, 2);
    EXPECT_EQ(values.ProxyEnabled, 1);
    EXPECT_EQ(values.ProxyAddress, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(values.ProxyPort, QStringLiteral("8080"));
    EXPECT_EQ(values.PromptSavePath, 0);

    // Each stored text under the name the program asks for it by, then written back as it is.
    struct Entry {
        QString section;
        QString key;
        QString text;
    };
    // One entry per line of the file, 29 in all, each giving the section and key constants the
    // program uses and the text expected there. The same list drives the read check and the
    // write-back.
    const QList<Entry> entries = {
        {kSettings, kSaveFolder, QStringLiteral("/home/u/论文/")},
        {kSettings, kDownloadMethod, QStringLiteral("2")},
        {kSettings, kProxyEnabled, QStringLiteral("1")},
        {kSettings, kProxyPort, QStringLiteral("8080")},
        {kSettings, kProxyAddress, QStringLiteral("10.0.0.1")},
        {kSettings, kMaxFileSize, QStringLiteral("12.5")},
        {kSettings, kPromptSavePath, QStringLiteral("0")},
        {kDownload, kThreads, QStringLiteral("3")},
        {kDownload, kInterval, QStringLiteral("2")},
        {kDownload, kAutoRedownload, QStringLiteral("1")},
        {kDownload, kAutoRedownloadKind, QStringLiteral("1")},
        {kDownload, kAutoStart, QStringLiteral("1")},
        {kDownload, kStopAtFailures, QStringLiteral("0")},
        {kDownload, kSounds, QStringLiteral("1")},
        {kDownload, kAutoLocate, QStringLiteral("1")},
        {kDownload, kAutoLogin, QStringLiteral("0")},
        {kDuplicatePolicySection, kDuplicatePolicy, QStringLiteral("覆盖")},
        {kSearchWindowSection, kPageDelayIndex, QStringLiteral("5")},
        {kCopyFilesSection, kCopyDestination, QStringLiteral("/home/u/副本/")},
        {kCopyFilesSection, kCopySameNameOption, QStringLiteral("3")},
        {kDownloadWindowPlacement, kResolution, QStringLiteral("1920*1080")},
        {kDownloadWindowPlacement, kTop, QStringLiteral("450")},
        {kDownloadWindowPlacement, kLeft, QStringLiteral("300")},
        {kDownloadWindowPlacement, kWidth, QStringLiteral("15000")},
        {kDownloadWindowPlacement, kHeight, QStringLiteral("9000")},
        {login_keys::kSection, login_keys::kAddress,
         QStringLiteral("https://lib.example.edu/login")},
        {login_keys::kSection, login_keys::kAccount, QStringLiteral("reader")},
        {login_keys::kSection, login_keys::kRememberPassword, QStringLiteral("1")},
        {login_keys::kSection, login_keys::kSecretsToRemove,
         QStringLiteral("https://old.example.edu:443 https://lib.example.edu:443")},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(store.read(e.section, e.key, QStringLiteral("<none>")), e.text)
            << e.section.toStdString() << '/' << e.key.toStdString();
    }
    // The placement saved for 1920*1080 comes back unchanged.
    const auto placement =
        ReadPlacement(store, kDownloadWindowPlacement, ResolutionText(1920, 1080));
    ASSERT_TRUE(placement.has_value());
    EXPECT_EQ(placement->top, 450);
    EXPECT_EQ(placement->left, 300);
    EXPECT_EQ(placement->width, 15000);
    EXPECT_EQ(placement->height, 9000);
    int delay = 0;
    EXPECT_TRUE(
        store.readSmallInt(kSearchWindowSection, kPageDelayIndex, kPageDelayIndexDefault, delay));
    EXPECT_EQ(delay, 5);

    // Writing the same texts back in list order, which differs from the file's order, must leave
    // the file's bytes unchanged.
    for (const Entry& e : entries) {
        ASSERT_TRUE(store.write(e.section, e.key, e.text));
    }
    // Placement fields are top, left, width, height, matching the stored 450, 300, 15000 and 9000.
    WritePlacement(store, kDownloadWindowPlacement, ResolutionText(1920, 1080), false,
                   Placement{450, 300, 15000, 9000});
    const QByteArray rewritten = ReadAll(path);
    // Equal digests mean the bytes are identical; on failure the rewritten text is printed.
    EXPECT_EQ(Sha256(rewritten), Sha256(written)) << rewritten.toStdString();
}
