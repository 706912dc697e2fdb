#include "ui/download/DownloadWindow.h"

#include "core/download/DownloadNeeded.h"

#include "core/settings/AppConfig.h"
#include "core/settings/AppValues.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/TextUtil.h"
#include "core/store/QueueKeeper.h"
#include "platform/DesktopActions.h"
#include "platform/MessageBoxes.h"
#include "platform/SoundPlayer.h"
#include "ui/shell/QueueKeeping.h"
#include "ui/shell/RepaintBatcher.h"
#include "ui/shell/WindowHelpers.h"
#include "ui/shell/WindowLinks.h"

#include "core/download/AddressList.h"
#include "core/download/DownloadScheduler.h"
#include "core/download/PdfCheckRunner.h"
#include "ui/download/LoginPanel.h"
#include "ui/download/PdfPreview.h"

#include <QTimer>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace quillax {

DownloadWindow::DownloadWindow(SettingsStore& settings, AppValues& values, QWidget* parent,
                               const DownloadTimeouts& timeouts, const LoginTimeouts* loginTimeouts)
    : QMainWindow(parent), settings_(settings), values_(values), timeouts_(timeouts) {
    setObjectName(QStringLiteral("fFileDownload"));
    scheduler_ = std::make_unique<DownloadScheduler>(list_, state_, options_, timeouts_);
    buildUi();
    {
        // The login panel lies over the list, in the same place.
        auto* listArea = ListView3->parentWidget();
        PicWebBK = new LoginPanel(
            listArea, loginTimeouts != nullptr ? *loginTimeouts : LoginTimeouts(), &settings_);
        qobject_cast<QGridLayout*>(listArea->layout())->addWidget(PicWebBK, 0, 0);
        connect(PicWebBK, &LoginPanel::titleChanged, this,
                [this](const QString& title) { setStatusPanelText(3, title); });
        connect(PicWebBK->findChild<QCheckBox*>(QStringLiteral("Check2")), &QCheckBox::toggled,
                this, [this] { syncOptions(); });
    }
    buildMenus();
    connectScheduler();
    load();
    // Only after load: the stored choices it puts into the controls are not written back.
    connectSettingsSaving();
}

DownloadWindow::~DownloadWindow() {
    // The engines write into the list and the window state: they go first.
    scheduler_.reset();
}

