#include "ui/download/DownloadWindow.h"

#include "core/settings/AppValues.h"
#include "core/settings/SettingsStore.h"
#include "ui/shell/WindowHelpers.h"

#include "core/download/DownloadScheduler.h"
#include "core/download/DownloadSession.h"
#include "core/download/ListOperations.h"
#include "core/files/FileNaming.h"
#include "core/store/ListStore.h"
#include "core/store/QueueKeeper.h"
#include "platform/UserDialogs.h"
#include "platform/WebBrowser.h"
#include "ui/download/DownloadWindowHost.h"
#include "ui/download/LoginPanel.h"
#include "ui/download/PdfPreview.h"
#include "ui/shell/QueueKeeping.h"
#include "ui/shell/WindowLinks.h"

#include "DemoSite.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace quillax;
using namespace quillax::settings_keys;

class DownloadWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<DownloadWindow> open() {
        return std::make_unique<DownloadWindow>(*store, values);
    }
    template <typename T> static T* child(QWidget* w, const char* name) {
        return w->findChild<T*>(QString::fromLatin1(name));
    }

    QTemporaryDir tmp;
    std::unique_ptr<SettingsStore> store =
        std::make_unique<SettingsStore>(tmp.path() + QStringLiteral("/Quillax.ini"));
    AppValues values;
    test::RecordingMessageBoxes boxes;
};

TEST_F(DownloadWindowTest, OpensWithEmptyListCaptionAndStatusBar) {
    auto w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("文件下载-Quillax"));
    EXPECT_TRUE(IsWindowOpen(w.get()));
    EXPECT_EQ(w->listView()->model()->columnCount(), 6);
    EXPECT_EQ(child<QLabel>(w.get(), "rowCountLabel")->text(), QStringLiteral("0条"));
    EXPECT_EQ(w->statusPanelText(4), QStringLiteral("总数:0 正在下载:0 等待:0 已完成:0 失败:0"));
    EXPECT_FALSE(w->statusPanelText(1).isEmpty());
    EXPECT_EQ(child<QLabel>(w.get(), "methodLabel")->text(), QStringLiteral("下载方式：2"));
    EXPECT_EQ(child<QComboBox>(w.get(), "threadCountCombo")->currentText(), QStringLiteral("3"));
    EXPECT_TRUE(child<QRadioButton>(w.get(), "renameOption")->isChecked());
    EXPECT_TRUE(w->isMaximized() || w->windowState().testFlag(Qt::WindowMaximized));

    w->list().addItem(QStringLiteral("https://a.test/1.pdf"), QStringLiteral("T"),
                      QStringLiteral("pdf"), tmp.path(), QString());
    w->showDownloadSummary();
    w->refreshRowCount();
    EXPECT_EQ(w->statusPanelText(4), QStringLiteral("总数:1 正在下载:0 等待:1 已完成:0 失败:0"));
    EXPECT_EQ(child<QLabel>(w.get(), "rowCountLabel")->text(), QStringLiteral("1条"));
}

TEST_F(DownloadWindowTest, StoredChoicesSelectTheControls) {
    store->write(kDuplicatePolicySection, kDuplicatePolicy, QStringLiteral("跳过"));
    store->write(kDownload, kThreads, QStringLiteral("4"));
    {
        auto w = open();
        EXPECT_EQ(w->duplicatePolicy(), DuplicateNamePolicy::Skip);
        EXPECT_EQ(child<QComboBox>(w.get(), "threadCountCombo")->currentText(),
                  QStringLiteral("5"));
    }
    store->write(kDuplicatePolicySection, kDuplicatePolicy, QStringLiteral("anything"));
    store->write(kSettings, kDownloadMethod, QStringLiteral("1"));
    {
        auto w = open();
        EXPECT_EQ(w->duplicatePolicy(), DuplicateNamePolicy::Rename);
        auto* combo = child<QComboBox>(w.get(), "threadCountCombo");
        EXPECT_EQ(combo->currentText(), QStringLiteral("1"));
        EXPECT_FALSE(combo->isEnabled());
        EXPECT_EQ(child<QLabel>(w.get(), "methodLabel")->text(), QStringLiteral("下载方式：1"));
        // Switching back enables the thread box.
        child<QPushButton>(w.get(), "switchMethodButton")->click();
        EXPECT_TRUE(combo->isEnabled());
        EXPECT_EQ(values.DownloadMethod, 2);
    }
}

TEST_F(DownloadWindowTest, CloseAsksWhileTheListIsUnfinishedButStoresChoicesFirst) {
    auto w = open();
    w->show();
    w->setDuplicatePolicy(DuplicateNamePolicy::Overwrite);
    w->list().addItem(QStringLiteral("https://a.test/1.pdf"), QStringLiteral("T"),
                      QStringLiteral("pdf"), tmp.path(), QString());
    boxes.answer = MsgResult::No;
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("正在下载文件或者下载没有完成，要强制关闭窗口吗？"));
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Question);
    EXPECT_EQ(store->read(kDuplicatePolicySection, kDuplicatePolicy, QString()),
              QStringLiteral("覆盖"));
    EXPECT_EQ(store->read(kSettings, kDownloadMethod, QString()), QStringLiteral("2"));

    w->list().setStatus(0, ItemStatus::Failed); // a finished list closes without asking
    EXPECT_TRUE(w->close());
    EXPECT_EQ(boxes.shown.size(), 1);
}

