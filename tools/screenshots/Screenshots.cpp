// Walks through a researcher's session against an in-process demo site and grabs each window
// into a PNG for the user's guide: start window, search window with results and analysis,
// save-folder chooser, download window with rows in several states, login panel, options,
// about box, cache viewer and copy dialog.

#include "DemoSite.h"

#include "DomDocument.h"
#include "core/download/DownloadScheduler.h"
#include "core/settings/AppConfig.h"
#include "core/settings/AppValues.h"
#include "core/settings/SettingsStore.h"
#include "platform/MessageBoxes.h"
#include "platform/WebBrowser.h"
#include "ui/download/DownloadWindow.h"
#include "ui/download/DownloadWindowHost.h"
#include "ui/download/LoginPanel.h"
#include "ui/search/BrowserCacheDialog.h"
#include "ui/search/SearchWindow.h"
#include "ui/shell/AboutDialog.h"
#include "ui/shell/CopyFilesDialog.h"
#include "ui/shell/OptionsDialog.h"
#include "ui/shell/SaveFolderDialog.h"
#include "ui/shell/StartWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace quillax;

namespace {

// Absolute folder that every picture is written to, set once in main from the first argument
// before any save runs.
QString g_out;
// Counts each window that could not be grabbed or written. The walk goes on after a failure, and
// main returns 1 when this is nonzero.
int g_failures = 0;

// Only logs and counts, so one missing window still lets the remaining pictures be taken.
void fail(const QString& what) {
    std::fprintf(stderr, "screenshots: %s\n", qPrintable(what));
    ++g_failures;
}

/// Message boxes never block the walk: questions are answered yes, the text is logged.
class AnsweringBoxes final : public MessageBoxes {
public:
    // A box offering only Ok gets Ok and any other set of buttons gets Yes, so no modal loop waits
    // for a click that never comes.
    MsgResult show(const QString& text, MsgIcon, MsgButtons buttons) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Yes;
    }
};

// Polls `done` between slices of event processing of at most 50 ms, so timers, signals and page
// loads keep running while it waits. `done` is checked before the deadline, so a condition already
// true returns true even with a limit of 0. With a limit of 300 and a condition never true, it
// returns false after about six slices.
bool waitFor(const std::function<bool()>& done, int limitMs) {
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// A condition that is never true turns waitFor into a sleep that keeps the event loop running.
void pause(int ms) {
    waitFor([] { return false; }, ms);
}

// A null window counts as a failure instead of being grabbed. A name such as "start-window"
// becomes OUTPUT/start-window.png.
void save(QWidget* window, const QString& name) {
    if (window == nullptr) {
        fail(QStringLiteral("no window for ") + name);
        return;
    }
    pause(300); // the last paints and the browser's frame
    const QString path = g_out + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!window->grab().save(path)) {
        fail(QStringLiteral("cannot write ") + path);
    } else {
        std::fprintf(stderr, "wrote %s\n", qPrintable(path));
    }
}

/// Grabs the modal dialog that `open` shows, then closes it.
void saveModal(const QString& name, const std::function<void()>& open) {
    // The timer is set before `open` because `open` runs the dialog's own modal loop and returns
    // only once the dialog closes. The shot fires inside that loop after 800 ms, grabs whatever
    // modal widget is active and rejects or closes it, which lets `open` return.
    QTimer::singleShot(800, [name] {
        QWidget* dialog = QApplication::activeModalWidget();
        save(dialog, name);
        if (auto* d = qobject_cast<QDialog*>(dialog)) {
            d->reject();
        } else if (dialog != nullptr) {
            dialog->close();
        }
    });
    open();
}