void DownloadWindow::buildUi() {
    setWindowTitle(QStringLiteral("文件下载-") + QString::fromUtf8(config::kProductTitle));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 0);

    auto* Picture3 = new QFrame(central);
    Picture3->setObjectName(QStringLiteral("Picture3"));
    Picture3->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(Picture3);

    Label7 = new QLabel(Picture3);
    Label7->setObjectName(QStringLiteral("Label7"));
    Command26 = new QPushButton(QStringLiteral("切换"), Picture3);
    Command26->setObjectName(QStringLiteral("Command26"));
    Command26->setToolTip(QStringLiteral("更改下载方式"));
    connect(Command26, &QPushButton::clicked, this, [this] { switchDownloadMethod(); });
    // The list is kept on disk as it changes, so that a crash loses nothing.
    if (QueueKeeper* keeper = ActiveQueueKeeper()) {
        keeper->attachDownloads(&list_);
    }
    connect(&OptionsNotifier::instance(), &OptionsNotifier::downloadMethodChanged, this,
            &DownloadWindow::ApplyDownloadMethod);
    connect(&OptionsNotifier::instance(), &OptionsNotifier::optionsChanged, this,
            &DownloadWindow::RefreshOptions);
    grid->addWidget(Label7, 0, 0);
    grid->addWidget(Command26, 0, 1);

    grid->addWidget(new QLabel(QStringLiteral("线程数："), Picture3), 0, 2);
    Combo1 = new QComboBox(Picture3);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    for (int n = 1; n <= 6; ++n) {
        Combo1->addItem(QString::number(n));
    }
    grid->addWidget(Combo1, 0, 3);

    grid->addWidget(new QLabel(QStringLiteral("同名文件："), Picture3), 1, 0);
    auto* policyRow = new QHBoxLayout;
    Option1 = new QRadioButton(PolicyCaption(DuplicateNamePolicy::Skip), Picture3);
    Option2 = new QRadioButton(PolicyCaption(DuplicateNamePolicy::Overwrite), Picture3);
    Option3 = new QRadioButton(PolicyCaption(DuplicateNamePolicy::Rename), Picture3);
    auto* policyGroup = new QButtonGroup(this);
    Option1->setObjectName(QStringLiteral("Option1"));
    Option2->setObjectName(QStringLiteral("Option2"));
    Option3->setObjectName(QStringLiteral("Option3"));
    for (QRadioButton* option : {Option1, Option2, Option3}) {
        policyGroup->addButton(option);
        policyRow->addWidget(option);
    }
    policyRow->addStretch();
    grid->addLayout(policyRow, 1, 1, 1, 3);

    grid->addWidget(new QLabel(QStringLiteral("两个文件下载间隔："), Picture3), 2, 0);
    auto* intervalRow = new QHBoxLayout;
    Combo2 = new QComboBox(Picture3);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    for (int n = 0; n <= 600; ++n) {
        Combo2->addItem(QString::number(n));
    }
    intervalRow->addWidget(Combo2);
    intervalRow->addWidget(new QLabel(QStringLiteral("秒"), Picture3));
    intervalRow->addStretch();
    grid->addLayout(intervalRow, 2, 1, 1, 3);

    auto* autoRow = new QHBoxLayout;
    Check3 = new QCheckBox(QStringLiteral("自动重新下载："), Picture3);
    Check3->setObjectName(QStringLiteral("Check3"));
    Combo4 = new QComboBox(Picture3);
    Combo4->setObjectName(QStringLiteral("Combo4"));
    Combo4->addItems({QStringLiteral("出错项"), QStringLiteral("文件类型为HTM和HTML项"),
                      QStringLiteral("出错项和文件类型为HTM和HTML项!")});
    Combo4->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    autoRow->addWidget(Check3);
    autoRow->addWidget(Combo4);
    autoRow->addStretch();
    grid->addLayout(autoRow, 3, 0, 1, 4);

    Check4 = new QCheckBox(QStringLiteral("当有待下载项时，自动启动下载"), Picture3);
    Check4->setObjectName(QStringLiteral("Check4"));
    Check5 = new QCheckBox(QStringLiteral("有5个以上下载出错或者网页文件，就停止下载"), Picture3);
    Check5->setObjectName(QStringLiteral("Check5"));
    Check6 = new QCheckBox(QStringLiteral("声音提示"), Picture3);
    Check6->setObjectName(QStringLiteral("Check6"));
    grid->addWidget(Check4, 4, 0, 1, 2);
    grid->addWidget(Check5, 4, 2, 1, 3);
    grid->addWidget(Check6, 5, 0);

    auto* buttons = new QHBoxLayout;
    Command4 = new QPushButton(QStringLiteral("开始下载"), Picture3);
    Command4->setObjectName(QStringLiteral("Command4"));
    Command31 = new QPushButton(QStringLiteral("停止下载"), Picture3);
    Command31->setObjectName(QStringLiteral("Command31"));
    Command31->setToolTip(QStringLiteral("停止下载"));
    Shape1 = new QLabel(Picture3);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFixedSize(14, 14);
    Shape1->setStyleSheet(QStringLiteral("background-color: #2fb34a; border-radius: 7px;"));
    Shape1->setVisible(false);
    buttons->addWidget(Command4);
    buttons->addWidget(Command31);
    buttons->addWidget(Shape1);
    buttons->addStretch();
    grid->addLayout(buttons, 5, 1, 1, 4);

    Command1 = new QPushButton(QStringLiteral("网页登录"), Picture3);
    Command1->setObjectName(QStringLiteral("Command1"));
    buttons->insertWidget(3, Command1);

    auto* listRow = new QHBoxLayout;
    listRow->addWidget(new QLabel(QStringLiteral("下载列表："), Picture3));
    Label1 = new QLabel(QStringLiteral("0条"), Picture3);
    Label1->setObjectName(QStringLiteral("Label1"));
    listRow->addWidget(Label1);
    listRow->addStretch();
    grid->addLayout(listRow, 6, 0, 1, 4);
    grid->setColumnStretch(4, 1);
    layout->addWidget(Picture3);

    auto* listArea = new QWidget(central);
    auto* listGrid = new QGridLayout(listArea);
    listGrid->setContentsMargins(0, 0, 0, 0);
    ListView3 = new QTreeView(listArea);
    ListView3->setObjectName(QStringLiteral("ListView3"));
    ListView3->setToolTip(QStringLiteral("双击鼠标：下载当前项或者打开文件"));
    ListView3->setRootIsDecorated(false);
    ListView3->setUniformRowHeights(true);
    ListView3->setItemsExpandable(false);
    ListView3->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView3->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView3->setModel(&list_);
    ListView3->setSelectionModel(list_.selectionModel());
    new RepaintBatcher(ListView3);
    ListView3->header()->setStretchLastSection(true);
    const int widths[] = {320, 50, 90, 90, 70, 200};
    for (int column = 0; column < DownloadListModel::ColumnCount; ++column) {
        ListView3->setColumnWidth(column, widths[column]);
    }
    fitStatusWordColumns();
    PaintListStripes(ListView3);
    ListView3->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView3->header()->setSectionsClickable(true);
    listGrid->addWidget(ListView3, 0, 0);
    preview_ = new PdfPreview(listArea);
    preview_->hide();
    listGrid->addWidget(preview_, 0, 1);
    layout->addWidget(listArea, 1);
    setCentralWidget(central);

    auto* StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    const int stretches[] = {2, 3, 2, 3};
    for (int i = 0; i < 4; ++i) {
        // Long texts are elided: they must never widen the window past the screen.
        panels_[i] = new ElidedLabel(StatusBar1);
        panels_[i]->setObjectName(QStringLiteral("panel%1").arg(i + 1));
        panels_[i]->installEventFilter(this);
        StatusBar1->addWidget(panels_[i], stretches[i]);
    }
    panels_[0]->setFullText(QString::fromUtf8(config::kPromotionText));
    panels_[0]->setCursor(Qt::PointingHandCursor);
    setStatusBar(StatusBar1);
}