TEST_F(DownloadWindowTest, PlacementComesBackOnTheSameScreenAndMaximisedOtherwise) {
    {
        auto w = open();
        w->showNormal();
        w->setWindowState(Qt::WindowNoState);
        w->move(40, 30);
        w->resize(700, 500);
        QTest::qWait(20);
        ASSERT_TRUE(w->close());
    }
    EXPECT_EQ(store->read(kDownloadWindowPlacement, kWidth, QString()), QStringLiteral("10500"));
    {
        auto w = open();
        EXPECT_FALSE(w->windowState().testFlag(Qt::WindowMaximized));
        EXPECT_EQ(w->size(), QSize(700, 500));
        w->showMaximized();
        QTest::qWait(20);
        ASSERT_TRUE(w->close());
    }
    EXPECT_EQ(store->read(kDownloadWindowPlacement, kResolution, QString()), QStringLiteral("0*0"));
    auto w = open();
    EXPECT_TRUE(w->windowState().testFlag(Qt::WindowMaximized));
}

TEST_F(DownloadWindowTest, StartDownloadsTheListAndTheStatusBarFollows) {
    test::TestHttpServer server;
    const QByteArray pdf = "%PDF-1.5\n" + QByteArray(4000, 'z');
    DownloadTimeouts fast;
    fast.tickMs = 20;
    DownloadWindow w(*store, values, nullptr, fast);
    w.scheduler().pdfCheckRunner().setAutomatic(false); // the bodies are a signature over filler
    const QString folder = tmp.path() + QStringLiteral("/out/");
    for (int i = 0; i < 4; ++i) {
        const QByteArray path = "/p" + QByteArray::number(i);
        server.route(path, test::Serve(pdf, "application/pdf"));
        w.list().addItem(server.url(QString::fromLatin1(path)), QStringLiteral("论文%1").arg(i),
                         QStringLiteral("pdf"), folder, QString());
    }
    w.state().LastFinishMonotonicMs = MonotonicMs() - 1;
    child<QPushButton>(&w, "startButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.scheduler().isRunning(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return w.statusPanelText(4) ==
                   QStringLiteral("总数:4 正在下载:0 等待:0 已完成:4 失败:0");
        },
        2000));
    EXPECT_TRUE(w.statusPanelText(2).startsWith(QStringLiteral("完成下载:论文")));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
    EXPECT_TRUE(w.close()); // a finished list closes without asking
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(DownloadWindowTest, StopButtonClearsTheAutomaticOptions) {
    auto w = open();
    auto* autoStart = child<QCheckBox>(w.get(), "autoStartCheck");
    autoStart->setChecked(true);
    EXPECT_TRUE(w->options().autoStart);
    child<QPushButton>(w.get(), "stopButton")->click();
    EXPECT_FALSE(autoStart->isChecked());
    EXPECT_FALSE(w->options().autoStart);
}

// Long status texts never widen the window past its screen: the panels elide, and the whole
// text is the panel's tool tip.
TEST_F(DownloadWindowTest, LongStatusTextsNeverWidenTheWindowPastTheScreen) {
    auto w = open();
    w->showNormal();
    const int available = w->screen()->availableGeometry().width();
    const int start = available * 3 / 4;
    w->resize(start, 500);
    QTest::qWait(20);
    const QString longText =
        QStringLiteral("正在下载:") + QString(400, QChar(u'长')) + QStringLiteral("的标题");
    for (int panel = 1; panel <= 4; ++panel) {
        w->setStatusPanelText(panel, longText);
    }
    QTest::qWait(50);
    EXPECT_LE(w->frameGeometry().width(), available);
    EXPECT_LE(w->width(), start);
    EXPECT_LE(w->minimumSizeHint().width(), available);
    EXPECT_EQ(w->statusPanelText(2), longText); // the text itself is kept whole
    auto* panel2 = child<QLabel>(w.get(), "panel2");
    ASSERT_NE(panel2, nullptr);
    EXPECT_EQ(panel2->toolTip(), longText);
    EXPECT_LT(panel2->fontMetrics().horizontalAdvance(panel2->text()), w->width());
}

// Everything re-queued, then the window closed while the retries run: every file the rows had
// is still there with its bytes, under both methods.
TEST_F(DownloadWindowTest, ClosingDuringReDownloadsKeepsEveryOldFile) {
    for (const int method : {1, 2}) {
        SCOPED_TRACE(method);
        test::TestHttpServer server;
        DownloadTimeouts fast;
        fast.tickMs = 20;
        values.DownloadMethod = method;
        store->write(kSettings, kDownloadMethod, QString::number(method));
        // The window deletes itself once its loops have returned.
        QPointer<DownloadWindow> w = new DownloadWindow(*store, values, nullptr, fast);
        w->show();
        const QString folder = tmp.path() + QStringLiteral("/m%1/").arg(method);
        QDir().mkpath(folder);
        QList<QByteArray> old;
        for (int i = 0; i < 3; ++i) {
            const QByteArray path = "/slow" + QByteArray::number(method) + QByteArray::number(i);
            test::Route slow =
                test::Serve("%PDF-1.5\n" + QByteArray(600 * 1024, 'n'), "application/pdf");
            slow.dripBytes = 16 * 1024;
            slow.dripIntervalMs = 50; // about two seconds: still running when the window closes
            server.route(path, slow);
            w->list().addItem(server.url(QString::fromLatin1(path)), QStringLiteral("P%1").arg(i),
                              QStringLiteral("pdf"), folder, QString());
            old << "%PDF-1.5 the paper the user already has " + QByteArray::number(i);
            ASSERT_TRUE(test::WriteFile(folder + QStringLiteral("P%1.pdf").arg(i), old.last()));
            w->list().setStatus(i, ItemStatus::Finished);
            w->list().setCreatedFile(i, true);
            w->list().setSelected(i, true);
        }
        EXPECT_EQ(requeueSelected(w->list()), 3);
        w->state().LastFinishMonotonicMs = MonotonicMs() - 1;
        bool sawDownloading = false;
        QTimer::singleShot(400, [&] {
            sawDownloading = w->list().statusCounts().downloading > 0;
            boxes.answer = MsgResult::Yes;
            w->close(); // under method 1 from inside the transfer loop, as a click would
        });
        child<QPushButton>(w.data(), "startButton")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 15000));
        EXPECT_TRUE(sawDownloading);
        QTest::qWait(100);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(test::ReadFile(folder + QStringLiteral("P%1.pdf").arg(i)), old.at(i)) << i;
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }
}

