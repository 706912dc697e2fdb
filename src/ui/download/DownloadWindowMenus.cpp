// The download window's menus and the handlers its menu entries and list clicks call.
#include "ui/download/DownloadWindow.h"

#include "core/download/AddressList.h"
#include "core/download/DownloadScheduler.h"
#include "core/download/StoredTypeCorrection.h"
#include "core/files/FileNaming.h"
#include "core/files/TypeRecognition.h"
#include "core/settings/AppConfig.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/TextUtil.h"
#include "platform/DesktopActions.h"
#include "platform/DesktopShell.h"
#include "platform/HttpRequest.h"
#include "platform/MessageBoxes.h"
#include "platform/UserDialogs.h"
#include "ui/download/AddressReplaceDialog.h"
#include "ui/download/LoginPanel.h"
#include "ui/download/PdfPreview.h"
#include "ui/shell/AboutBoxActions.h"
#include "ui/shell/AboutDialog.h"
#include "ui/shell/OptionsDialog.h"
#include "ui/shell/WindowHelpers.h"
#include "ui/shell/WindowLinks.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QShortcut>
#include <QTreeView>
#include <QUrl>

#include <functional>

namespace quillax {

void DownloadWindow::buildMenus() {
    buildListMenu();
    QMenu* windows = menuBar()->addMenu(QStringLiteral("窗口(&W)"));
    windows->addAction(QStringLiteral("资料检索分析窗口"), this, [] {
        if (Links().openSearchWindow) {
            Links().openSearchWindow();
        }
    });
    buildToolsMenu();
    buildHelpMenu();
    connectListView();
}

void DownloadWindow::buildListMenu() {
    listMenu_ = menuBar()->addMenu(QStringLiteral("列表操作(&D)"));
    QMenu* m = listMenu_;
    selectAllAction_ = m->addAction(QStringLiteral("全选"), this, [this] { list_.selectAll(); });
    m->addAction(QStringLiteral("全不选"), this,
                 [this] { list_.selectionModel()->clearSelection(); });
    m->addAction(QStringLiteral("随机排序列表(打乱)"), this, [this] { shuffleRows(); });
    m->addAction(QStringLiteral("自动调整列宽"), this, [this] {
        SetAllListColumnWidths(listView_, kFitContentsAndHeader);
        // Fitted to the texts of now, the size and percent columns would cut a status word
        // that comes later.
        fitStatusWordColumns();
        PaintListStripes(listView_);
    });
    m->addSeparator();
    // Re-downloads change rows in place and never touch one that is downloading.
    QMenu* again = m->addMenu(QStringLiteral("重新下载"));
    // Each re-download entry passes its list operation through this helper. Repaints of the list
    // are switched off while the operation changes many rows, then switched back on. The
    // operation's returned count is dropped; the summary in the fourth status panel is rebuilt
    // from the list instead.
    const auto redo = [this](const std::function<int(DownloadListModel&)>& op) {
        listView_->setUpdatesEnabled(false);
        op(list_);
        listView_->setUpdatesEnabled(true);
        showDownloadSummary();
    };
    again->addAction(QStringLiteral("选中项"), this, [redo] { redo(requeueSelected); });
    again->addAction(QStringLiteral("出错项"), this,
                     [redo] { redo([](DownloadListModel& l) { return requeueFailed(l); }); });
    again->addAction(QStringLiteral("网页类型文件(HTM/HTML/xml)项"), this,
                     [redo] { redo([](DownloadListModel& l) { return requeueWebPages(l); }); });
    again->addAction(QStringLiteral("重新下载出错项和网页类型文件项"), this,
                     [redo] { redo(requeueFailedAndWebPages); });
    again->addAction(QStringLiteral("文件大小小于指定数字的项"), this,
                     [this] { requeueSmallFiles(); });
    m->addSeparator();
    QMenu* clearMenu = m->addMenu(QStringLiteral("清除"));
    clearMenu_ = clearMenu->menuAction();
    clearMenu->addAction(QStringLiteral("选中项"), this,
                         [this] { clearRows(ListClear::Selected); });
    clearMenu->addAction(QStringLiteral("全部出错项"), this,
                         [this] { clearRows(ListClear::Failed); });
    clearMenu->addAction(QStringLiteral("完成项"), this,
                         [this] { clearRows(ListClear::Finished); });
    clearAllAction_ =
        m->addAction(QStringLiteral("清空"), this, [this] { clearRows(ListClear::All); });
    QMenu* deleteMenu = m->addMenu(QStringLiteral("删除文件"));
    deleteMenu->addAction(QStringLiteral("网页类型文件(HTM/HTML/xml)项"), this,
                          [this] { DeleteItemFiles(list_, true); });
    deleteMenu->addAction(QStringLiteral("出错项"), this,
                          [this] { DeleteItemFiles(list_, false); });
    m->addSeparator();
    startAction_ = m->addAction(QStringLiteral("开始下载"), this, [this] { scheduler_->Start(); });
    stopAction_ = m->addAction(QStringLiteral("停止下载"), this, [this] { scheduler_->Stop(); });
    m->addAction(QStringLiteral("取消下载选中项"), this, [this] { scheduler_->CancelSelected(); });
    m->addSeparator();
    m->addAction(QStringLiteral("打开下载文件"), this, [this] { openFile(); });
    m->addAction(QStringLiteral("打开所在文件夹"), this, [this] { openContainingFolder(); });
    m->addAction(QStringLiteral("用记事本打开文件"), this, [this] { openAsText(); });
    m->addSeparator();
    m->addAction(QStringLiteral("复制名称"), this, [this] { copyNames(); });
    m->addAction(QStringLiteral("批量替换网址"), this, [this] { replaceAddresses(); });
    QMenu* exportMenu = m->addMenu(QStringLiteral("导出名称"));
    exportMenu->addAction(QStringLiteral("全部"), this, [this] { exportNames(false); });
    exportMenu->addAction(QStringLiteral("未完成项"), this, [this] { exportNames(true); });
    // Reference managers import these, with the stored PDFs attached.
    for (const auto& [caption, format] :
         {std::pair{QStringLiteral("导出引文 (RIS)"), CitationFormat::Ris},
          std::pair{QStringLiteral("导出引文 (BibTeX)"), CitationFormat::BibTex}}) {
        QMenu* citations = m->addMenu(caption);
        citations->addAction(QStringLiteral("全部"), this,
                             [this, format] { exportCitations(format, false); });
        citations->addAction(QStringLiteral("已完成项"), this,
                             [this, format] { exportCitations(format, true); });
    }
    m->addSeparator();
    // The window closes through QWidget::close, so the same close handling runs as for the
    // title-bar button.
    m->addAction(QStringLiteral("关闭本下载窗口"), this, &QWidget::close);
}

void DownloadWindow::buildToolsMenu() {
    QMenu* tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    tools->addAction(QStringLiteral("设置"), this,
                     [this] { OptionsDialog::showModal(this, settings_, values_); });
    followDownloadAction_ = tools->addAction(QStringLiteral("自动定位到下载项"));
    followDownloadAction_->setCheckable(true);
    // The option is copied into the options object on each toggle, so the scheduler and engines
    // see the new choice without waiting for another control to change.
    connect(followDownloadAction_, &QAction::toggled, this, [this] { syncOptions(); });
    tools->addSeparator();
    tools->addAction(QStringLiteral("检查文件是否存在"), this, [this] { markMissingFiles(list_); });
    tools->addAction(QStringLiteral("检查并纠正磁盘文件类型"), this,
                     [this] { correctStoredTypes(); });
    tools->addAction(QStringLiteral("检查PDF内容"), this, [this] { checkPdfContent(); });
    tools->addAction(QStringLiteral("选择内容可疑项"), this, [this] { selectSuspectRows(); });
    previewAction_ = tools->addAction(QStringLiteral("PDF预览"));
    previewAction_->setCheckable(true);
    previewAction_->setToolTip(QStringLiteral("在列表旁显示选中PDF的第一页（空格键打开或关闭）"));
    // Turning the preview on shows the current row at once. Otherwise the pane would stay empty
    // until the current row changes.
    connect(previewAction_, &QAction::toggled, this, [this](bool on) {
        preview_->setVisible(on);
        if (on) {
            preview_->showRow(list_, list_.selectionModel()->currentIndex().row());
        }
    });
    // As desktop file managers do: the space key on a row opens and closes the preview.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), listView_);
    // With WidgetShortcut the space key acts only while the list itself has focus, so typing a
    // space in the window's other controls never toggles the preview.
    space->setContext(Qt::WidgetShortcut);
    connect(space, &QShortcut::activated, previewAction_, &QAction::toggle);
    // The preview follows the current row on every change, whether the pane is visible or not.
    connect(list_.selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { preview_->showRow(list_, current.row()); });
    // A check that finishes in the background reloads the preview only when the checked row is the
    // one being shown; rows checked elsewhere leave the pane alone.
    connect(&scheduler_->pdfCheckRunner(), &PdfCheckRunner::checked, this, [this](int row) {
        if (row == list_.selectionModel()->currentIndex().row()) {
            preview_->showRow(list_, row);
        }
    });
    connect(&scheduler_->pdfCheckRunner(), &PdfCheckRunner::runEnded, this,
            [this](const PdfCheckTally& tally) { setStatusPanelText(2, PdfCheckSummary(tally)); });
    tools->addSeparator();
    tools->addAction(QStringLiteral("清空IE浏览器缓存"), this, [] {
        if (Links().clearBrowserCache) {
            Links().clearBrowserCache();
        }
    });
    tools->addAction(QStringLiteral("打开文件判断类型"), this, [this] { correctSelectedTypes(); });
}

void DownloadWindow::buildHelpMenu() {
    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->addAction(QStringLiteral("关于"), this, [this] { ShowAboutBox(this); });
    help->addSeparator();
    AddMakerPageEntry(help, QStringLiteral("最新版本"), MakerPage::Product);
    AddMakerPageEntry(help, QStringLiteral("岚舟软件淘宝店"), MakerPage::Shop);
    QMenu* sites = help->addMenu(QStringLiteral("作者网站"));
    connect(sites, &QMenu::aboutToShow, this, [] { OpenMakerPage(MakerPage::SecondSite); });
    AddMakerPageEntry(sites, QStringLiteral("岚舟软件"), MakerPage::Site);
    AddMakerPageEntry(sites, QStringLiteral("青禾软件"), MakerPage::SecondSite);
    AddMakerPageEntry(help, QStringLiteral("软件教程和问答"), MakerPage::Help);
    AddMakerPageEntry(help, QStringLiteral("软件定制"), MakerPage::Customise);
    AddSuggestionMailEntry(help, this);
}

void DownloadWindow::connectListView() {
    // The menu's entries are enabled for the current download state before each popup. The point
    // arrives in viewport coordinates, which is why it is mapped from the viewport and not from
    // the view.
    connect(listView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        prepareListMenu();
        listMenu_->popup(listView_->viewport()->mapToGlobal(at));
    });
    connect(listView_->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { sortByColumn(column); });
    connect(listView_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { openOrRetryRow(index.row()); });
    connect(listView_, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { showAndCopyRowKey(index.row()); });
    // The status bar follows the current row, by mouse or by keys: its addresses in panel 2,
    // why it failed in panel 3; what the row lacks is emptied, so no other row's text stays.
    connect(listView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { showRowInStatusBar(current.row()); });
    // A reset (clearing, sorting, shuffling) leaves no current row, and says so to nobody.
    connect(&list_, &QAbstractItemModel::modelReset, this, [this] { showRowInStatusBar(-1); });
    // With no selected row the login panel opens with an empty address instead of a row's current
    // one.
    connect(loginButton_, &QPushButton::clicked, this, [this] {
        const int row = selectedRow();
        loginPanel_->showLogin(row >= 0 ? currentAddress(list_.item(row).key) : QString());
    });
}

