// The options dialog and the save-folder chooser, driven through their controls.

#include "ui/shell/OptionsDialog.h"
#include "ui/shell/SaveFolderDialog.h"

#include "TestSupport.h"

#include "core/settings/AppValues.h"
#include "core/settings/SettingsStore.h"
#include "ui/download/DownloadWindow.h"
#include "ui/download/DownloadWindowHost.h"
#include "ui/shell/FolderListCombo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace quillax;
using namespace quillax::test;

class OptionsDialogTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (DownloadWindow* w = LoadedDownloadWindow()) {
            w->close();
        }
    }
    QTemporaryDir tmp;
    // settings is declared after tmp, and members are built in declaration order, so the temporary
    // folder exists when the store's file path is made from it.
    SettingsStore settings{tmp.path() + QStringLiteral("/s.ini")};
    AppValues values;
    // While the fixture lives, RecordingMessageBoxes takes the place of the real boxes: shown
    // collects each message and answer decides what a question returns.
    RecordingMessageBoxes boxes;
};

TEST_F(OptionsDialogTest, WritesEveryFieldAndPushesTheMethodIntoTheDownloadWindow) {
    // The download window is made before any dialog so that confirmChoice has a window to push the
    // download method into; TearDown closes it afterwards.
    DownloadWindow* downloads = EnsureDownloadWindow();
    auto* threads = downloads->findChild<QComboBox*>("threadCountCombo");
    auto* methodLabel = downloads->findChild<QLabel*>("methodLabel");

    // Method 2 belongs to the threaded button and 1 to the single stream button, as the checks at
    // 394 and 409 show.
    values.DownloadMethod = 2;
    values.MaxFileSizeMB = 12.5;
    {
        OptionsDialog dialog(settings, values);
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("threadedButton")->isChecked());
        EXPECT_EQ(dialog.findChild<QLineEdit*>("maxFileSizeEdit")->text(), QStringLiteral("12.5"));
        dialog.findChild<QRadioButton*>("singleStreamButton")->setChecked(true);
        dialog.findChild<QCheckBox*>("useProxyCheck")->setChecked(true);
        // The address is typed with spaces around it; 407 shows it is stored trimmed.
        dialog.findChild<QLineEdit*>("proxyAddressEdit")->setText(QStringLiteral(" 10.0.0.1 "));
        // The letter o among the digits makes the port no number, which brings the one message
        // checked at 404.
        dialog.findChild<QLineEdit*>("proxyPortEdit")->setText(QStringLiteral("8o80"));
        dialog.findChild<QLineEdit*>("maxFileSizeEdit")->setText(QStringLiteral("many"));
        // confirmChoice is called directly rather than through a button; it writes every field,
        // reports the bad port and updates the open download window.
        dialog.confirmChoice();
    }
    // A port that is no number is reported, and still stored as typed.
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("代理服务器网址或者端口格式不对！")});
    EXPECT_EQ(settings.read(QStringLiteral("设置"), QStringLiteral("代理服务器端口"), QString()),
              QStringLiteral("8o80"));
    EXPECT_EQ(settings.read(QStringLiteral("设置"), QStringLiteral("代理服务器网址"), QString()),
              QStringLiteral("10.0.0.1"));
    EXPECT_EQ(settings.read(QStringLiteral("设置"), QStringLiteral("下载方式"), QString()),
              QStringLiteral("1"));
    // A size that is no number keeps the previous one.
    EXPECT_EQ(values.MaxFileSizeMB, 12.5);
    EXPECT_EQ(settings.read(QStringLiteral("设置"), QStringLiteral("文件最大值"), QString()),
              QStringLiteral("12.5"));
    // With single stream chosen, the window's label names method 1 and the thread count combo is
    // disabled.
    EXPECT_EQ(methodLabel->text(), QStringLiteral("下载方式：1"));
    EXPECT_FALSE(threads->isEnabled());
    EXPECT_EQ(downloads->options().method, 1);

    // Index 3 is picked before the switch back, so 427 can show that turning threaded mode on
    // again puts the combo back to "1" instead of keeping the pick.
    threads->setCurrentIndex(3);
    {
        OptionsDialog dialog(settings, values);
        dialog.findChild<QRadioButton*>("threadedButton")->setChecked(true);
        dialog.confirmChoice();
    }
    EXPECT_EQ(methodLabel->text(), QStringLiteral("下载方式：2"));
    EXPECT_TRUE(threads->isEnabled());
    EXPECT_EQ(threads->currentText(), QStringLiteral("1"));
}