// With the program's keeper set, the window's list is kept on disk as it changes, and what is
// pending is written when the window closes.
TEST_F(DownloadWindowTest, ItsListIsKeptAndWrittenWhenItCloses) {
    ListStore kept;
    ASSERT_NE(kept.open(tmp.path() + QStringLiteral("/queue.sqlite")).status, StoreOpen::Failed);
    QueueKeeper keeper(kept, 60'000); // nothing written by the timer during the test
    SetActiveQueueKeeper(&keeper);
    auto w = open();
    w->list().addItem(QStringLiteral("http://a/1.pdf"), QStringLiteral("One"),
                      QStringLiteral("pdf"), tmp.path() + QLatin1Char('/'), QString());
    w->list().addItem(QStringLiteral("http://a/2.pdf"), QStringLiteral("Two"),
                      QStringLiteral("pdf"), tmp.path() + QLatin1Char('/'), QString());
    EXPECT_TRUE(kept.load().downloads.isEmpty());
    boxes.answer = MsgResult::Yes; // waiting rows: the close question
    EXPECT_TRUE(w->close());
    keeper.flushAndWait(); // the close handed the rows over; the writer thread stores them
    const KeptQueue stored = kept.load();
    SetActiveQueueKeeper(nullptr);
    ASSERT_EQ(stored.downloads.size(), 2);
    EXPECT_EQ(stored.downloads[1].name, QStringLiteral("Two"));
    EXPECT_EQ(stored.unfinished(), 2);
}

// The login panel's browser view is made when the panel is first shown: until then the window
// holds no browser view, whose composing costs every repaint on machines without a graphics card.
TEST_F(DownloadWindowTest, TheLoginPanelsBrowserComesWhenThePanelIsShown) {
    auto w = open();
    w->show();
    EXPECT_EQ(w->findChild<WebBrowser*>(), nullptr);
    EXPECT_FALSE(w->loginPanel()->hasBrowser());
    QTest::mouseClick(child<QPushButton>(w.get(), "loginButton"), Qt::LeftButton); // 网页登录
    ASSERT_TRUE(w->loginPanel()->isVisible());
    EXPECT_TRUE(w->loginPanel()->hasBrowser());
    EXPECT_NE(w->findChild<WebBrowser*>(), nullptr);
}

// The checked PDFs in the window: the doubtful row is marked, counted in the status bar and
// selected by its menu entry; the space key opens a preview that draws the first page of the
// current PDF with its facts, and closes it again.
TEST_F(DownloadWindowTest, DoubtfulPdfsAreMarkedSelectedAndPreviewed) {
    test::TestHttpServer server;
    DownloadTimeouts fast;
    fast.tickMs = 20;
    DownloadWindow w(*store, values, nullptr, fast);
    w.resize(1100, 700);
    w.show();
    const QString folder = tmp.path() + QStringLiteral("/out/");
    server.route("/own", test::Serve(demo::PdfBytes(1), "application/pdf"));
    server.route("/other", test::Serve(demo::PdfBytes(1), "application/pdf"));
    w.list().addItem(server.url(QStringLiteral("/own")), CleanFileName(demo::RecordAt(1).title),
                     QStringLiteral("pdf"), folder, QString());
    w.list().addItem(server.url(QStringLiteral("/other")), CleanFileName(demo::RecordAt(17).title),
                     QStringLiteral("pdf"), folder, QString());
    w.state().LastFinishMonotonicMs = MonotonicMs() - 1;
    child<QPushButton>(&w, "startButton")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !w.scheduler().isRunning() && w.scheduler().pdfCheckRunner().running() == 0 &&
                   w.list().item(1).contentCheck == ContentCheck::Mismatch;
        },
        10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.statusPanelText(4).endsWith(QStringLiteral(" 内容可疑:1")); }, 3000))
        << w.statusPanelText(4).toStdString();
    EXPECT_EQ(w.list().item(0).contentCheck, ContentCheck::Matches);
    EXPECT_EQ(w.list().item(1).status, ItemStatus::Finished);

    w.selectSuspectRows();
    EXPECT_FALSE(w.list().isSelected(0));
    EXPECT_TRUE(w.list().isSelected(1));
    w.checkPdfContent();
    EXPECT_EQ(w.statusPanelText(2), QStringLiteral("正在检查1个PDF文件"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w.scheduler().pdfCheckRunner().running() == 0; }, 5000));

    // Closed, the pane draws nothing; the space key on the list opens it.
    EXPECT_FALSE(w.preview()->isVisible());
    w.listView()->setFocus();
    w.listView()->setCurrentIndex(w.list().index(0, 0));
    EXPECT_FALSE(w.preview()->hasPage());
    QTest::keyClick(w.listView(), Qt::Key_Space);
    ASSERT_TRUE(w.preview()->isVisible());
    ASSERT_TRUE(w.preview()->hasPage());
    EXPECT_TRUE(w.preview()->infoText().contains(QStringLiteral("页数：1")));
    EXPECT_TRUE(w.preview()->infoText().contains(QStringLiteral("内容与标题相符")));
    const QImage shot = w.preview()->grab().toImage();
    int dark = 0;
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 2) {
            dark += qGray(shot.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 20) << "the first page is drawn, with its text";
    if (qEnvironmentVariableIsSet("QUILLAX_SHOT_DIR")) { // the guide's picture
        QTest::qWait(50);
        w.grab().save(qEnvironmentVariable("QUILLAX_SHOT_DIR") + QStringLiteral("/preview.png"));
    }
    w.listView()->setCurrentIndex(w.list().index(1, 0));
    EXPECT_TRUE(w.preview()->infoText().contains(QStringLiteral("内容可能与标题不符")));
    QTest::keyClick(w.listView(), Qt::Key_Space);
    EXPECT_FALSE(w.preview()->isVisible());
}