void DownloadWindow::fitStatusWordColumns() {
    // The status words are the longest texts of the size and percent columns: a cut word
    // ("等待重新...") says nothing. Room for a ten-digit size as well.
    using namespace status_words;
    const QStringList words = {kWaitRetry,
                               kUnknown,
                               kFailed,
                               kCancelled,
                               kBigFileSkipped,
                               kCannotReplace,
                               kExistsSkipped,
                               kWaitServer,
                               kWaitLogin,
                               kPdfBroken,
                               QStringLiteral("不存在"),
                               QStringLiteral("9999999999"),
                               QStringLiteral("100%")};
    const QFontMetrics metrics(ListView3->font());
    const int margin =
        2 * (ListView3->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ListView3) +
             1) +
        8;
    int widest = 0;
    for (const QString& word : words) {
        widest = std::max(widest, metrics.horizontalAdvance(word));
    }
    for (const int column : {int(DownloadListModel::ColSize), int(DownloadListModel::ColPercent)}) {
        const int header = ListView3->header()->fontMetrics().horizontalAdvance(
                               list_.headerData(column, Qt::Horizontal).toString()) +
                           margin;
        ListView3->setColumnWidth(
            column, std::max({ListView3->columnWidth(column), widest + margin, header}));
    }
}

void DownloadWindow::fitCountsPanel() {
    // The counts are read at a glance: their panel is as wide as its text, up to half the
    // screen, so that a long text can never widen the window past it.
    ElidedLabel* counts = panels_[3];
    int limit = 600;
    if (const QScreen* screen = this->screen()) {
        limit = screen->availableGeometry().width() / 2;
    }
    const int margin = counts->contentsMargins().left() + counts->contentsMargins().right() + 8;
    counts->setMinimumWidth(
        std::min(limit, counts->fontMetrics().horizontalAdvance(counts->fullText()) + margin));
}

