/*
 * Tests the window helpers in the quillax shell. Whether a window counts as open depends only on
 * MarkWindowOpen and MarkWindowClosed calls on that object, not on its name or visibility, and a
 * new object built in a destroyed one's storage starts not open. Other tests cover list column
 * widths and striping, the Chinese translation of Qt's own buttons, and the folder that open and
 * save dialogs start in.
 */
#include "ui/shell/WindowHelpers.h"

#include "platform/UserDialogs.h"

#include "TestSupport.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWidget>
#include <gtest/gtest.h>

using namespace quillax;

TEST(IsWindowOpen, CountsFromMarkToCloseShownOrHiddenWhateverTheWindowIsNamed) {
    EXPECT_FALSE(IsWindowOpen(nullptr));
    QWidget window;
    window.setObjectName(QStringLiteral("downloadWindow"));
    EXPECT_FALSE(IsWindowOpen(&window)) << "a name alone does not make a window open";
    MarkWindowOpen(&window);
    // Marking twice is not counted: the single MarkWindowClosed below is enough to close it.
    MarkWindowOpen(&window);
    EXPECT_TRUE(IsWindowOpen(&window));
    window.hide();
    EXPECT_TRUE(IsWindowOpen(&window));
    window.setObjectName(QString());
    EXPECT_TRUE(IsWindowOpen(&window)) << "renaming a window does not close it";
    QWidget other;
    EXPECT_FALSE(IsWindowOpen(&other));

    MarkWindowClosed(&window); // its close accepted; the object lives on a moment
    // Closing a window that was never marked open is allowed and leaves it not open.
    MarkWindowClosed(&other);
    EXPECT_FALSE(IsWindowOpen(&window));
    EXPECT_FALSE(IsWindowOpen(&other));
    MarkWindowOpen(&window);
    EXPECT_TRUE(IsWindowOpen(&window));
}

TEST(IsWindowOpen, AWindowBuiltWhereAnOpenOneWasDestroyedStartsUnknown) {
    // The same address for a new window, as the allocator may well give it.
    alignas(QWidget) unsigned char room[sizeof(QWidget)];
    auto* first = new (room) QWidget;
    MarkWindowOpen(first);
    EXPECT_TRUE(IsWindowOpen(first));
    first->~QWidget();
    // The first object was destroyed while still marked open, yet an object built in the same
    // storage reads as not open.
    auto* second = new (room) QWidget;
    EXPECT_FALSE(IsWindowOpen(second));
    MarkWindowOpen(second);
    MarkWindowClosed(second);
    second->~QWidget();
    auto* third = new (room) QWidget;
    MarkWindowOpen(third);
    EXPECT_TRUE(IsWindowOpen(third));
    third->~QWidget();
}

TEST(SetListColumnWidth, SetsOnlyExistingColumnsAndFitsToHeaderOrContents) {
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("a very long header caption here"),
                                     QStringLiteral("b"), QStringLiteral("c")});
    model.setItem(0, 0, new QStandardItem(QStringLiteral("x")));
    model.setItem(0, 1, new QStandardItem(QString(60, QLatin1Char('w'))));
    QTreeView view;
    view.setModel(&model);
    view.header()->setStretchLastSection(false);
    for (int c = 0; c < 3; ++c) {
        view.setColumnWidth(c, 33);
    }

    // Column numbers count from 1, so 0 and 4 fall outside the three columns and change nothing.
    // Number 3 below sets index 2.
    SetListColumnWidth(&view, 0, 80);
    SetListColumnWidth(&view, 4, 80);
    EXPECT_EQ(view.columnWidth(0), 33);
    EXPECT_EQ(view.columnWidth(2), 33);

    SetListColumnWidth(&view, 3, 90);
    EXPECT_EQ(view.columnWidth(2), 90);

    // Each column is set at least as wide as the larger of its header's size hint and its
    // contents' size hint.
    SetAllListColumnWidths(&view, kFitContentsAndHeader);
    // Column 1 is as wide as its header, column 2 as its contents: both exceed the other part.
    const QAbstractItemView& asView = view;
    EXPECT_GE(view.columnWidth(0), view.header()->sectionSizeHint(0));
    EXPECT_GT(view.columnWidth(0), asView.sizeHintForColumn(0));
    EXPECT_GE(view.columnWidth(1), asView.sizeHintForColumn(1));
    EXPECT_GT(view.columnWidth(1), view.header()->sectionSizeHint(1));
}

TEST(PaintListStripes, RowsAlternateLightGreenThenWhite) {
    QTreeView view;
    PaintListStripes(&view);
    EXPECT_TRUE(view.alternatingRowColors());
    // Base is the light green and AlternateBase the white, so the first row is green.
    EXPECT_EQ(view.palette().color(QPalette::Base), QColor(231, 248, 237));
    EXPECT_EQ(view.palette().color(QPalette::AlternateBase), QColor(Qt::white));
}

// Qt's own buttons speak the program's language, and the open and save dialogs start in the
// download folder, never in the folder the program was started from.
TEST(ChineseDesktop, QtButtonsAreChineseAndDialogsStartInTheDownloadFolder) {
    ASSERT_TRUE(InstallChineseTranslations());
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    // Only the absence of the English word is checked for Save, not a particular translation.
    EXPECT_FALSE(box.button(QDialogButtonBox::Save)->text().contains(QLatin1String("Save")));

    QTemporaryDir downloads;
    QString folder = downloads.path();
    // The callback is called on each DialogStartFolder call, so later changes to `folder` are
    // seen.
    SetDialogStartFolder([&folder] { return folder; });
    EXPECT_EQ(DialogStartFolder(), downloads.path());
    folder = downloads.path() + QStringLiteral("/not-made-yet");
    // A folder that does not exist falls back to the home folder, as does an empty callback.
    EXPECT_EQ(DialogStartFolder(), QDir::homePath());
    SetDialogStartFolder({});
    EXPECT_EQ(DialogStartFolder(), QDir::homePath());
}