namespace {
// This is the shared refusal shown by every list operation that must wait until downloading stops.
const QString kStopFirst = QStringLiteral("停止下载以后，才能执行此操作！");
}

void DownloadWindow::clearRows(ListClear kind) {
    // The check comes before the question, so the user is not asked to confirm a clear that would
    // be refused anyway.
    if (downloadRunning()) {
        ShowMessage(kStopFirst, MsgIcon::Information);
        return;
    }
    // Only clearing everything asks for confirmation. Clearing selected, failed or finished rows
    // goes ahead directly.
    if (kind == ListClear::All && ShowMessage(QStringLiteral("您确定要清空列表的所有信息吗？"),
                                              MsgIcon::None, MsgButtons::YesNo) != MsgResult::Yes) {
        return;
    }
    // Downloads may have started while the question was open.
    if (downloadRunning()) {
        ShowMessage(kStopFirst, MsgIcon::Information);
        return;
    }
    ClearListItems(list_, kind);
    // The row count label and the summary both depend on how many rows remain, so both are
    // refreshed after the clear.
    refreshRowCount();
    showDownloadSummary();
}

void DownloadWindow::shuffleRows() {
    if (downloadRunning()) {
        ShowMessage(kStopFirst, MsgIcon::Information);
        return;
    }
    // The shuffle draws its random positions through this callback. For a given n it returns an
    // index in [0, n) from the global generator.
    shuffleList(list_,
                [](int n) { return static_cast<int>(QRandomGenerator::global()->bounded(n)); });
    ShowMessage(QStringLiteral("随机排序完成！"), MsgIcon::Information);
}

