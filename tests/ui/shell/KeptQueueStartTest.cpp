// The start of a run's kept queue through the program's own pieces: what the user is told about
// the file, and the kept analysis records coming back in the first search window, whichever
// window opens it.

#include "core/download/DownloadSession.h"
#include "core/store/ListStore.h"
#include "core/store/QueueKeeper.h"
#include "ui/download/DownloadWindow.h"
#include "ui/download/DownloadWindowHost.h"
#include "ui/search/SearchWindow.h"
#include "ui/shell/QueueKeeping.h"
#include "ui/shell/WindowLinks.h"

#include "TestHttpServer.h"
#include "TestSupport.h"

#include "core/settings/AppValues.h"
#include "platform/QtMessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace quillax;
using namespace quillax::test;

namespace {

AnalysisRecord record(int n) {
    return {QStringLiteral("标题 %1").arg(n),
            QStringLiteral("http://a/r%1").arg(n),
            QStringLiteral("pdf"),
            RecordStatus::NotAnalysed,
            QStringLiteral("/f/"),
            QStringLiteral("http://a/page"),
            {}};
}

void keep(const QString& path, int downloads, int records) {
    ListStore store;
    ASSERT_NE(store.open(path).status, StoreOpen::Failed);
    QList<QPair<int, DownloadItem>> items;
    for (int i = 0; i < downloads; ++i) {
        DownloadItem item;
        item.key = QStringLiteral("http://a/%1.pdf").arg(i);
        item.name = QStringLiteral("N%1").arg(i);
        item.type = QStringLiteral("pdf");
        items.append({i, item});
    }
    QList<QPair<int, AnalysisRecord>> kept;
    for (int i = 0; i < records; ++i) {
        kept.append({i, record(i)});
    }
    ASSERT_TRUE(store.writeDownloads(items, true, downloads));
    ASSERT_TRUE(store.writeRecords(kept, true, records));
}

QByteArray sha(const QString& path) {
    return QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha256);
}

// Whatever became of the kept file, the user is told, with where the file is; a file that
// cannot be read for now stays for the next run, and nothing is written to it in this one.
TEST(KeptQueueStart, TheUserIsToldWhatBecameOfTheKeptFile) {
    QTemporaryDir tmp;
    RecordingMessageBoxes boxes;
    {
        SCOPED_TRACE("damaged");
        const QString path = tmp.path() + QStringLiteral("/damaged/queue.sqlite");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(WriteFile(path, QByteArray(5000, '\x7f')));
        ListStore store;
        const KeptQueue kept = OpenKeptQueue(store, path);
        EXPECT_TRUE(kept.downloads.isEmpty());
        ASSERT_EQ(boxes.shown.size(), 1);
        const QStringList aside =
            QDir(QFileInfo(path).path()).entryList({QStringLiteral("queue.sqlite.damaged-*")});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(boxes.shown[0].text.contains(aside[0])) << boxes.shown[0].text.toStdString();
        EXPECT_TRUE(store.isOpen());
    }
    boxes.shown.clear();
    {
        SCOPED_TRACE("read-only for now");
        const QString path = tmp.path() + QStringLiteral("/blocked/queue.sqlite");
        keep(path, 3, 2);
        const QByteArray before = sha(path);
        {
            AsUnprivileged user({tmp.path(), QFileInfo(path).path(), path});
            QFile::setPermissions(path, QFile::ReadOwner);
            ListStore store;
            const KeptQueue kept = OpenKeptQueue(store, path);
            EXPECT_TRUE(kept.downloads.isEmpty());
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_TRUE(
                boxes.shown[0].text.startsWith(QStringLiteral("保存的下载列表暂时无法读取：")))
                << boxes.shown[0].text.toStdString();
            EXPECT_TRUE(boxes.shown[0].text.contains(path)) << boxes.shown[0].text.toStdString();
            // The run goes on without keeping its lists.
            DownloadListModel list;
            QueueKeeper keeper(store, 0);
            keeper.attachDownloads(&list);
            list.addItem(QStringLiteral("http://a/x"), QStringLiteral("X"), QStringLiteral("pdf"),
                         QStringLiteral("/f/"), QString());
            keeper.flushAndWait();
        }
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_EQ(sha(path), before);
        EXPECT_EQ(QDir(QFileInfo(path).path()).entryList({QStringLiteral("queue.sqlite.*")}),
                  QStringList());
        boxes.shown.clear();
        ListStore store;
        const KeptQueue kept = OpenKeptQueue(store, path);
        EXPECT_EQ(kept.downloads.size(), 3);
        EXPECT_EQ(kept.records.size(), 2);
        EXPECT_TRUE(boxes.shown.isEmpty());
    }
}