// A page counts as ready only when the browser is idle, its URL contains `urlPart` and the body's
// data-ready attribute is "1". A missing body, a missing attribute or a script timeout all give a
// text other than "1", so the poll goes on until the 30 s limit.
bool pageReady(WebBrowser* browser, const QString& urlPart) {
    return waitFor(
        [&] {
            if (browser->Busy() || !browser->url().toString().contains(urlPart)) {
                return false;
            }
            return RunJavaScriptSync(
                       browser->browserPage(),
                       QStringLiteral("document.body ? "
                                      "document.body.getAttribute('data-ready') : ''"),
                       2000)
                       .toString() == QLatin1String("1");
        },
        30'000);
}

// Looks the button up by object name among all of the window's descendants.
QPushButton* button(QWidget* window, const char* name) {
    return window->findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: quillax-screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    // A platform chosen by the caller is kept; otherwise the walk renders offscreen and needs no
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The web engine's sandbox is turned off when running as root.
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // A home of its own: settings, browser profile and downloads of the walk stay out of the
    // user's.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quillax-screenshots-XXXXXX"));
    // Set before QApplication exists, so the standard locations derive from the temporary home
    // rather than from leftover XDG variables.
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
    // Qt WebEngine needs this attribute set before the application object is built.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromUtf8(config::kProductTitle));
    QApplication::setApplicationName(QString::fromUtf8(config::kProductTitle));
    // Closing dialogs and windows during the walk must not end the program; it ends by returning
    // from main.
    QApplication::setQuitOnLastWindowClosed(false);
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"),
                      QStringLiteral("WenQuanYi Micro Hei")});
    QApplication::setFont(font);
    // A relative folder is taken from the current directory. A folder that cannot be made shows up
    // later as failed writes in save.
    g_out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(g_out);

    // Every message the walk triggers lands in this object, which must outlive the windows in the
    // block below.
    AnsweringBoxes boxes;
    SetMessageBoxes(&boxes);

    // 24 records at 8 per page give three result pages to take.
    demo::DemoOptions options;
    options.records = 24;
    options.perPage = 8;
    options.loginGate = false;
    options.slowRecordMs = 500;
    options.dripIntervalMs = 20;
    demo::DemoSite site(options);
    if (!site.start()) {
        fail(QStringLiteral("the demo site did not start"));
        return 1;
    }
    // The search window is expected to open this address, which pageReady checks below by matching
    // the base URL.
    qputenv("QUILLAX_SEARCH_HOME", site.baseUrl().toUtf8());
    const QString papers = home.path() + QStringLiteral("/Papers");

    SettingsStore settings;
    // Taking pages then asks for a save folder, which the chooser watch below fills in and grabs.
    settings.write(settings_keys::kSettings, settings_keys::kPromptSavePath, QStringLiteral("1"));
    {
        // The windows live in this block so they are destroyed before the message-box handler is
        // cleared.
        StartWindow startWindow(settings, Values());
        startWindow.setSearchWindowOpener([]() -> QWidget* { return OpenSearchWindow(); });
        startWindow.load();
        // The result is ignored: after 20 s the start window is grabbed as it is.
        waitFor([&] { return startWindow.isLoadFinished(); }, 20'000);
        save(&startWindow, QStringLiteral("start-window"));

        // The search window: the home page, a search, every result page, the analysis.
        button(&startWindow, "searchButton")->click();
        SearchWindow* search = LoadedSearchWindow();
        if (search == nullptr || !pageReady(search->browser(), site.baseUrl())) {
            fail(QStringLiteral("the search window did not open the home page"));
            return 1;
        }
        search->resize(1200, 820);
        // The handles belong to the home page's document; the navigation started by the click
        // leaves them finding nothing, and none is reused.
        const DomDocument doc = DomDocument(search->browser()->browserPage());
        doc.click(doc.getElementById(QStringLiteral("SearchButton")));
        pageReady(search->browser(), QStringLiteral("/results"));
        search->findChild<QComboBox*>(QStringLiteral("delayCombo"))->setCurrentIndex(0);
        bool chooserSaved = false;
        QTimer chooserWatch;
        chooserWatch.setInterval(100);
        // The chooser opens inside the take run, where no code after the click can reach it. So a
        // 100 ms timer polls for it, and chooserSaved makes sure it is filled, grabbed and
        // confirmed once even though the timer keeps firing.
        QObject::connect(&chooserWatch, &QTimer::timeout, [&] {
            auto* chooser = qobject_cast<SaveFolderDialog*>(QApplication::activeModalWidget());
            if (chooser == nullptr || chooserSaved) {
                return;
            }
            chooserSaved = true;
            chooser->folderBox()->setEditText(papers);
            save(chooser, QStringLiteral("save-folder-chooser"));
            chooser->confirmChoice();
        });
        chooserWatch.start();
        // The chooser asks for the folder when the pages are taken.
        // Both runs go on from the event loop; each is waited for to its end.
        bool taken = false;
        bool analysed = false;
        // Connected before the clicks so that a finish signal emitted early is not missed.
        QObject::connect(search, &SearchWindow::takeFinished, [&] { taken = true; });
        QObject::connect(search, &SearchWindow::analysisFinished, [&] { analysed = true; });
        button(search, "addAllButton")->click();
        // The waits' results are ignored; the window found afterwards decides whether the walk
        // goes on.
        waitFor([&] { return taken; }, 300'000);
        button(search, "analyseButton")->click();
        waitFor([&] { return analysed; }, 600'000);
        chooserWatch.stop();
        DownloadWindow* downloads = LoadedDownloadWindow();
        if (downloads == nullptr) {
            fail(QStringLiteral("no download window after the analysis"));
            return 1;
        }
        search->listView()->scrollToBottom();
        save(search, QStringLiteral("search-window"));

        // The download window: a run under method 2 with three threads, then the 404 row put
        // back into the queue, so finished, failed and waiting rows show together.
        downloads->resize(1100, 720);
        downloads->findChild<QRadioButton*>(QStringLiteral("renameOption"))->setChecked(true);
        // One click of the switch button is relied on to reach method 2.
        if (downloads->options().method != 2) {
            button(downloads, "switchMethodButton")->click();
        }
        downloads->findChild<QComboBox*>(QStringLiteral("threadCountCombo"))->setCurrentIndex(2);
        button(downloads, "startButton")->click();
        // All three conditions must hold together before the queue is treated as settled.
        waitFor(
            [&] {
                return !downloads->scheduler().isRunning() && !downloads->downloadRunning() &&
                       downloads->list().isListFinished();
            },
            120'000);
        // The row is looked up by its address, which is the key of the list.
        const int retry = downloads->list().rowOfKey(site.pdfAddress(15));
        downloads->openOrRetryRow(retry);
        downloads->showDownloadSummary();
        downloads->listView()->scrollTo(downloads->list().index(retry, 0));
        save(downloads, QStringLiteral("download-window"));

        saveModal(QStringLiteral("options-dialog"),
                  [&] { OptionsDialog::showModal(downloads, settings, Values()); });
        saveModal(QStringLiteral("about-box"), [&] { ShowAboutBox(downloads); });

        // Full file paths of the finished rows; only the first six are offered to the copy dialog.
        QStringList stored;
        for (int row = 0; row < downloads->list().count(); ++row) {
            const DownloadItem& item = downloads->list().item(row);
            if (item.status == ItemStatus::Finished) {
                stored << item.folder + item.name + QLatin1Char('.') + item.type;
            }
        }
        saveModal(QStringLiteral("copy-dialog"),
                  [&] { ShowCopyFilesDialog(downloads, stored.mid(0, 6)); });
        {
            // The cache viewer is shown without a modal loop, so it is grabbed directly. It is
            // scoped so it is destroyed right after.
            BrowserCacheDialog cache(downloads);
            cache.resize(900, 560);
            cache.show();
            cache.showMyCache();
            save(&cache, QStringLiteral("cache-viewer"));
            cache.close();
        }

        // The login panel over the list, filled in, showing the site's login page.
        button(downloads, "loginButton")->click();
        LoginPanel* panel = downloads->loginPanel();
        panel->findChild<QLineEdit*>(QStringLiteral("addressEdit"))->setText(site.loginUrl());
        panel->findChild<QLineEdit*>(QStringLiteral("accountEdit"))
            ->setText(site.options().account);
        panel->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))
            ->setText(site.options().password);
        // click() rather than setChecked, so the box's click handlers run as for a user.
        panel->findChild<QCheckBox*>(QStringLiteral("autoLoginCheck"))->click();
        panel->browse();
        pageReady(panel->browser(), QStringLiteral("/login"));
        save(downloads, QStringLiteral("login-panel"));
        panel->closePanel();

        downloads->close();
        search->close();
        // Waits until both windows report gone, then pauses so the remaining events settle before
        // the start window closes.
        waitFor([] { return LoadedDownloadWindow() == nullptr && LoadedSearchWindow() == nullptr; },
                10'000);
        pause(300);
        startWindow.close();
    }
    // Cleared while `boxes` still exists, so no window is left holding a handler that is about to
    // be destroyed.
    SetMessageBoxes(nullptr);
    // Exit code 1 when any picture was missed, even though the walk reached its end.
    return g_failures == 0 ? 0 : 1;
}