// Each typed folder is confirmed in a fresh chooser: an absolute path gains a closing slash, ~
// becomes the home folder and a relative path is placed under home; a folder it may not make, an
// empty entry and a path under a plain file are refused with a reason.
TEST_F(OptionsDialogTest, TheChooserMakesTheFolderAndRemembersIt) {
    const QString home = QDir::homePath();
    // The remembered list starts empty, so the count of 3 at 476 is made only of this test's
    // accepted folders.
    QFile::remove(SaveListPath());
    struct Case {
        QString typed;
        QString stored; ///< empty: refused
    };
    const Case cases[] = {
        {tmp.path() + QStringLiteral("/Papers"), tmp.path() + QStringLiteral("/Papers/")},
        {QStringLiteral("~/Downloads/quillax-a"), home + QStringLiteral("/Downloads/quillax-a/")},
        {QStringLiteral("relative-b"), home + QStringLiteral("/relative-b/")},
        {QStringLiteral("/proc/quillax-cannot"), QString()},
        {QString(), QString()},
        {tmp.path() + QStringLiteral("/a-file/sub"), QString()},
    };
    // A plain file named a-file makes the last case's parent no folder, so the chooser refuses it
    // and names that file.
    ASSERT_TRUE(WriteFile(tmp.path() + QStringLiteral("/a-file"), "in the way"));
    // What the user typed stays, and the message says why.
    const std::map<QString, QString> why = {
        {QStringLiteral("/proc/quillax-cannot"),
         QStringLiteral("文件夹设置错误！\n没有权限在此创建文件夹：/proc")},
        {QString(), QStringLiteral("文件夹设置错误！\n没有填写文件夹")},
        {tmp.path() + QStringLiteral("/a-file/sub"),
         QStringLiteral("文件夹设置错误！\n不是文件夹：") + tmp.path() + QStringLiteral("/a-file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        boxes.shown.clear();
        // Set before each choice, so 470 shows that an accepted folder clears the flag and 465
        // that a refused one leaves it set.
        values.SaveFolderCancelled = true;
        SaveFolderDialog chooser(settings, values);
        chooser.folderBox()->setEditText(c.typed);
        const bool ok = chooser.confirmChoice();
        EXPECT_EQ(ok, !c.stored.isEmpty());
        if (c.stored.isEmpty()) {
            // value(0) gives an empty string when nothing was shown, so a missing message fails
            // the comparison and does not index past the end.
            EXPECT_EQ(boxes.texts().value(0), why.at(c.typed));
            EXPECT_EQ(chooser.folderBox()->currentText(), c.typed);
            EXPECT_TRUE(values.SaveFolderCancelled);
            continue;
        }
        EXPECT_EQ(values.SaveFolder, c.stored);
        EXPECT_TRUE(QFileInfo(c.stored).isDir());
        EXPECT_FALSE(values.SaveFolderCancelled);
        EXPECT_EQ(settings.read(QStringLiteral("设置"), QStringLiteral("下载文件保存路径"), {}),
                  c.stored);
    }
    // The remembered folders come back, and the last stored folder is the box's text.
    SaveFolderDialog again(settings, values);
    // Only the three accepted folders are remembered; the three refused ones add nothing.
    EXPECT_EQ(again.folderBox()->count(), 3);
    EXPECT_EQ(again.folderBox()->currentText(), home + QStringLiteral("/relative-b/"));
    again.cancelChoice();
    EXPECT_TRUE(values.SaveFolderCancelled);
    // The ~ and relative cases made folders under the real home, outside tmp, so they are removed
    // by hand.
    QDir(home + QStringLiteral("/relative-b")).removeRecursively();
    QDir(home + QStringLiteral("/Downloads/quillax-a")).removeRecursively();
}