void DownloadWindow::load() {
    using namespace settings_keys;
    state_.LastFinishTime = SecondsSinceMidnight();
    state_.LastFinishMonotonicMs = MonotonicMs();
    setUpListView();

    settings_.readSmallInt(kSettings, kDownloadMethod, kDownloadMethodDefault,
                           values_.DownloadMethod, 1, 2);
    Combo1->setCurrentIndex(0);
    if (values_.DownloadMethod == 1) {
        Combo1->setEnabled(false);
    } else {
        Combo1->setEnabled(true);
        int index = Combo1->currentIndex();
        settings_.readSmallInt(kDownload, kThreads, kThreadsDefault, index, 0, Combo1->count() - 1);
        Combo1->setCurrentIndex(index);
    }
    showDownloadMethod();

    values_.DuplicateNamePolicy =
        settings_.read(kDuplicatePolicySection, kDuplicatePolicy, kDuplicatePolicyDefault);
    // The stored text is compared as it is with the trimmed captions.
    setDuplicatePolicy(values_.DuplicateNamePolicy == PolicyCaption(DuplicateNamePolicy::Skip)
                           ? DuplicateNamePolicy::Skip
                       : values_.DuplicateNamePolicy ==
                               PolicyCaption(DuplicateNamePolicy::Overwrite)
                           ? DuplicateNamePolicy::Overwrite
                           : DuplicateNamePolicy::Rename);

    values_.ProxyAddress = TrimSpaces(settings_.read(kSettings, kProxyAddress, QString()));
    values_.ProxyPort = TrimSpaces(settings_.read(kSettings, kProxyPort, QString()));
    settings_.readSmallInt(kSettings, kProxyEnabled, kProxyEnabledDefault, values_.ProxyEnabled, 0,
                           1);
    settings_.readReal(kSettings, kMaxFileSize, kMaxFileSizeDefault, values_.MaxFileSizeMB);

    RestoreWindowPlacement(settings_, this);
    Combo2->setCurrentIndex(0);
    loadAutomaticOptions();
    syncOptions();
    showDownloadSummary();
    scheduler_->StartMonitor();
}