namespace {

/// Answers the save dialog with `savePath` (empty: cancelled).
class SaveAnswer final : public UserDialogs {
public:
    SaveAnswer() { previous_ = SetDialogs(this); }
    ~SaveAnswer() override { SetDialogs(previous_); }
    QString saveFileName(QWidget*, const QString&, const QString&) override { return savePath; }
    QString openFileName(QWidget*, const QString&) override { return {}; }
    QString folder(QWidget*, const QString&, const QString&) override { return {}; }
    std::optional<QString> text(QWidget*, const QString&, const QString&) override { return {}; }
    QString savePath;

private:
    UserDialogs* previous_ = nullptr;
};

/// Saves a picture of `widget` for a look by eye, when QUILLAX_SHOT_DIR names a folder.
void Shot(QWidget* widget, const QString& name) {
    if (qEnvironmentVariableIsSet("QUILLAX_SHOT_DIR")) {
        QTest::qWait(400); // the list's held repaint comes first
        widget->grab().save(qEnvironmentVariable("QUILLAX_SHOT_DIR") + QLatin1Char('/') + name +
                            QStringLiteral(".png"));
    }
}

} // namespace

// Every choice of the window is in the settings file as soon as it is made: a program killed
// before the window closes keeps them, and the next window shows them. Under method 1 the
// thread box's "1" is not stored; Stop's unticking is stored like a click.
TEST_F(DownloadWindowTest, EachChoiceIsStoredAsItIsMade) {
    test::RecordingSounds sounds; // the restored options may play the end-of-list sound
    const QString ini = tmp.path() + QStringLiteral("/Quillax.ini");
    auto w = open();
    child<QComboBox>(w.get(), "threadCountCombo")->setCurrentIndex(4);
    child<QComboBox>(w.get(), "intervalCombo")->setCurrentIndex(30);
    child<QComboBox>(w.get(), "autoRedownloadKindCombo")->setCurrentIndex(2);
    for (const char* box :
         {"autoRedownloadCheck", "autoStartCheck", "stopAtFailuresCheck", "soundsCheck"}) {
        child<QCheckBox>(w.get(), box)->click();
    }
    child<QRadioButton>(w.get(), "skipOption")->click();
    for (QAction* action : w->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("自动定位到下载项")) {
            action->trigger();
        }
    }
    w->loginPanel()->findChild<QCheckBox*>(QStringLiteral("autoLoginCheck"))->setChecked(true);

    const struct {
        const QString& section;
        const QString& key;
        const char* value;
    } stored[] = {
        {kDownload, kThreads, "4"},
        {kDownload, kInterval, "30"},
        {kDownload, kAutoRedownloadKind, "2"},
        {kDownload, kAutoRedownload, "1"},
        {kDownload, kAutoStart, "1"},
        {kDownload, kStopAtFailures, "1"},
        {kDownload, kSounds, "1"},
        {kDownload, kAutoLocate, "1"},
        {kDownload, kAutoLogin, "1"},
        {kDuplicatePolicySection, kDuplicatePolicy, "跳过"},
    };
    {
        SettingsStore fresh(ini); // another reader of the file, as the next run would be
        for (const auto& s : stored) {
            EXPECT_EQ(fresh.read(s.section, s.key, QStringLiteral("-")), QString::fromUtf8(s.value))
                << s.key.toStdString();
        }
    }

    // The next window (the old one still open: it never closed) shows every choice.
    {
        auto next = open();
        EXPECT_EQ(child<QComboBox>(next.get(), "threadCountCombo")->currentText(),
                  QStringLiteral("5"));
        EXPECT_EQ(child<QComboBox>(next.get(), "intervalCombo")->currentText(),
                  QStringLiteral("30"));
        EXPECT_EQ(child<QComboBox>(next.get(), "autoRedownloadKindCombo")->currentIndex(), 2);
        for (const char* box :
             {"autoRedownloadCheck", "autoStartCheck", "stopAtFailuresCheck", "soundsCheck"}) {
            EXPECT_TRUE(child<QCheckBox>(next.get(), box)->isChecked()) << box;
        }
        EXPECT_TRUE(child<QRadioButton>(next.get(), "skipOption")->isChecked());
        EXPECT_TRUE(next->loginPanel()->automaticLogin());
        const DownloadOptions& o = next->options();
        EXPECT_EQ(o.threadCount, 5);
        EXPECT_EQ(o.intervalSeconds, 30);
        EXPECT_TRUE(o.autoRedownload && o.autoStart && o.stopAtFiveFailures && o.sounds &&
                    o.autoLocate && o.autoLogin);
        EXPECT_EQ(o.policy, DuplicateNamePolicy::Skip);
        next->scheduler().StopTimers();
    }

    // 切换 stores the method at once; method 1's disabled "1" leaves the thread count stored.
    child<QPushButton>(w.get(), "switchMethodButton")->click();
    EXPECT_EQ(SettingsStore(ini).read(kSettings, kDownloadMethod, {}), QStringLiteral("1"));
    EXPECT_EQ(SettingsStore(ini).read(kDownload, kThreads, {}), QStringLiteral("4"));
    // Stop unticks automatic re-download and start; that is stored too.
    child<QPushButton>(w.get(), "stopButton")->click();
    EXPECT_EQ(SettingsStore(ini).read(kDownload, kAutoRedownload, {}), QStringLiteral("0"));
    EXPECT_EQ(SettingsStore(ini).read(kDownload, kAutoStart, {}), QStringLiteral("0"));
    EXPECT_EQ(SettingsStore(ini).read(kDownload, kSounds, {}), QStringLiteral("1"));
    w->scheduler().StopTimers();
}

