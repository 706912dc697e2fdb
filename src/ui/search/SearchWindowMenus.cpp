/*
 * Builds the search window's menus (the analyse popup, browse, clear, tools and help) and carries
 * out the entries that take more than one call: clearing rows, exporting the list, saving the
 * page's source and opening a typed address. Each step that shows a modal box or file chooser
 * guards the window with a QPointer, and returns when the window went while the box showed. The
 * analyse popup shares the analyse button with the runs: analyseRecords disables the button before
 * popping the menu, and either the chosen run or the menu's hide handler enables it again. The
 * clear menu also serves as the list view's context menu.
 */
#include "ui/search/SearchWindow.h"

// The search window's menus and what their entries do.

#include "core/search/RecordAnalysis.h"
#include "core/settings/AppConfig.h"
#include "core/settings/TextUtil.h"
#include "platform/PageScript.h"
#include "platform/HttpRequest.h"
#include "platform/MessageBoxes.h"
#include "platform/UserDialogs.h"
#include "platform/WebBrowser.h"
#include "ui/download/DownloadWindowHost.h"
#include "ui/search/BrowserCacheDialog.h"
#include "ui/shell/AboutBoxActions.h"
#include "ui/shell/AboutDialog.h"
#include "ui/shell/OptionsDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

namespace quillax {

// analyseMenu_ and clearMenu_ are kept as fields because other methods pop them up. listView_ must
// already exist here, since the context-menu connection below uses it.
void SearchWindow::buildMenus() {
    analyseMenu_ = new QMenu(QStringLiteral("加入"), this);
    analyseMenu_->setObjectName(QStringLiteral("analyseMenu"));
    analyseMenu_->addAction(QStringLiteral("分析未分析项"), this,
                            [this] { runAnalysis(AnalysisRun::Unanalysed); });
    analyseMenu_->addAction(QStringLiteral("分析失败项"), this,
                            [this] { runAnalysis(AnalysisRun::Failed); });
    analyseMenu_->addAction(QStringLiteral("分析选中项"), this,
                            [this] { runAnalysis(AnalysisRun::Selected); });
    analyseMenu_->addAction(QStringLiteral("分析全部"), this,
                            [this] { runAnalysis(AnalysisRun::All); });
    // Dismissed without a choice: the button comes back. A chosen run has started by the time
    // this arrives, and gives the button back when it ends.
    connect(analyseMenu_, &QMenu::aboutToHide, this, [this] {
        // The zero-delay timer waits one turn of the event loop, so a chosen entry's runAnalysis
        // has already set analysing_ and the button stays off. A run that ends at once, such as
        // one on an empty list, has already given the button back through analysisEnded.
        QTimer::singleShot(0, this, [this] {
            if (!analysing_) {
                analyseButton_->setEnabled(true);
            }
        });
    });

    QMenu* browse = menuBar()->addMenu(QStringLiteral("浏览(&B)"));
    browse->addAction(QStringLiteral("打开EBSCO首页"), this, [this] { openSearchHome(); });
    browse->addAction(QStringLiteral("打开指定网址..."), this, [this] { openAddress(); });
    browse->addSeparator();
    browse->addAction(QStringLiteral("后退"), this, [this] { browser_->goBack(); });
    browse->addAction(QStringLiteral("前进"), this, [this] { browser_->goForward(); });
    browse->addSeparator();
    browse->addAction(QStringLiteral("关闭本窗口"), this, [this] { close(); });

    clearMenu_ = menuBar()->addMenu(QStringLiteral("清除(&C)"));
    clearMenu_->addAction(QStringLiteral("清除选中项"), this,
                          [this] { clearRows(ClearKind::Selected); });
    clearMenu_->addAction(QStringLiteral("清除分析成功项"), this,
                          [this] { clearRows(ClearKind::Succeeded); });
    clearMenu_->addAction(QStringLiteral("清除标题含指定字符项"), this,
                          [this] { clearRows(ClearKind::TitleContains); });
    clearMenu_->addAction(QStringLiteral("清除标题不含指定字符项"), this,
                          [this] { clearRows(ClearKind::TitleLacks); });
    clearMenu_->addAction(QStringLiteral("清空全部"), this, [this] { clearRows(ClearKind::All); });
    connect(listView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // For a scroll area such as the tree view, the position arrives in viewport coordinates,
        // so it is mapped through viewport() to place the popup on screen.
        clearMenu_->popup(listView_->viewport()->mapToGlobal(at));
    });