// Without Qt's SQLite driver the user is told at the start, with the package that brings it,
// that the lists will not be kept; the kept file stays as it was for a run that has the driver.
TEST(KeptQueueStart, WithoutTheSqliteDriverTheUserIsToldAndTheKeptFileStays) {
    // The real check names the driver this machine has.
    ASSERT_TRUE(SqliteDriverAvailable());
    QTemporaryDir tmp;
    RecordingMessageBoxes boxes;
    const QString path = tmp.path() + QStringLiteral("/queue.sqlite");
    keep(path, 3, 2);
    const QByteArray before = sha(path);
    {
        ListStore store;
        const KeptQueue kept = OpenKeptQueue(store, path, false);
        EXPECT_TRUE(kept.downloads.isEmpty());
        EXPECT_TRUE(kept.records.isEmpty());
        EXPECT_FALSE(store.isOpen());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(
            boxes.shown[0].text,
            QStringLiteral("缺少SQLite数据库驱动（libqt6sql6-sqlite），下载列表将不会保存。"));
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Warning);
        // The run goes on without keeping, and without a second message.
        DownloadListModel list;
        QueueKeeper keeper(store, 0);
        QSignalSpy failed(&keeper, &QueueKeeper::keepingFailed);
        keeper.attachDownloads(&list);
        list.addItem(QStringLiteral("http://a/x"), QStringLiteral("X"), QStringLiteral("pdf"),
                     QStringLiteral("/f/"), QString());
        keeper.flushAndWait();
        EXPECT_EQ(failed.count(), 0);
        EXPECT_EQ(boxes.shown.size(), 1);
    }
    EXPECT_EQ(sha(path), before);
    // With the driver the same file comes back whole.
    boxes.shown.clear();
    ListStore store;
    const KeptQueue kept = OpenKeptQueue(store, path, true);
    EXPECT_EQ(kept.downloads.size(), 3);
    EXPECT_EQ(kept.records.size(), 2);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

// The start question offers the kept lists back with 是 as its default button: Enter keeps them,
// as does a program part without a user interface. Other questions keep 否 as their default.
TEST(KeptQueueStart, EnterOnTheRestoreQuestionKeepsTheLists) {
    {
        RecordingMessageBoxes boxes;
        boxes.answer = MsgResult::No;
        EXPECT_FALSE(AskToRestoreKeptQueue(3));
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("上次有3项没有完成，要恢复吗？"));
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Question);
        EXPECT_EQ(boxes.shown[0].buttons, MsgButtons::YesNoDefaultYes);
        boxes.answer = MsgResult::Yes;
        EXPECT_TRUE(AskToRestoreKeptQueue(3));
    }
    EXPECT_TRUE(AskToRestoreKeptQueue(3)); // no boxes installed: the default answer
    EXPECT_EQ(ShowMessage(QStringLiteral("?"), MsgIcon::Question, MsgButtons::YesNo),
              MsgResult::No);

    // The real box, answered with Enter.
    QtMessageBoxes real;
    MessageBoxes* previous = SetMessageBoxes(&real);
    for (const auto& [buttons, answer] : {std::pair{MsgButtons::YesNoDefaultYes, MsgResult::Yes},
                                          std::pair{MsgButtons::YesNo, MsgResult::No}}) {
        QString defaultText;
        QTimer::singleShot(50, [&defaultText] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            ASSERT_NE(box->defaultButton(), nullptr);
            defaultText = box->defaultButton()->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        EXPECT_EQ(ShowMessage(QStringLiteral("上次有3项没有完成，要恢复吗？"), MsgIcon::Question,
                              buttons),
                  answer);
        EXPECT_FALSE(defaultText.isEmpty());
    }
    SetMessageBoxes(previous);
}

// Escape, or closing the box's window, answers no question: the restore question keeps the lists
// then, as only a clicked 否 may throw them away. Other questions dismissed so still answer 否.
TEST(KeptQueueStart, DismissingTheRestoreQuestionKeepsTheLists) {
    QtMessageBoxes real;
    MessageBoxes* previous = SetMessageBoxes(&real);
    struct Case {
        const char* how;
        MsgButtons buttons;
        bool byEscape;
        MsgResult answer;
    };
    for (const Case& c :
         {Case{"Escape", MsgButtons::YesNoDefaultYes, true, MsgResult::Yes},
          Case{"window closed", MsgButtons::YesNoDefaultYes, false, MsgResult::Yes},
          Case{"Escape, other question", MsgButtons::YesNo, true, MsgResult::No},
          Case{"closed, other question", MsgButtons::YesNo, false, MsgResult::No}}) {
        SCOPED_TRACE(c.how);
        bool dismissed = false;
        QTimer::singleShot(50, [&c, &dismissed] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            dismissed = true;
            if (c.byEscape) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                box->close();
            }
        });
        EXPECT_EQ(ShowMessage(QStringLiteral("上次有3项没有完成，要恢复吗？"), MsgIcon::Question,
                              c.buttons),
                  c.answer);
        EXPECT_TRUE(dismissed);
    }
    SetMessageBoxes(previous);
}