void DownloadWindow::correctStoredTypes() {
    if (downloadRunning()) {
        ShowMessage(kStopFirst, MsgIcon::Information);
        return;
    }
    // The returned count of corrected files goes straight into the message, e.g. "纠正文件类型：3个.".
    const int corrected = CorrectStoredFileTypes(list_);
    ShowMessage(QStringLiteral("纠正文件类型：") + QString::number(corrected) +
                    QStringLiteral("个."),
                MsgIcon::Information);
}

void DownloadWindow::correctSelectedTypes() {
    // "*" offers every file: downloads without a type have no dot in their names.
    const QString path = Dialogs().openFileName(this, QStringLiteral("* (*)"));
    if (path.isEmpty()) {
        return;
    }
    // An empty type means the content was not recognised, which gets its own message instead of an
    // empty type name.
    const QString type = typeFromFileContent(path);
    ShowMessage(type.isEmpty() ? QStringLiteral("目前还无法判断。")
                               : QStringLiteral("文件类型为：") + type,
                MsgIcon::Information);
}

void DownloadWindow::requeueSmallFiles() {
    const std::optional<QString> answer = Dialogs().text(this, QStringLiteral("请输入数字："),
                                                         QString::fromUtf8(config::kProductTitle));
    double bytes = 0;
    // Cancelling, entering only spaces, or entering text that is not a number all end the action
    // silently, with no message.
    if (!answer || TrimSpaces(*answer).isEmpty() || !ParseStoredNumber(*answer, bytes)) {
        return;
    }
    requeueSmallerThan(list_, bytes);
    showDownloadSummary();
}