// Panels 2 and 3 follow the current row, by keys or by clicks: its addresses, and why it failed
// when it did; a row without either empties the panel, so no other row's text stays.
TEST_F(DownloadWindowTest, TheStatusBarFollowsTheCurrentRow) {
    auto w = open();
    w->showNormal();
    w->resize(1000, 600);
    DownloadListModel& list = w->list();
    const QString folder = tmp.path() + QLatin1Char('/');
    const struct {
        const char* key;
        ItemStatus status;
        const char* reason;
    } rows[] = {
        {"http://a.test/1.pdf|http://b.test/1.pdf", ItemStatus::Failed, "服务器返回404"},
        {"http://a.test/2.pdf", ItemStatus::Waiting, ""},
        {"http://a.test/3.pdf", ItemStatus::Waiting, "服务器返回429，要求暂停下载"},
        {"http://a.test/4.pdf", ItemStatus::Failed, ""},
        {"http://a.test/5.pdf", ItemStatus::Finished, ""},
    };
    for (const auto& r : rows) {
        list.addItem(QString::fromUtf8(r.key), QStringLiteral("T"), QStringLiteral("pdf"), folder,
                     QString());
        list.setStatus(list.count() - 1, r.status);
        list.setReason(list.count() - 1, QString::fromUtf8(r.reason));
    }
    // What the row shows: a reason only for a failed row (a waiting one's is its last refusal).
    const auto expectRow = [&](int row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(w->statusPanelText(2), QString::fromUtf8(rows[row].key));
        EXPECT_EQ(w->statusPanelText(3), rows[row].status == ItemStatus::Failed
                                             ? QString::fromUtf8(rows[row].reason)
                                             : QString());
    };
    w->setStatusPanelText(2, QStringLiteral("完成下载:别的"));
    w->setStatusPanelText(3, QStringLiteral("别的原因"));
    QTreeView* view = w->listView();
    view->setFocus();
    view->setCurrentIndex(list.index(0, 0));
    expectRow(0);
    for (int row = 1; row < list.count(); ++row) {
        QTest::keyClick(view, Qt::Key_Down);
        ASSERT_EQ(view->currentIndex().row(), row);
        expectRow(row);
    }
    Shot(w.get(), QStringLiteral("status-follows-row"));
    for (const int row : {0, 3, 2, 0}) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(list.index(row, 0)).center());
        expectRow(row);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(rows[row].key));
    }
    // A click on the current row puts back what the engines wrote meanwhile.
    w->setStatusPanelText(3, QStringLiteral("正在连接"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(list.index(0, 0)).center());
    expectRow(0);
    list.clear();
    EXPECT_EQ(w->statusPanelText(2), QString());
    EXPECT_EQ(w->statusPanelText(3), QString());
}

// 检查PDF内容 ends by saying what it found where it said what it was doing; the damaged PDF
// fails its row with the failure sound, and its preview says that it is damaged.
TEST_F(DownloadWindowTest, ThePdfCheckSaysWhatItFoundAndTheDamagedPdfIsNamed) {
    test::TestHttpServer server;
    test::RecordingSounds sounds;
    DownloadTimeouts fast;
    fast.tickMs = 20;
    DownloadWindow w(*store, values, nullptr, fast);
    w.resize(1366, 700);
    w.show();
    w.scheduler().pdfCheckRunner().setAutomatic(false);
    const QString folder = tmp.path() + QStringLiteral("/out/");
    server.route("/own", test::Serve(demo::PdfBytes(1), "application/pdf"));
    server.route("/other", test::Serve(demo::PdfBytes(1), "application/pdf"));
    server.route("/damaged", test::Serve(demo::PdfBytes(3).left(300), "application/pdf"));
    for (const auto& [path, record] :
         {std::pair{"/own", 1}, std::pair{"/other", 17}, std::pair{"/damaged", 3}}) {
        w.list().addItem(server.url(QString::fromLatin1(path)),
                         CleanFileName(demo::RecordAt(record).title), QStringLiteral("pdf"), folder,
                         QString());
    }
    w.state().LastFinishMonotonicMs = MonotonicMs() - 1;
    child<QPushButton>(&w, "startButton")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !w.scheduler().isRunning() && w.list().statusCounts().finished == 3; },
        10000));
    child<QCheckBox>(&w, "soundsCheck")->setChecked(true);

    w.list().selectAll();
    w.checkPdfContent();
    EXPECT_EQ(w.statusPanelText(2), QStringLiteral("正在检查3个PDF文件"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.statusPanelText(2).startsWith(QStringLiteral("检查完成")); }, 10000))
        << w.statusPanelText(2).toStdString();
    EXPECT_EQ(w.statusPanelText(2), QStringLiteral("检查完成：3个文件，内容可疑1个，损坏1个"));
    EXPECT_EQ(w.list().item(2).status, ItemStatus::Failed);
    EXPECT_EQ(w.statusPanelText(3), w.list().item(2).reason);
    EXPECT_EQ(sounds.played.filter(QStringLiteral("/103.wav")).size(), 1)
        << sounds.played.join(QLatin1Char(' ')).toStdString();
    Shot(&w, QStringLiteral("pdf-check-summary"));

    // Nothing checkable chosen: said so, and nothing ends later.
    w.list().selectionModel()->clearSelection();
    w.list().setSelected(2, true);
    w.checkPdfContent();
    EXPECT_EQ(w.statusPanelText(2), QStringLiteral("选中项中没有已完成的PDF文件"));

    // The preview of the damaged row says what is wrong with it.
    w.previewAction()->setChecked(true);
    w.listView()->setCurrentIndex(w.list().index(2, 0));
    auto* page = w.preview()->findChild<QLabel*>(QStringLiteral("previewPage"));
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(w.preview()->hasPage());
    EXPECT_EQ(page->text(), QStringLiteral("PDF文件已损坏，无法显示"));
    Shot(&w, QStringLiteral("preview-damaged"));
    w.listView()->setCurrentIndex(w.list().index(0, 0));
    EXPECT_TRUE(w.preview()->hasPage());
}