// The kept download items come back into the program's session before any window is made; the
// download window then made shows them, and what changes in it is kept in the same file.
TEST(KeptQueueStart, KeptDownloadsComeBackWithoutAWindowAndTheWindowShowsThem) {
    RecordingMessageBoxes boxes;
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/queue.sqlite");
    keep(path, 3, 0);
    ListStore store;
    const KeptQueue kept = OpenKeptQueue(store, path);
    ASSERT_EQ(kept.downloads.size(), 3);
    QueueKeeper keeper(store, 60'000);
    SetActiveQueueKeeper(&keeper);
    {
        DownloadSession session;
        KeepSessionWith(session, &keeper);
        ASSERT_EQ(RestoreKeptDownloads(session, kept.downloads), 3);
        EXPECT_EQ(LoadedDownloadWindow(), nullptr);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            EXPECT_EQ(qobject_cast<DownloadWindow*>(widget), nullptr);
        }

        SetProgramDownloadSession(&session);
        QPointer<DownloadWindow> downloads = EnsureDownloadWindow();
        downloads->show();
        EXPECT_EQ(&downloads->list(), &session.list());
        EXPECT_EQ(downloads->listView()->model()->rowCount(), 3);
        EXPECT_EQ(downloads->list().item(2).name, QStringLiteral("N2"));
        session.list().addItem(QStringLiteral("http://a/new.pdf"), QStringLiteral("新的"),
                               QStringLiteral("pdf"), QStringLiteral("/f/"), QString());
        boxes.answer = MsgResult::Yes; // unfinished rows: the close question
        downloads->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return downloads.isNull(); }, 5000));
        EXPECT_EQ(session.list().count(), 4);
        SetProgramDownloadSession(nullptr);
    }
    keeper.flushAndWait();
    const QList<DownloadItem> stored = store.load().downloads;
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[3].name, QStringLiteral("新的"));
    SetActiveQueueKeeper(nullptr);
}

// After a restart the download window is the one shown; the user opens the search window from
// its menu, and the kept records are there, so that the first new record joins them.
TEST(KeptQueueStart, KeptRecordsComeBackWhenTheDownloadWindowOpensTheSearchWindow) {
    RecordingMessageBoxes boxes;
    TestHttpServer site;
    site.route("/", Serve("<html><body>检索</body></html>", "text/html; charset=utf-8"));
    qputenv("QUILLAX_SEARCH_HOME", site.url(QStringLiteral("/")).toUtf8());
    QTemporaryDir tmp;
    const AppValues saved = Values();
    Values().SaveFolder = tmp.path() + QLatin1Char('/');
    const QString path = tmp.path() + QStringLiteral("/queue.sqlite");
    keep(path, 0, 2);

    ListStore store;
    const KeptQueue kept = OpenKeptQueue(store, path);
    ASSERT_EQ(kept.records.size(), 2);
    QueueKeeper keeper(store, 60'000);
    SetActiveQueueKeeper(&keeper);
    SetRecordsToRestore(kept.records);
    Links().openSearchWindow = [] { OpenSearchWindow(); };

    DownloadWindow* downloads = EnsureDownloadWindow();
    downloads->show();
    QAction* open = nullptr;
    for (QAction* action : downloads->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("资料检索分析窗口")) {
            open = action;
        }
    }
    ASSERT_NE(open, nullptr);
    open->trigger();
    SearchWindow* search = LoadedSearchWindow();
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->list().count(), 2);
    search->list().addRecord(QStringLiteral("新的"), QStringLiteral("http://a/new"),
                             QStringLiteral("http://a/page"), QStringLiteral("pdf"),
                             QStringLiteral("/f/"));
    keeper.flushAndWait();
    const QList<AnalysisRecord> records = store.load().records;
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].title, kept.records[0].title);
    EXPECT_EQ(records[1].title, kept.records[1].title);
    EXPECT_EQ(records[2].title, QStringLiteral("新的"));

    boxes.answer = MsgResult::Yes;
    search->close();
    downloads->close();
    QTest::qWait(20);
    Links().openSearchWindow = nullptr;
    SetActiveQueueKeeper(nullptr);
    Values() = saved;
    qunsetenv("QUILLAX_SEARCH_HOME");
}

} // namespace