void DownloadWindow::exportNames(bool unfinishedOnly) {
    if (list_.count() == 0) {
        return;
    }
    int names = 0;
    // The count is kept so the export message reports it. For example, with 5 rows of which 2 are
    // finished, unfinishedOnly gives 3 names and all rows give 5.
    for (int row = 0; row < list_.count(); ++row) {
        names += !unfinishedOnly || list_.item(row).status != ItemStatus::Finished ? 1 : 0;
    }
    saveExport(QStringLiteral("txt"), ExportNamesText(list_, unfinishedOnly).toUtf8(), names);
}

QString ExportSummary(int entries, const QString& path) {
    return QStringLiteral("已导出%1项到文件：\n%2").arg(entries).arg(path);
}

void DownloadWindow::saveExport(const QString& suffix, const QByteArray& bytes, int entries) {
    // The suffix serves as both the file filter and the default extension. If the user declines to
    // replace an existing file, nothing is written.
    const QString path = Dialogs().saveFileName(this, QStringLiteral("*.") + suffix, suffix);
    if (path.isEmpty() || !ConfirmReplace(path)) {
        return;
    }
    // Written whole or not at all: a file the user had keeps its bytes when writing fails.
    QString error;
    if (!WriteBytesToFile(path, bytes, &error)) {
        ShowMessage(error, MsgIcon::Error);
        return;
    }
    // The path is shown with the platform's native separators, e.g. backslashes on Windows.
    ShowMessage(ExportSummary(entries, QDir::toNativeSeparators(path)), MsgIcon::Information);
}