// The exports say how many entries went to which file; a cancelled dialog says nothing.
TEST_F(DownloadWindowTest, ExportsSayHowManyEntriesWentToWhichFile) {
    SaveAnswer dialogs;
    auto w = open();
    const QString folder = tmp.path() + QLatin1Char('/');
    for (int i = 0; i < 3; ++i) {
        w->list().addItem(QStringLiteral("http://a.test/%1.pdf").arg(i),
                          QStringLiteral("论文%1").arg(i), QStringLiteral("pdf"), folder, {});
    }
    w->list().setStatus(1, ItemStatus::Finished);
    const struct {
        const char* why;
        std::function<void()> run;
        const char* file;
        int entries;
    } cases[] = {
        {"names, unfinished", [&] { w->exportNames(true); }, "left.txt", 2},
        {"names, all", [&] { w->exportNames(false); }, "all.txt", 3},
        {"RIS, all", [&] { w->exportCitations(CitationFormat::Ris, false); }, "all.ris", 3},
        {"BibTeX, finished", [&] { w->exportCitations(CitationFormat::BibTex, true); }, "done.bib",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        boxes.shown.clear();
        dialogs.savePath = tmp.path() + QLatin1Char('/') + QString::fromLatin1(c.file);
        c.run();
        EXPECT_TRUE(QFileInfo::exists(dialogs.savePath));
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].text,
                  QStringLiteral("已导出%1项到文件：\n%2").arg(c.entries).arg(dialogs.savePath));
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
    }
    boxes.shown.clear();
    dialogs.savePath.clear();
    w->exportNames(false);
    EXPECT_TRUE(boxes.shown.isEmpty());
    // A file that cannot be written: only the failure is said.
    dialogs.savePath = tmp.path() + QStringLiteral("/no-such-folder/x.txt");
    w->exportNames(false);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Error);
    // A full disk: the failure is said, not an export, and the file there before stays whole.
    boxes.shown.clear();
    dialogs.savePath = tmp.path() + QStringLiteral("/all.txt");
    const QByteArray before = test::FileSha256(dialogs.savePath);
    {
        test::FileSizeLimit full(0);
        w->exportNames(true);
    }
    // The replace question (answered 是), then the failure.
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Question);
    EXPECT_EQ(boxes.shown[1].icon, MsgIcon::Error);
    EXPECT_EQ(test::FileSha256(dialogs.savePath), before);
}

// The longest status words fit their columns, and the counts at the right of the status bar
// are shown whole on a 1366-pixel screen.
TEST_F(DownloadWindowTest, StatusWordsAndCountsAreNotCut) {
    auto w = open();
    w->showNormal();
    const QRect screen = w->screen()->availableGeometry();
    w->resize(std::min(1366, screen.width()), std::min(700, screen.height()));
    QTest::qWait(50);
    const QFontMetrics metrics(w->listView()->font());
    for (const auto column : {DownloadListModel::ColSize, DownloadListModel::ColPercent}) {
        for (const QString& word : {status_words::kWaitRetry, status_words::kBigFileSkipped,
                                    status_words::kExistsSkipped, kPdfBroken}) {
            EXPECT_GT(w->listView()->columnWidth(column), metrics.horizontalAdvance(word) + 4)
                << column << " " << word.toStdString();
        }
    }
    // A list in the middle of a run, with every kind of count.
    DownloadListModel& list = w->list();
    const QString folder = tmp.path() + QLatin1Char('/');
    for (int i = 0; i < 120; ++i) {
        list.addItem(QStringLiteral("http://a.test/%1.pdf").arg(i), QStringLiteral("T%1").arg(i),
                     i == 0 ? QStringLiteral("htm") : QStringLiteral("pdf"), folder, {});
        list.setStatus(i, i < 40   ? ItemStatus::Finished
                          : i < 46 ? ItemStatus::Downloading
                          : i < 50 ? ItemStatus::Failed
                                   : ItemStatus::Waiting);
    }
    list.setText(1, DownloadListModel::ColPercent, status_words::kExistsSkipped);
    list.setContentCheck(2, ContentCheck::Mismatch);
    list.setText(60, DownloadListModel::ColPercent, status_words::kWaitRetry);
    w->showDownloadSummary();
    QTest::qWait(50);
    auto* counts = child<QLabel>(w.get(), "panel4");
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->toolTip(), list.summaryText());
    if (screen.width() >= 1366) { // run on such a screen (xcb under Xvfb) to check the width
        EXPECT_EQ(counts->text(), list.summaryText())
            << "elided to " << counts->text().toStdString();
    }
    EXPECT_LE(w->width(), screen.width());
    w->listView()->scrollTo(list.index(60, 0));
    Shot(w.get(), QStringLiteral("status-words-and-counts"));

    // 自动调整列宽 on a list of short texts: a status word that comes later still fits.
    list.clear();
    list.addItem(QStringLiteral("http://a.test/x.pdf"), QStringLiteral("X"), QStringLiteral("pdf"),
                 folder, {});
    list.setText(0, DownloadListModel::ColSize, QStringLiteral("9"));
    list.setText(0, DownloadListModel::ColPercent, QStringLiteral("1%"));
    for (QAction* action : w->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("自动调整列宽")) {
            action->trigger();
        }
    }
    for (const auto column : {DownloadListModel::ColSize, DownloadListModel::ColPercent}) {
        EXPECT_GT(w->listView()->columnWidth(column),
                  metrics.horizontalAdvance(status_words::kWaitRetry) + 4)
            << column;
    }
}