void DownloadWindow::connectScheduler() {
    DownloadScheduler* s = scheduler_.get();
    connect(Command4, &QPushButton::clicked, s, &DownloadScheduler::Start);
    connect(Command31, &QPushButton::clicked, s, &DownloadScheduler::Stop);
    connect(s, &DownloadScheduler::runningChanged, Shape1, &QWidget::setVisible);
    connect(s, &DownloadScheduler::startEnabledChanged, startAction_, &QAction::setEnabled);
    connect(s, &DownloadScheduler::summaryChanged, this,
            [this](const QString& text) { setStatusPanelText(4, text); });
    connect(s, &DownloadScheduler::statusPanelText, this, &DownloadWindow::setStatusPanelText);
    connect(s, &DownloadScheduler::soundRequested, this,
            [](int number) { PlaySoundResource(number); });
    // The count follows the list, not only the window's activation: hand-overs add rows to a
    // window that is already active.
    connect(&list_, &QAbstractItemModel::rowsInserted, this, [this] { refreshRowCount(); });
    connect(&list_, &QAbstractItemModel::modelReset, this, [this] { refreshRowCount(); });
    // One automatic login for the whole list; the scheduler holds the rows until it ends.
    connect(s, &DownloadScheduler::autoLoginRequested, this, [this, s] {
        if (PicWebBK->automaticLogin()) {
            PicWebBK->logInAutomatically(false);
        } else {
            s->loginNotRun();
        }
    });
    connect(PicWebBK, &LoginPanel::automaticLoginEnded, s, &DownloadScheduler::loginEnded);
    connect(PicWebBK, &LoginPanel::automaticLoginSent, s, &DownloadScheduler::loginSent);
    connect(PicWebBK, &LoginPanel::automaticLoginNotRun, s, &DownloadScheduler::loginNotRun);
    connect(s, &DownloadScheduler::scrollToRow, this,
            [this](int row) { ListView3->scrollTo(list_.index(row, 0)); });
    connect(s, &DownloadScheduler::automaticOptionsCleared, this, [this] {
        Check3->setChecked(false);
        Check4->setChecked(false);
    });
    for (QCheckBox* box : {Check3, Check4, Check5, Check6}) {
        connect(box, &QCheckBox::toggled, this, [this] { syncOptions(); });
    }
    for (QComboBox* box : {Combo1, Combo2, Combo4}) {
        connect(box, &QComboBox::currentIndexChanged, this, [this] { syncOptions(); });
    }
    for (QRadioButton* option : {Option1, Option2, Option3}) {
        connect(option, &QRadioButton::toggled, this, [this] { syncOptions(); });
    }
}

namespace {
bool ReadFlag(const SettingsStore& settings, const QString& key) {
    int value = 0;
    settings.readSmallInt(settings_keys::kDownload, key, QStringLiteral("0"), value, 0, 1);
    return value == 1;
}
} // namespace

void DownloadWindow::loadAutomaticOptions() {
    using namespace settings_keys;
    int index = 0;
    if (settings_.readSmallInt(kDownload, kInterval, QStringLiteral("0"), index, 0,
                               Combo2->count() - 1)) {
        Combo2->setCurrentIndex(index);
    }
    index = 0;
    if (settings_.readSmallInt(kDownload, kAutoRedownloadKind, QStringLiteral("0"), index, 0,
                               Combo4->count() - 1)) {
        Combo4->setCurrentIndex(index);
    }
    Check3->setChecked(ReadFlag(settings_, kAutoRedownload));
    Check4->setChecked(ReadFlag(settings_, kAutoStart));
    Check5->setChecked(ReadFlag(settings_, kStopAtFailures));
    Check6->setChecked(ReadFlag(settings_, kSounds));
    followDownloadAction_->setChecked(ReadFlag(settings_, kAutoLocate));
    // Set as stored, without the click's checks: they ran when the user ticked it, and the
    // login itself turns it off when the panel cannot log in.
    autoLoginBox()->setChecked(ReadFlag(settings_, kAutoLogin));
}

QCheckBox* DownloadWindow::autoLoginBox() const {
    return PicWebBK->findChild<QCheckBox*>(QStringLiteral("Check2"));
}

void DownloadWindow::connectSettingsSaving() {
    using namespace settings_keys;
    // Each choice is stored as it changes, so that a crash keeps it.
    connect(Combo1, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Under method 1 the box shows a disabled "1": the user's thread count stays as stored.
        if (values_.DownloadMethod == 2 && index >= 0) {
            settings_.writeNumber(kDownload, kThreads, index);
        }
    });
    connect(Combo2, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) {
            settings_.writeNumber(kDownload, kInterval, index);
        }
    });
    connect(Combo4, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) {
            settings_.writeNumber(kDownload, kAutoRedownloadKind, index);
        }
    });
    const auto flag = [this](const QString& key) {
        return [this, key](bool on) { settings_.writeNumber(kDownload, key, on ? 1 : 0); };
    };
    connect(Check3, &QCheckBox::toggled, this, flag(kAutoRedownload));
    connect(Check4, &QCheckBox::toggled, this, flag(kAutoStart));
    connect(Check5, &QCheckBox::toggled, this, flag(kStopAtFailures));
    connect(Check6, &QCheckBox::toggled, this, flag(kSounds));
    connect(followDownloadAction_, &QAction::toggled, this, flag(kAutoLocate));
    connect(autoLoginBox(), &QCheckBox::toggled, this, flag(kAutoLogin));
    for (QRadioButton* option : {Option1, Option2, Option3}) {
        connect(option, &QRadioButton::toggled, this, [this](bool on) {
            if (on) {
                values_.DuplicateNamePolicy = PolicyCaption(duplicatePolicy());
                settings_.write(kDuplicatePolicySection, kDuplicatePolicy,
                                values_.DuplicateNamePolicy);
            }
        });
    }
}