void DownloadWindow::exportCitations(CitationFormat format, bool finishedOnly) {
    // An empty list returns silently. A list whose citation selection comes out empty gets a
    // message instead.
    if (list_.count() == 0) {
        return;
    }
    const QList<CitationEntry> entries = CitationEntries(list_, finishedOnly);
    if (entries.isEmpty()) {
        ShowMessage(QStringLiteral("没有已完成的项可以导出！"), MsgIcon::Information);
        return;
    }
    // RIS goes to a .ris file and BibTeX to a .bib file. The count in the message is the number of
    // citation entries actually written.
    saveExport(format == CitationFormat::Ris ? QStringLiteral("ris") : QStringLiteral("bib"),
               CitationText(format, entries), static_cast<int>(entries.size()));
}

QString DownloadWindow::selectedFile() {
    const int row = selectedRow();
    // With no selected row the result is empty and no message is shown. Callers only test for
    // emptiness, so both failure cases look the same to them.
    if (row < 0) {
        return {};
    }
    const DownloadItem& item = list_.item(row);
    const QString path = ItemFilePath(item.folder, item.name, item.type);
    if (!FileExists(path)) {
        ShowMessage(QStringLiteral("该文件不存在！"), MsgIcon::Error);
        return {};
    }
    return path;
}

void DownloadWindow::openFile() {
    const QString path = selectedFile();
    if (!path.isEmpty()) {
        OpenWithDefaultProgram(path);
    }
}

void DownloadWindow::openContainingFolder() {
    const int row = selectedRow();
    if (row < 0) {
        return;
    }
    const DownloadItem& item = list_.item(row);
    // A missing folder is an error. A folder without the file opens the folder itself. Only when
    // the file exists is it shown selected in the file manager.
    if (!QFileInfo(item.folder).isDir()) {
        ShowMessage(QStringLiteral("文件夹不存在！"), MsgIcon::Error);
        return;
    }
    const QString path = ItemFilePath(item.folder, item.name, item.type);
    if (!FileExists(path)) {
        Shell().openUrl(QUrl::fromLocalFile(QFileInfo(item.folder).absoluteFilePath()));
        return;
    }
    // The file manager may take its time to answer: the window does not wait for it.
    QPointer<DownloadWindow> self(this);
    ShowFileInFolderAsync(path, [self](bool shown) {
        if (!shown && self) {
            ShowMessage(QStringLiteral("打开失败！"), MsgIcon::Error);
        }
    });
}

void DownloadWindow::openAsText() {
    const QString path = selectedFile();
    if (path.isEmpty()) {
        return;
    }
    // The limit is 2048 × 1024 = 2,097,152 bytes. A file of exactly that size still opens; one
    // byte more is refused.
    if (QFileInfo(path).size() > 2048LL * 1024) {
        ShowMessage(QStringLiteral("该文件太大，超过了2M，不便于用记事本打开！"), MsgIcon::Error);
        return;
    }
    OpenInTextEditor(path);
}

void DownloadWindow::copyNames() {
    const int row = selectedRow();
    if (row < 0) {
        return;
    }
    // Only the first selected row's name is copied, even when several rows are selected.
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(list_.item(row).name);
}

void DownloadWindow::replaceAddresses() {
    // The dialog is modal and works on the list directly, so any replacements are already in the
    // rows when exec returns.
    AddressReplaceDialog dialog(list_, this);
    dialog.exec();
}

