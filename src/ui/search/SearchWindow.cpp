#include "ui/search/SearchWindow.h"

#include "core/search/AddressInput.h"
#include "core/search/AnalysisWalk.h"
#include "core/settings/AppConfig.h"
#include "core/settings/AppValues.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/TextUtil.h"
#include "core/store/QueueKeeper.h"
#include "platform/MessageBoxes.h"
#include "platform/WebBrowser.h"
#include "ui/download/DownloadWindowHost.h"
#include "ui/search/ResultPageReader.h"
#include "ui/shell/QueueKeeping.h"
#include "ui/shell/RepaintBatcher.h"
#include "ui/shell/StartWindow.h"
#include "ui/shell/WindowHelpers.h"

#include "core/download/DownloadOptions.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>

namespace quillax {

namespace {

constexpr int kMinWidth = 600;    // 9000 twips
constexpr int kMinHeight = 333;   // 5000 twips
constexpr int kBarLowestGap = 80; // 1200 twips: the bar stays this far above the bottom edge
// The browser's and the list's shares of the height when the window opens: the list shows a
// dozen rows, not three.
constexpr int kBrowserShare = 3;
constexpr int kListShare = 2;

QPointer<SearchWindow>& current() {
    static QPointer<SearchWindow> window;
    return window;
}

} // namespace

SearchWindow::SearchWindow(SettingsStore& settings, AppValues& values, QWidget* parent,
                           const SearchTimeouts& timeouts)
    : QMainWindow(parent), settings_(settings), values_(values), timeouts_(timeouts) {
    setObjectName(QStringLiteral("searchWindow"));
    MarkWindowOpen(this);
    buildUi();
    buildMenus();
    if (QueueKeeper* keeper = ActiveQueueKeeper()) {
        keeper->attachRecords(&list_);
    }
    resultPage_ = new BrowserResultPage(browser_, this);
    connectBrowser();
    load();
}

SearchWindow::~SearchWindow() {
    dropRuns(); // before the list they write into
}

void SearchWindow::buildUi() {
    setWindowTitle(QStringLiteral("EBSCO数据检索分析-") + QString::fromUtf8(config::kProductTitle));
    setMinimumSize(kMinWidth, kMinHeight);

    paneSplitter_ = new QSplitter(Qt::Vertical, this);
    paneSplitter_->setObjectName(QStringLiteral("paneSplitter"));
    paneSplitter_->setChildrenCollapsible(false);
    paneSplitter_->setHandleWidth(6);
    buildBrowserPane();
    buildListPane();
    buildProgressPanel();
    paneSplitter_->setStretchFactor(0, kBrowserShare);
    paneSplitter_->setStretchFactor(1, kListShare);
    setCentralWidget(paneSplitter_);
    buildStatusBar();
    connectControls();
    fitColumns();
}

void SearchWindow::buildBrowserPane() {
    browserPane_ = new QWidget(paneSplitter_);
    browserPane_->setObjectName(QStringLiteral("browserPane"));
    auto* web = new QVBoxLayout(browserPane_);
    web->setContentsMargins(2, 2, 2, 0);
    auto* addressRow = new QHBoxLayout;
    addressCombo_ = new QComboBox(browserPane_);
    addressCombo_->setObjectName(QStringLiteral("addressCombo"));
    addressCombo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The box shows the page on display and opens what is typed into it; its list holds the
    // visited addresses, which only page loads add to.
    addressCombo_->setEditable(true);
    addressCombo_->setInsertPolicy(QComboBox::NoInsert);
    addressCombo_->setCompleter(nullptr);
    addressCombo_->setToolTip(QStringLiteral("输入网址后按回车打开，下拉可选访问过的网址"));
    clearHistoryButton_ = new QPushButton(QStringLiteral("清空"), browserPane_);
    clearHistoryButton_->setObjectName(QStringLiteral("clearHistoryButton"));
    silentCheck_ = new QCheckBox(QStringLiteral("禁止浏览器弹出脚本提示"), browserPane_);
    silentCheck_->setObjectName(QStringLiteral("silentCheck"));
    addressRow->addWidget(addressCombo_, 1);
    addressRow->addWidget(clearHistoryButton_);
    addressRow->addWidget(silentCheck_);
    web->addLayout(addressRow);
    browser_ = new WebBrowser(browserPane_);
    browser_->setObjectName(QStringLiteral("browser"));
    web->addWidget(browser_, 1);
}

void SearchWindow::buildListPane() {
    listPane_ = new QWidget(paneSplitter_);
    listPane_->setObjectName(QStringLiteral("listPane"));
    auto* listLayout = new QVBoxLayout(listPane_);
    listLayout->setContentsMargins(2, 0, 2, 2);
    auto* countRow = new QHBoxLayout;
    listCaptionLabel_ = new QLabel(QStringLiteral("待下载列表："), listPane_);
    rowCountLabel_ = new QLabel(QStringLiteral("0"), listPane_);
    rowCountLabel_->setObjectName(QStringLiteral("rowCountLabel"));
    countRow->addWidget(listCaptionLabel_);
    countRow->addWidget(rowCountLabel_);
    countRow->addStretch();
    listLayout->addLayout(countRow);
    listView_ = new QTreeView(listPane_);
    listView_->setObjectName(QStringLiteral("listView"));
    listView_->setModel(&list_);
    listView_->setSelectionModel(list_.selectionModel());
    // The window holds the browser: each repaint is composed through OpenGL.
    new RepaintBatcher(listView_);
    listView_->setRootIsDecorated(false);
    listView_->setUniformRowHeights(true);
    listView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The title takes the room the other columns leave and is cut short, so the status stays in
    // view however long a title is; the whole title is its tool tip.
    listView_->setTextElideMode(Qt::ElideRight);
    listView_->header()->setStretchLastSection(false);
    listView_->header()->setSectionResizeMode(AnalysisListModel::ColTitle, QHeaderView::Stretch);
    PaintListStripes(listView_);
    listLayout->addWidget(listView_, 1);
    listLayout->addLayout(buildButtonRow());
}

QHBoxLayout* SearchWindow::buildButtonRow() {
    auto* buttons = new QHBoxLayout;
    addPageButton_ = new QPushButton(QStringLiteral("加入本页到列表"), listPane_);
    addPageButton_->setObjectName(QStringLiteral("addPageButton"));
    addAllButton_ = new QPushButton(addAllCaption(true), listPane_);
    addAllButton_->setObjectName(QStringLiteral("addAllButton"));
    delayLabel_ = new QLabel(QStringLiteral("限速延时："), listPane_);
    delayCombo_ = new QComboBox(listPane_);
    delayCombo_->setObjectName(QStringLiteral("delayCombo"));
    for (int s = 0; s <= 60; ++s) {
        delayCombo_->addItem(QString::number(s), s);
    }
    analyseButton_ = new QPushButton(QStringLiteral("分析下载"), listPane_);
    analyseButton_->setObjectName(QStringLiteral("analyseButton"));
    exportButton_ = new QPushButton(QStringLiteral("导出数据..."), listPane_);
    exportButton_->setObjectName(QStringLiteral("exportButton"));
    buttons->addWidget(addPageButton_);
    buttons->addWidget(addAllButton_);
    buttons->addSpacing(12);
    buttons->addWidget(delayLabel_);
    buttons->addWidget(delayCombo_);
    buttons->addWidget(new QLabel(QStringLiteral("秒"), listPane_));
    buttons->addStretch();
    buttons->addWidget(analyseButton_);
    buttons->addWidget(exportButton_);
    return buttons;
}

void SearchWindow::buildProgressPanel() {
    // The progress panel covers the list pane's buttons while an analysis runs.
    progressPanel_ = new QFrame(listPane_);
    progressPanel_->setObjectName(QStringLiteral("progressPanel"));
    progressPanel_->setFrameShape(QFrame::Panel);
    progressPanel_->setFrameShadow(QFrame::Raised);
    progressPanel_->setAutoFillBackground(true);
    auto* progress = new QHBoxLayout(progressPanel_);
    progressLabel_ = new QLabel(QStringLiteral("正在分析，请稍候..."), progressPanel_);
    progressLabel_->setObjectName(QStringLiteral("progressLabel"));
    stopAnalysisButton_ = new QPushButton(QStringLiteral("停止"), progressPanel_);
    stopAnalysisButton_->setObjectName(QStringLiteral("stopAnalysisButton"));
    progress->addWidget(progressLabel_, 1);
    progress->addWidget(stopAnalysisButton_);
    progressPanel_->hide();
}

void SearchWindow::buildStatusBar() {
    titlePanel_ = new QLabel(this);
    titlePanel_->setObjectName(QStringLiteral("titlePanel"));
    titlePanel_->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(titlePanel_);
    // Page addresses can be of any length: these panels elide them rather than widen the window.
    browserStatusPanel_ = new ElidedLabel(this);
    browserStatusPanel_->setObjectName(QStringLiteral("browserStatusPanel"));
    statusBar()->addWidget(browserStatusPanel_, 3);
    noticePanel_ = new ElidedLabel(this);
    noticePanel_->setObjectName(QStringLiteral("noticePanel"));
    statusBar()->addWidget(noticePanel_, 2);
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    titlePanel_->setText(QString::fromUtf8(config::kProductTitle));
}

void SearchWindow::connectControls() {
    connect(clearHistoryButton_, &QPushButton::clicked, this, [this] {
        addressCombo_->clear();
        showAddress(); // emptying the history leaves the page's address in the box
    });
    connect(addressCombo_->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { openTypedAddress(); });
    connect(addressCombo_, &QComboBox::activated, this, [this](int index) {
        // The box also reports the page on display as chosen when it loses the focus: that is
        // no reason to load the page again under a running take or analysis.
        if (addressCombo_->count() > 0 && index >= 0 &&
            addressCombo_->itemText(index) != browser_->url().toString()) {
            browser_->navigate(addressCombo_->itemText(index));
        }
    });
    connect(silentCheck_, &QCheckBox::toggled, this,
            [this](bool checked) { browser_->setSilent(checked); });
    connect(addPageButton_, &QPushButton::clicked, this, [this] { addThisPage(); });
    connect(addAllButton_, &QPushButton::clicked, this, [this] { addAllPages(); });
    connect(analyseButton_, &QPushButton::clicked, this, [this] { analyseRecords(); });
    connect(exportButton_, &QPushButton::clicked, this, [this] { exportRecords(); });
    connect(stopAnalysisButton_, &QPushButton::clicked, this, [this] { stopAnalysis(); });
    connect(paneSplitter_, &QSplitter::splitterMoved, this, [this] { layoutPanes(); });
    connect(&list_, &QAbstractItemModel::modelReset, this, [this] { refreshCount(); });
    connect(&list_, &QAbstractItemModel::rowsInserted, this, [this] { refreshCount(); });
}

void SearchWindow::connectBrowser() {
    connect(browser_, &WebBrowser::aboutToNavigate, this,
            [this](const QString& address) { statusBar()->setVisible(!isMakerAddress(address)); });
    connect(browser_, &WebBrowser::statusTextChanged, this,
            [this](const QString& text) { browserStatusPanel_->setFullText(text); });
    connect(browser_, &WebBrowser::pageTitleChanged, this,
            [this](const QString& title) { addPageToHistory(title); });
    connect(browser_, &QWebEngineView::urlChanged, this, [this] { showAddress(); });
    // A page that cannot be reached is told in the status bar too, besides the browser's own
    // error page. A load that another navigation cut short is no failure.
    connect(browser_->page(), &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) {
                if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                    showNotice(PageFailedNotice(info.url().toString()));
                    pageFailedShown_ = true;
                } else if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus &&
                           pageFailedShown_) {
                    showNotice(QString());
                }
            });
}