void DownloadWindow::syncOptions() {
    options_.method = values_.DownloadMethod;
    options_.threadCount = Combo1->currentIndex() + 1;
    options_.intervalSeconds = std::max(0, Combo2->currentIndex());
    options_.policy = duplicatePolicy();
    options_.autoRedownload = Check3->isChecked();
    options_.autoRedownloadKind = Combo4->currentIndex();
    options_.autoStart = Check4->isChecked();
    options_.stopAtFiveFailures = Check5->isChecked();
    options_.sounds = Check6->isChecked();
    options_.autoLocate = followDownloadAction_ != nullptr && followDownloadAction_->isChecked();
    options_.autoLogin = PicWebBK != nullptr && PicWebBK->automaticLogin();
    options_.maxFileSizeMB = values_.MaxFileSizeMB;
    options_.proxyEnabled = values_.ProxyEnabled;
    options_.proxyAddress = values_.ProxyAddress;
    options_.proxyPort = values_.ProxyPort;
}

void DownloadWindow::setUpListView() {
    list_.clear();
    refreshRowCount();
}

void DownloadWindow::showDownloadMethod() {
    Label7->setText(QStringLiteral("下载方式：") + QString::number(values_.DownloadMethod));
}

void DownloadWindow::RefreshOptions() {
    syncOptions();
}

void DownloadWindow::ApplyDownloadMethod(int method) {
    values_.DownloadMethod = method == 1 ? 1 : 2;
    Combo1->setEnabled(values_.DownloadMethod == 2);
    if (values_.DownloadMethod == 2) {
        Combo1->setCurrentIndex(0);
    }
    showDownloadMethod();
    syncOptions(); // running downloads go on; the next start uses the new method
}

void DownloadWindow::switchDownloadMethod() {
    values_.DownloadMethod = values_.DownloadMethod == 2 ? 1 : 2;
    settings_.writeNumber(settings_keys::kSettings, settings_keys::kDownloadMethod,
                          values_.DownloadMethod);
    Combo1->setCurrentIndex(0);
    Combo1->setEnabled(values_.DownloadMethod == 2);
    showDownloadMethod();
    syncOptions(); // running downloads go on; the next start uses the new method
}

DuplicateNamePolicy DownloadWindow::duplicatePolicy() const {
    if (Option1->isChecked()) {
        return DuplicateNamePolicy::Skip;
    }
    if (Option2->isChecked()) {
        return DuplicateNamePolicy::Overwrite;
    }
    return DuplicateNamePolicy::Rename;
}

void DownloadWindow::setDuplicatePolicy(DuplicateNamePolicy policy) {
    switch (policy) {
    case DuplicateNamePolicy::Skip:
        Option1->setChecked(true);
        break;
    case DuplicateNamePolicy::Overwrite:
        Option2->setChecked(true);
        break;
    case DuplicateNamePolicy::Rename:
        Option3->setChecked(true);
        break;
    }
}

bool DownloadWindow::decideDownloadNeeded(int row) {
    return quillax::decideDownloadNeeded(list_, row, duplicatePolicy());
}

QString DownloadWindow::renamedSavePath(const QString& folder, const QString& name,
                                        const QString& type, QString* newName) const {
    return quillax::renamedSavePath(folder, name, type, duplicatePolicy(), newName);
}