void DownloadWindow::sortByColumn(int column) {
    // Sorting checks busyGuard rather than downloadRunning, because an engine that writes rows by
    // position would write into the wrong rows once they are reordered.
    if (busyGuard()) {
        ShowMessage(QStringLiteral("停止下载后方可排序！"), MsgIcon::Information);
        return;
    }
    // A single flag is shared by all columns and starts false, so the first header click sorts
    // descending. After that, each click reverses the order whichever column is clicked.
    sortDescending_ = !sortDescending_;
    SortDownloadList(list_, column, sortDescending_);
}

void DownloadWindow::openOrRetryRow(int row) {
    // The bounds check covers indexes that point at no row, whose row number is -1.
    if (row < 0 || row >= list_.count()) {
        return;
    }
    const DownloadItem& item = list_.item(row);
    if (item.status == ItemStatus::Finished) {
        // A finished row's file is handed to the default program without the existence check that
        // openFile makes.
        OpenWithDefaultProgram(ItemFilePath(item.folder, item.name, item.type));
    } else if (item.status == ItemStatus::Failed) {
        // Only a file the row itself stored, and no other row owns, is removed.
        RetryFailedItem(list_, row);
        showDownloadSummary();
    }
}

void DownloadWindow::showAndCopyRowKey(int row) {
    if (row < 0 || row >= list_.count()) {
        return;
    }
    // The item click would show the file's path, but the list's click that follows replaces it
    // with the key, which is also copied: only the key stays.
    showRowInStatusBar(row);
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(list_.item(row).key);
}

void DownloadWindow::showRowInStatusBar(int row) {
    const bool valid = row >= 0 && row < list_.count();
    // A failed row fills both panels. Any other row shows its key and empties panel 3. Row -1
    // (after a reset) empties both, so no stale text stays.
    setStatusPanelText(2, valid ? list_.item(row).key : QString());
    setStatusPanelText(3, valid && list_.item(row).status == ItemStatus::Failed
                              ? list_.item(row).reason
                              : QString());
}

void DownloadWindow::prepareListMenu() {
    // Stopping is offered only while busy, and clearing and select all only while idle. clearRows
    // still makes its own downloadRunning check, because the menu state is only set at popup time.
    const bool busy = busyGuard();
    clearMenu_->setEnabled(!busy);
    clearAllAction_->setEnabled(!busy);
    selectAllAction_->setEnabled(!busy);
    stopAction_->setEnabled(busy);
}

void DownloadWindow::checkPdfContent() {
    // The selected rows are collected in list order. checkRows returns how many it actually
    // started, which can be fewer than the rows passed in.
    QList<int> rows;
    for (int row = 0; row < list_.count(); ++row) {
        if (list_.isSelected(row)) {
            rows << row;
        }
    }
    // The run's end replaces this text with what it found.
    const int started = scheduler_->pdfCheckRunner().checkRows(rows);
    setStatusPanelText(2, started > 0 ? QStringLiteral("正在检查%1个PDF文件").arg(started)
                                      : QStringLiteral("选中项中没有已完成的PDF文件"));
}

QString PdfCheckSummary(const PdfCheckTally& tally) {
    return QStringLiteral("检查完成：%1个文件，内容可疑%2个，损坏%3个")
        .arg(tally.files)
        .arg(tally.suspect)
        .arg(tally.damaged);
}

void DownloadWindow::selectSuspectRows() {
    int found = 0;
    for (int row = 0; row < list_.count(); ++row) {
        const bool suspect = MarkOf(list_.item(row)) == ItemMark::Suspect;
        // Unmarked rows are deselected, which replaces the previous selection. For example, with
        // 10 rows of which 2 are suspect, exactly those 2 end up selected and panel 2 reads
        // "内容可疑项:2".
        list_.setSelected(row, suspect);
        found += suspect ? 1 : 0;
    }
    setStatusPanelText(2, QStringLiteral("内容可疑项:%1").arg(found));
}

} // namespace quillax