void SearchWindow::showAddress() {
    QLineEdit* edit = addressCombo_->lineEdit();
    // What the user is typing stays until Enter.
    if (edit->hasFocus() && edit->isModified()) {
        return;
    }
    const QString address = browser_->url().toString();
    // The history entry of the page, when there is one, becomes the box's current item: a box
    // whose text names another entry than its current one reports that entry as chosen when it
    // loses the focus.
    const int entry =
        addressCombo_->findText(address, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (entry >= 0) {
        addressCombo_->setCurrentIndex(entry);
    }
    edit->setText(address.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0
                      ? QString()
                      : address);
}

void SearchWindow::showNotice(const QString& text) {
    noticePanel_->setFullText(text);
    pageFailedShown_ = false;
}

void SearchWindow::openTypedAddress() {
    const TypedAddress typed = ReadTypedAddress(addressCombo_->currentText());
    if (typed.kind == TypedAddress::Empty) {
        return;
    }
    if (typed.kind != TypedAddress::Web) {
        // The typed text stays in the box, to be put right.
        ShowMessage(TypedAddressMessage(typed.kind), MsgIcon::Error);
        return;
    }
    addressCombo_->lineEdit()->setText(typed.url.toString());
    browser_->navigate(typed.url.toString(QUrl::FullyEncoded));
}

void SearchWindow::load() {
    using namespace settings_keys;
    settings_.readSmallInt(kSettings, kPromptSavePath, kPromptSavePathDefault,
                           values_.PromptSavePath);
    delayCombo_->setCurrentIndex(10);
    int delay = 10;
    if (settings_.readSmallInt(kSearchWindowSection, kPageDelayIndex, kPageDelayIndexDefault, delay,
                               0, 60)) {
        delayCombo_->setCurrentIndex(delay);
    }
    silentCheck_->setChecked(true);
    browser_->setSilent(true);
    browser_->navigate(QStringLiteral("about:blank"));
}

void SearchWindow::showAndOpenHome() {
    // A size that leaves the browser room; the panes share it when the window first shows.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        resize(std::max(kMinWidth, std::min(1200, area.width() * 9 / 10)),
               std::max(kMinHeight, std::min(820, area.height() * 9 / 10)));
    }
    show();
    openSearchHome();
}

void SearchWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (panesShared_) {
        return;
    }
    // Left to the splitter, the list would get whatever the browser leaves: three rows.
    panesShared_ = true;
    if (QLayout* own = layout()) {
        own->activate();
    }
    const int total = paneSplitter_->height();
    const int browser = total * kBrowserShare / (kBrowserShare + kListShare);
    paneSplitter_->setSizes({browser, total - browser});
    fitColumns();
}

bool SearchWindow::isMakerAddress(const QString& address) const {
    for (const QString& site : {config::makerSite(), config::makerSecondSite()}) {
        const QString host = QUrl(site).host();
        if (!host.isEmpty() && address.contains(host, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

bool SearchWindow::addressListed(const QString& address) const {
    for (int i = 0; i < addressCombo_->count(); ++i) {
        if (addressCombo_->itemText(i).compare(address, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

void SearchWindow::addPageToHistory(const QString& title) {
    if (title.toLower() == QLatin1String("about:blank")) {
        return;
    }
    const QString address = TrimSpaces(browser_->url().toString());
    if (address.isEmpty() || address.toLower() == QLatin1String("about:blank") ||
        addressListed(address) || isMakerAddress(address)) {
        return;
    }
    addressCombo_->addItem(address);
    showAddress(); // the first entry would otherwise become the box's text
}

QString SearchWindow::statusPanelText(int panel) const {
    switch (panel) {
    case 1:
        return titlePanel_->text();
    case 2:
        return browserStatusPanel_->fullText();
    case 3:
        return noticePanel_->fullText();
    default:
        return {};
    }
}

void SearchWindow::refreshCount() {
    rowCountLabel_->setText(list_.rowCountText());
}

void SearchWindow::fitColumns() {
    // The title stretches; the others fit their contents and header. A long save folder gets at
    // most a third of the width, its tool tip shows it whole.
    for (const int column :
         {AnalysisListModel::ColType, AnalysisListModel::ColStatus, AnalysisListModel::ColFolder}) {
        SetListColumnWidth(listView_, column + 1, kFitContentsAndHeader);
    }
    const int folderCap =
        std::max(listView_->header()->minimumSectionSize(), listView_->viewport()->width() / 3);
    if (listView_->columnWidth(AnalysisListModel::ColFolder) > folderCap) {
        listView_->setColumnWidth(AnalysisListModel::ColFolder, folderCap);
    }
}

void SearchWindow::layoutPanes() {
    if (isMinimized()) {
        return;
    }
    const QList<int> sizes = paneSplitter_->sizes();
    if (sizes.size() == 2) {
        const int total = sizes[0] + sizes[1];
        const int barTop = sizes[0];
        if (barTop > height() - kBarLowestGap || barTop < 0) {
            const int top = total * 4 / 5;
            paneSplitter_->setSizes({top, total - top});
        }
    }
    if (progressPanel_->isVisible()) {
        progressPanel_->setGeometry(0, listPane_->height() - 48, listPane_->width(), 48);
    }
    PaintListStripes(listView_);
}

void SearchWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layoutPanes();
}

void SearchWindow::closeEvent(QCloseEvent* event) {
    // A window closed already only waits to be deleted.
    if (IsWindowOpen(this) && !mayClose()) {
        event->ignore();
        return;
    }
    dropRuns();
    if (QueueKeeper* keeper = ActiveQueueKeeper()) {
        keeper->flushNow();
    }
    settings_.writeNumber(settings_keys::kSearchWindowSection, settings_keys::kPageDelayIndex,
                          delayCombo_->currentIndex());
    event->accept();
    if (!IsWindowOpen(this)) {
        return;
    }
    MarkWindowClosed(this);
    // A download window that a hand-over created hidden would otherwise be out of reach.
    ShowDownloadWindow(DownloadWindowShow::IfHidden);
    Q_EMIT closed();
    deleteLater();
}

bool SearchWindow::mayClose() {
    // Rows not analysed yet are lost with the window: the user decides. A close asked for again
    // while the question shows is that same close.
    if (askingToClose_) {
        return false;
    }
    const int waiting = list_.unanalysedCount();
    if (waiting == 0) {
        return true;
    }
    askingToClose_ = true;
    const QPointer<SearchWindow> self(this);
    const MsgResult answer =
        ShowMessage(UnanalysedCloseQuestion(waiting), MsgIcon::Question, MsgButtons::YesNo);
    if (self.isNull()) {
        return false;
    }
    askingToClose_ = false;
    return answer == MsgResult::Yes;
}

void SearchWindow::dropRuns() {
    delete std::exchange(addAll_, nullptr);
    delete std::exchange(analysis_, nullptr);
    addAllTally_.reset();
}

SearchWindow* LoadedSearchWindow() {
    SearchWindow* window = current();
    return window != nullptr && IsWindowOpen(window) ? window : nullptr;
}

SearchWindow* OpenSearchWindow() {
    if (SearchWindow* window = LoadedSearchWindow()) {
        window->show();
        window->raise();
        return window;
    }
    static SettingsStore settings;
    auto* window = new SearchWindow(settings, Values());
    current() = window;
    // The first search window of the run takes back the kept analysis list, whichever window
    // opened it: the first record added later then joins those rows instead of overwriting them.
    RestoreRecordsInto(window->list());
    if (StartWindow* cover = StartWindow::instance()) {
        cover->registerWorkWindow(window);
    }
    window->showAndOpenHome();
    return window;
}

} // namespace quillax