    QMenu* tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    tools->addAction(QStringLiteral("设置"), this,
                     [this] { OptionsDialog::showModal(this, settings_, values_); });
    // Raised brings the download window forward, unlike the end of an analysis run, which keeps a
    // minimised download window minimised.
    tools->addAction(QStringLiteral("打开下载窗口"), this,
                     [] { ShowDownloadWindow(DownloadWindowShow::Raised); });
    tools->addSeparator();
    tools->addAction(QStringLiteral("查看IE浏览器缓存"), this,
                     [this] { ShowBrowserCacheViewer(this); });
    tools->addAction(QStringLiteral("清空IE浏览器缓存"), this, [] { ClearBrowserCache(true); });
    tools->addAction(QStringLiteral("网页另存为"), this, [this] { savePageAs(); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->addAction(QStringLiteral("关于(&A)"), this, [this] { ShowAboutBox(this); });
    help->addSeparator();
    // Each maker entry is disabled when its page has no configured address.
    AddMakerPageEntry(help, QStringLiteral("最新版本"), MakerPage::Product);
    QMenu* sites = help->addMenu(QStringLiteral("作者网站"));
    AddMakerPageEntry(sites, QStringLiteral("岚舟软件"), MakerPage::Site);
    AddMakerPageEntry(sites, QStringLiteral("青禾软件"), MakerPage::SecondSite);
    AddMakerPageEntry(help, QStringLiteral("软件定制"), MakerPage::Customise);
}

// Clearing is refused while analysing_ is set, from a run's start, its chooser included, to its
// end.
void SearchWindow::clearRows(ClearKind kind) {
    if (analysing_) {
        ShowMessage(QStringLiteral("正在分析，不能清除！"), MsgIcon::Error);
        return;
    }
    // The window may go while a question shows.
    const QPointer<SearchWindow> self(this);
    QString text;
    if (kind == ClearKind::TitleContains || kind == ClearKind::TitleLacks) {
        // The prompt is prefilled with the product title.
        const std::optional<QString> answer = Dialogs().text(
            this, QStringLiteral("请输入指定字符："), QString::fromUtf8(config::kProductTitle));
        // A cancelled box (no answer) or an empty answer clears nothing.
        if (self.isNull() || !answer || answer->isEmpty()) {
            return;
        }
        text = *answer;
    }
    // The || short-circuits: any answer but Yes returns at once; after Yes, the window must still
    // exist.
    if (kind == ClearKind::All &&
        (ShowMessage(QStringLiteral("您确定要清空辛辛苦苦搜索的列表数据吗？"), MsgIcon::Question,
                     MsgButtons::YesNo) != MsgResult::Yes ||
         self.isNull())) {
        return;
    }
    // text stays empty for the kinds that take no characters.
    ClearAnalysisRows(list_, kind, text);
    refreshCount();
}

void SearchWindow::exportRecords() {
    // An empty list exports nothing and shows no message.
    if (list_.count() == 0) {
        return;
    }
    const QPointer<SearchWindow> self(this);
    const QString path =
        Dialogs().saveFileName(this, QStringLiteral("*.txt"), QStringLiteral("txt"));
    // An empty path means the chooser was cancelled. A false from ConfirmReplace also stops the
    // export, and the window is checked only after both boxes have closed.
    if (path.isEmpty() || !ConfirmReplace(path) || self.isNull()) {
        return;
    }
    QString error;
    if (!WriteBytesToFile(path, AnalysisExportText(list_).toUtf8(), &error)) {
        // The user must learn that the list is not on disk.
        ShowMessage(SaveFailedMessage(path, error), MsgIcon::Error);
        return;
    }
    // The size shown is read back from the written file through QFileInfo.
    ShowMessage(ExportDoneMessage(QFileInfo(path).size()), MsgIcon::Information);
}

void SearchWindow::savePageAs() {
    // The source arrives later, in the callback. The script yields '' when the page has no root
    // element, and saveSource takes that empty text as "no document".
    RunJavaScriptAsync(
        browser_->page(),
        QStringLiteral("document.documentElement ? document.documentElement.outerHTML : ''"), this,
        [this](const QVariant& value) { saveSource(value.toString()); });
}

void SearchWindow::saveSource(const QString& source) {
    if (source.isEmpty()) {
        return; // no document
    }
    const QPointer<SearchWindow> self(this);
    const QString path =
        Dialogs().saveFileName(this, QStringLiteral("*.htm"), QStringLiteral("htm"));
    // The same guard as in exportRecords: a cancelled chooser, a refused replace or a closed
    // window saves nothing.
    if (path.isEmpty() || !ConfirmReplace(path) || self.isNull()) {
        return;
    }
    // The source is written as UTF-8 and says so: a page that declared another charset would
    // otherwise open garbled.
    QString error;
    if (!WriteBytesToFile(path, WithUtf8Charset(source).toUtf8(), &error)) {
        ShowMessage(SaveFailedMessage(path, error), MsgIcon::Error);
        return;
    }
    ShowMessage(QStringLiteral("已经保存！"), MsgIcon::Information);
}

void SearchWindow::openSearchHome() {
    // Sets both the check box and the browser itself, so the home page opens silent.
    silentCheck_->setChecked(true);
    browser_->setSilent(true);
    browser_->navigate(config::searchHomePage());
}

void SearchWindow::openAddress() {
    const QPointer<SearchWindow> self(this);
    const std::optional<QString> answer =
        Dialogs().text(this, QStringLiteral("请输入需要打开的网址："), QStringLiteral("请输入..."));
    if (self.isNull()) {
        return;
    }
    // A cancelled box answers with the empty text: the box is checked, nothing opens.
    const QString address = TrimSpaces(answer.value_or(QString()));
    silentCheck_->setChecked(address.left(8).toLower() != QLatin1String("https://"));
    if (!address.isEmpty()) {
        browser_->navigate(address);
    }
}

} // namespace quillax