void DownloadWindow::showDownloadSummary() {
    setStatusPanelText(4, list_.summaryText());
}

void DownloadWindow::refreshRowCount() {
    Label1->setText(list_.rowCountText());
}

QString DownloadWindow::statusPanelText(int panel) const {
    return panel >= 1 && panel <= 4 ? panels_[panel - 1]->fullText() : QString();
}

void DownloadWindow::setStatusPanelText(int panel, const QString& text) {
    if (panel >= 1 && panel <= 4) {
        panels_[panel - 1]->setFullText(text);
    }
    if (panel == 4) {
        fitCountsPanel();
    }
}

void DownloadWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        refreshRowCount();
    }
    QMainWindow::changeEvent(event);
}

bool DownloadWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == panels_[0]) {
            OpenInBrowser(config::makerSecondSite(), false);
            return true;
        }
        if (watched == panels_[1]) {
            // The panel shows a key ("a|b"), a progress text or a path: only a web address of it
            // is opened, never another scheme.
            const QString address = BrowsableAddress(panels_[1]->fullText());
            if (!address.isEmpty()) {
                OpenInBrowser(address, true);
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void DownloadWindow::closeEvent(QCloseEvent* event) {
    using namespace settings_keys;
    if (closing_) {
        event->accept();
        return;
    }
    // Stored even when the user then keeps the window open.
    values_.DuplicateNamePolicy = PolicyCaption(duplicatePolicy());
    settings_.write(kDuplicatePolicySection, kDuplicatePolicy, values_.DuplicateNamePolicy);
    settings_.writeNumber(kSettings, kDownloadMethod, values_.DownloadMethod);

    const bool busy = scheduler_->singleStream().isTransferring() ||
                      scheduler_->threads().memberCount() > 1 || !list_.isListFinished() ||
                      scheduler_->isRunning();
    if (busy && ShowMessage(QStringLiteral("正在下载文件或者下载没有完成，要强制关闭窗口吗？"),
                            MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes) {
        event->ignore();
        return;
    }
    scheduler_->StopTimers();
    PicWebBK->stopKeepAlive();
    scheduler_->Stop();
    scheduler_->singleStream().Cancel();
    if (QueueKeeper* keeper = ActiveQueueKeeper()) {
        keeper->flushNow(); // the list goes with the window soon
    }
    SaveWindowPlacement(settings_, this);
    // Under method 1 the box shows a disabled "1": the user's thread count stays as stored.
    if (values_.DownloadMethod == 2) {
        settings_.writeNumber(kDownload, kThreads, Combo1->currentIndex());
    }
    event->accept();
    // Not loaded from now on; the object goes once the transfer loop and the login waits that
    // may still be on the stack have returned.
    closing_ = true;
    setObjectName(QString());
    idleCheck_ = new QTimer(this);
    idleCheck_->setInterval(50);
    connect(idleCheck_, &QTimer::timeout, this, [this] { deleteWhenIdle(); });
    idleCheck_->start();
}

void DownloadWindow::deleteWhenIdle() {
    if (!closing_ || scheduler_->singleStream().isTransferring() || PicWebBK->busy()) {
        return;
    }
    idleCheck_->stop();
    deleteLater();
}

int DownloadWindow::selectedRow() const {
    // The row the user clicked last, when it is selected: with ctrl-clicks the first selected
    // row in list order is not the one the user means.
    const QModelIndex current = ListView3->currentIndex();
    if (current.isValid() && ListView3->selectionModel()->isRowSelected(current.row(), {})) {
        return current.row();
    }
    const QModelIndexList rows = ListView3->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

bool DownloadWindow::downloadRunning() {
    return scheduler_->isRunning() || scheduler_->singleStream().isTransferring() ||
           scheduler_->threads().memberCount() > 1;
}

bool DownloadWindow::busyGuard() {
    return scheduler_->isRunning() || state_.IsDownloading;
}

} // namespace quillax