// The program's download session, shared by the windows the host makes on it.
class DownloadSessionTest : public DownloadWindowTest {
protected:
    void SetUp() override {
        saved = Values(); // the host's windows read the stored choices into the program's values
        fast.tickMs = 20;
        session = std::make_unique<DownloadSession>(fast);
        session->scheduler().pdfCheckRunner().setAutomatic(false); // signatures over filler
        SetProgramDownloadSession(session.get());
        SetProgramSettings(store.get());
        // One thread: the rows go one after another.
        store->write(kDownload, kThreads, QStringLiteral("0"));
    }
    void TearDown() override {
        closeWindow();
        SetProgramDownloadSession(nullptr);
        SetProgramSettings(nullptr);
        Values() = saved;
    }
    /// Closes the loaded window, answering 是 to the question, and waits until it has gone.
    void closeWindow() {
        QPointer<DownloadWindow> window = LoadedDownloadWindow();
        if (window == nullptr) {
            return;
        }
        boxes.answer = MsgResult::Yes;
        EXPECT_TRUE(window->close());
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 10'000));
    }
    static int downloadWindows() {
        int n = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            n += qobject_cast<DownloadWindow*>(widget) != nullptr ? 1 : 0;
        }
        return n;
    }
    void addItems(DownloadQueue& queue, test::TestHttpServer& server, int count) {
        for (int i = 0; i < count; ++i) {
            const QByteArray path = "/p" + QByteArray::number(i);
            test::Route route =
                test::Serve("%PDF-1.5\n" + QByteArray(4000, 'z'), "application/pdf");
            if (i == 0) {
                route.body = "%PDF-1.5\n" + QByteArray(400 * 1024, 'n');
                route.dripBytes = 8 * 1024;
                route.dripIntervalMs = 50; // seconds long: running when the window closes
            }
            server.route(path, route);
            queue.addItem(server.url(QString::fromLatin1(path)), QStringLiteral("P%1").arg(i),
                          QStringLiteral("pdf"), tmp.path() + QStringLiteral("/out/"), QString());
        }
    }

    DownloadTimeouts fast;
    std::unique_ptr<DownloadSession> session;
    AppValues saved;
};

// The analysis hands items over while no download window is open: none is made for them, and
// the window shown at the end of the analysis (or opened later) lists them.
TEST_F(DownloadSessionTest, ItemsHandedOverWithoutAWindowWaitForTheNextOne) {
    test::TestHttpServer server;
    DownloadQueue* queue = DownloadWindowQueue(true);
    ASSERT_EQ(queue, &session->queue());
    addItems(*queue, server, 3);
    EXPECT_EQ(LoadedDownloadWindow(), nullptr);
    EXPECT_EQ(downloadWindows(), 0);
    EXPECT_EQ(session->list().count(), 3);

    ShowDownloadWindow(DownloadWindowShow::KeepMinimised);
    DownloadWindow* window = LoadedDownloadWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(&window->list(), &session->list());
    EXPECT_EQ(window->listView()->model()->rowCount(), 3);
    EXPECT_EQ(child<QLabel>(window, "rowCountLabel")->text(), QStringLiteral("3条"));
    EXPECT_EQ(window->statusPanelText(4),
              QStringLiteral("总数:3 正在下载:0 等待:3 已完成:0 失败:0"));

    // Shown once, the window is not made again for nothing: closed, a showing that is not asked
    // for makes none; a queue asked for by a closing search window makes none either.
    closeWindow();
    ShowDownloadWindow(DownloadWindowShow::IfHidden);
    EXPECT_EQ(DownloadWindowQueue(false), &session->queue());
    ShowDownloadWindow(DownloadWindowShow::Restored);
    EXPECT_EQ(LoadedDownloadWindow(), nullptr);
    EXPECT_EQ(session->list().count(), 3);
}

// With automatic start stored, the items handed over are worked while the analysis goes on: a
// hidden window runs the list, and the window shown at the end is that one.
TEST_F(DownloadSessionTest, AutomaticStartWorksHandedOverItemsBeforeAnyWindowIsShown) {
    ProgramSettings().write(settings_keys::kDownload, settings_keys::kAutoStart,
                            QStringLiteral("1"));
    test::TestHttpServer server;
    DownloadQueue* queue = DownloadWindowQueue(true);
    ASSERT_NE(queue, nullptr);
    session->state().LastFinishMonotonicMs = MonotonicMs() - 1;
    addItems(*queue, server, 2);
    QPointer<DownloadWindow> hidden = LoadedDownloadWindow();
    ASSERT_FALSE(hidden.isNull());
    EXPECT_FALSE(hidden->isVisible());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return session->list().item(1).status == ItemStatus::Finished; }, 15'000));
    EXPECT_FALSE(hidden->isVisible());

    ShowDownloadWindow(DownloadWindowShow::KeepMinimised);
    EXPECT_EQ(LoadedDownloadWindow(), hidden.data());
    EXPECT_TRUE(hidden->isVisible());
}

// Closing the window in the middle of a run stops the run, as it always has, but the list stays
// with the session: the next window shows it and downloads what is left. Nothing of the closed
// window is called meanwhile, and the session ending with a transfer running leaves none.
TEST_F(DownloadSessionTest, ClosingTheWindowMidRunKeepsTheListForTheNextWindow) {
    test::TestHttpServer server;
    addItems(session->queue(), server, 3);
    QPointer<DownloadWindow> first = EnsureDownloadWindow();
    first->show();
    session->state().LastFinishMonotonicMs = MonotonicMs() - 1;
    child<QPushButton>(first.data(), "startButton")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return session->list().item(0).status == ItemStatus::Downloading; }, 5000));

    closeWindow();
    ASSERT_TRUE(first.isNull());
    EXPECT_TRUE(
        boxes.texts().contains(QStringLiteral("正在下载文件或者下载没有完成，要强制关闭窗口吗？")));
    EXPECT_FALSE(session->scheduler().isRunning());
    EXPECT_FALSE(session->scheduler().singleStream().isTransferring());
    EXPECT_EQ(session->scheduler().threads().busyCount(), 0);
    EXPECT_EQ(session->list().item(0).status, ItemStatus::Failed);
    QTest::qWait(200); // the server still drips into nothing; no timer of the window fires

    DownloadWindow* second = EnsureDownloadWindow();
    second->show();
    EXPECT_EQ(second->listView()->model()->rowCount(), 3);
    EXPECT_EQ(child<QLabel>(second, "rowCountLabel")->text(), QStringLiteral("3条"));
    session->state().LastFinishMonotonicMs = MonotonicMs() - 1;
    child<QPushButton>(second, "startButton")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return session->list().item(1).status == ItemStatus::Finished &&
                   session->list().item(2).status == ItemStatus::Finished;
        },
        10'000))
        << second->statusPanelText(4).toStdString();
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + QStringLiteral("/out/P2.pdf")));

    // The program ends with a transfer going: the start window deletes the download window
    // without its closing steps, and the session takes the transfer with it.
    EXPECT_EQ(requeueFailed(session->list()), 1);
    child<QPushButton>(second, "startButton")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return session->list().item(0).status == ItemStatus::Downloading; }, 5000));
    delete second;
    SetProgramDownloadSession(nullptr);
    session.reset();
    QTest::qWait(200);
    EXPECT_EQ(downloadWindows(), 0);
}

// What the scheduler tells goes to its panel in the words the user knows; a panel that is not
// told anything keeps its text. A closed window hears nothing more from the session.
TEST_F(DownloadSessionTest, TheSchedulersNewsLandsInItsPanel) {
    using Outcome = TransferEngine::Outcome;
    using State = SingleStreamEngine::ConnectionState;
    session->list().addItem(QStringLiteral("http://a.test/1.pdf"), QStringLiteral("论文"),
                            QStringLiteral("pdf"), tmp.path() + QLatin1Char('/'), QString());
    QPointer<DownloadWindow> window = EnsureDownloadWindow();
    ASSERT_FALSE(window.isNull());
    DownloadScheduler& s = session->scheduler();
    const QString kept = QStringLiteral("原样");
    const struct {
        const char* what;
        std::function<void()> tell;
        QString panel2; ///< a null string: the panel keeps its text
        QString panel3;
    } cases[] = {
        {"started", [&] { Q_EMIT s.transferStarted(0); }, QStringLiteral("正在下载:论文"), {}},
        {"resolving",
         [&] { Q_EMIT s.connectionStateChanged(State::Resolving, 0, {}); },
         {},
         QStringLiteral("1 正在查询所指定的主机的 IP 地址...")},
        {"connection error",
         [&] { Q_EMIT s.connectionStateChanged(State::Error, 2, QStringLiteral("连接被关闭")); },
         {},
         QStringLiteral("11 与主机通讯时出现了错误:2:连接被关闭")},
        {"complete",
         [&] { Q_EMIT s.connectionStateChanged(State::Complete, 0, {}); },
         {},
         QStringLiteral("12 该请求已经完成，并且所有数据均已接收到。")},
        {"finished",
         [&] { Q_EMIT s.transferOutcome(0, Outcome::Finished, {}); },
         QStringLiteral("完成下载:论文"),
         {}},
        {"failed",
         [&] { Q_EMIT s.transferOutcome(0, Outcome::Failed, QStringLiteral("服务器返回404")); },
         QStringLiteral("下载失败:论文"), QStringLiteral("服务器返回404")},
        {"failed without a reason",
         [&] { Q_EMIT s.transferOutcome(0, Outcome::Failed, {}); },
         QStringLiteral("下载失败:论文"),
         {}},
        {"row failed unsent",
         [&] { Q_EMIT s.rowFailed(0, reasons::kFolderNotCreated); },
         {},
         reasons::kFolderNotCreated},
        {"server pause",
         [&] { Q_EMIT s.serverPauseChanged(44'001); },
         {},
         QStringLiteral("服务器要求暂停下载，还需45秒")},
        {"pause over", [&] { Q_EMIT s.serverPauseChanged(0); }, {}, QStringLiteral("")},
        {"login hold",
         [&] { Q_EMIT s.loginHoldChanged(true, QStringLiteral("登录失败：页面仍要求输入密码")); },
         {},
         QStringLiteral("登录失败，暂停新下载：页面仍要求输入密码")},
        {"hold released", [&] { Q_EMIT s.loginHoldChanged(false, {}); }, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window->setStatusPanelText(2, kept);
        window->setStatusPanelText(3, kept);
        c.tell();
        EXPECT_EQ(window->statusPanelText(2), c.panel2.isNull() ? kept : c.panel2);
        EXPECT_EQ(window->statusPanelText(3), c.panel3.isNull() ? kept : c.panel3);
    }
    closeWindow();
    ASSERT_TRUE(window.isNull());
    for (const auto& c : cases) {
        c.tell(); // into no window
    }
}
