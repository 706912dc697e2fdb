/*
 * The main window for one download session: option controls, a login panel, a list view and four
 * status panels. Its list, state, options and scheduler are references into the session, which the
 * window either shares or owns. The constructor builds the UI and places the login panel. It then
 * wires the scheduler, restores stored choices, and only after that connects saving, so restored
 * values are not written back. Every control change runs syncOptions, which copies the controls
 * into the session's options. Scheduler signals drive the lamp and the status panels. A confirmed
 * close stops transfers, cuts all links from the session and deletes the window later.
 */
#include "ui/download/DownloadWindow.h"

#include "core/download/DownloadNeeded.h"
#include "core/download/DownloadSession.h"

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

// Shows a session owned elsewhere; ownSession_ stays empty, so the window never deletes this
// session.
DownloadWindow::DownloadWindow(DownloadSession& session, SettingsStore& settings, AppValues& values,
                               QWidget* parent, const LoginTimeouts* loginTimeouts)
    : DownloadWindow(nullptr, &session, settings, values, parent, loginTimeouts) {}

// The window takes ownership of the session, which then goes when the window goes.
DownloadWindow::DownloadWindow(std::unique_ptr<DownloadSession> session, SettingsStore& settings,
                               AppValues& values, QWidget* parent,
                               const LoginTimeouts* loginTimeouts)
    : DownloadWindow(std::move(session), nullptr, settings, values, parent, loginTimeouts) {}

// A fresh session built from the given timeouts and owned by this window.
DownloadWindow::DownloadWindow(SettingsStore& settings, AppValues& values, QWidget* parent,
                               const DownloadTimeouts& timeouts, const LoginTimeouts* loginTimeouts)
    : DownloadWindow(std::make_unique<DownloadSession>(timeouts), nullptr, settings, values, parent,
                     loginTimeouts) {
    // A window of its own keeps its list as the program's keeper says, as the program's
    // session is kept by the program.
    if (QueueKeeper* keeper = ActiveQueueKeeper()) {
        KeepSessionWith(session_, keeper);
    }
}

// session_ binds to shared when it is given and to the owned session otherwise, so at least one of
// the two must be set. Because session_ reads ownSession_, ownSession_ must be declared before
// session_ in the class. The later references depend on session_ in the same way.
DownloadWindow::DownloadWindow(std::unique_ptr<DownloadSession> own, DownloadSession* shared,
                               SettingsStore& settings, AppValues& values, QWidget* parent,
                               const LoginTimeouts* loginTimeouts)
    : QMainWindow(parent), settings_(settings), values_(values), ownSession_(std::move(own)),
      session_(shared != nullptr ? *shared : *ownSession_), list_(session_.list()),
      state_(session_.state()), options_(session_.options()), scheduler_(&session_.scheduler()) {
    setObjectName(QStringLiteral("downloadWindow"));
    MarkWindowOpen(this);
    // This must come first: the login panel needs listView_'s parent widget, and every later step
    // uses controls created here.
    buildUi();
    {
        // The login panel lies over the list, in the same place.
        auto* listArea = listView_->parentWidget();
        // A null timeouts pointer falls back to default LoginTimeouts. The cast assumes
        // buildListArea gave the list area a QGridLayout.
        loginPanel_ = new LoginPanel(
            listArea, loginTimeouts != nullptr ? *loginTimeouts : LoginTimeouts(), &settings_);
        qobject_cast<QGridLayout*>(listArea->layout())->addWidget(loginPanel_, 0, 0);
        connect(loginPanel_, &LoginPanel::titleChanged, this,
                [this](const QString& title) { setStatusPanelText(3, title); });
        // Toggling automatic login updates options_.autoLogin at once, like every other option
        // control.
        connect(loginPanel_->autoLoginCheck(), &QCheckBox::toggled, this,
                [this] { syncOptions(); });
    }
    buildMenus();
    // Connected before the choices are restored, so each restored control also runs syncOptions
    // through these connections.
    connectScheduler();
    restoreStoredChoices();
    // Only after restoring: the stored choices it puts into the controls are not written back.
    connectSettingsSaving();
}

// When closeEvent has already called leaveSession, a second call only disconnects what is already
// gone.
DownloadWindow::~DownloadWindow() {
    // A session that outlives the window must not call into its parts while they go.
    leaveSession();
}

// Removes every connection from the list, the scheduler, its PDF-check runner and the selection
// model to this window. A shared session that lives on can then no longer call into a window being
// destroyed. The login panel's connections to the scheduler are cut as well, since the panel goes
// with the window.
void DownloadWindow::leaveSession() {
    for (QObject* part : {static_cast<QObject*>(&list_), static_cast<QObject*>(scheduler_),
                          static_cast<QObject*>(&scheduler_->pdfCheckRunner()),
                          static_cast<QObject*>(list_.selectionModel())}) {
        part->disconnect(this);
    }
    if (loginPanel_ != nullptr) {
        loginPanel_->disconnect(scheduler_);
    }
}

// The options frame sits above the list area, and the stretch factor 1 gives the list all extra
// height. Method and option changes announced through OptionsNotifier reach this window from here
// on, before the login panel exists.
void DownloadWindow::buildUi() {
    setWindowTitle(QStringLiteral("文件下载-") + QString::fromUtf8(config::kProductTitle));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 0);
    auto* optionsFrame = new QFrame(central);
    optionsFrame->setObjectName(QStringLiteral("optionsFrame"));
    optionsFrame->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(optionsFrame);
    buildMethodRows(grid, optionsFrame);
    buildAutomaticRows(grid, optionsFrame);
    buildButtonRows(grid, optionsFrame);
    // Only column 4 takes spare width, so the controls in columns 0 to 3 keep their natural size.
    grid->setColumnStretch(4, 1);
    layout->addWidget(optionsFrame);
    layout->addWidget(buildListArea(central), 1);
    setCentralWidget(central);
    buildStatusBar();
    connect(&OptionsNotifier::instance(), &OptionsNotifier::downloadMethodChanged, this,
            &DownloadWindow::applyDownloadMethod);
    connect(&OptionsNotifier::instance(), &OptionsNotifier::optionsChanged, this,
            &DownloadWindow::applyChangedOptions);
}

void DownloadWindow::buildMethodRows(QGridLayout* grid, QWidget* frame) {
    methodLabel_ = new QLabel(frame);
    methodLabel_->setObjectName(QStringLiteral("methodLabel"));
    switchMethodButton_ = new QPushButton(QStringLiteral("切换"), frame);
    switchMethodButton_->setObjectName(QStringLiteral("switchMethodButton"));
    switchMethodButton_->setToolTip(QStringLiteral("更改下载方式"));
    connect(switchMethodButton_, &QPushButton::clicked, this, [this] { switchDownloadMethod(); });
    grid->addWidget(methodLabel_, 0, 0);
    grid->addWidget(switchMethodButton_, 0, 1);

    grid->addWidget(new QLabel(QStringLiteral("线程数："), frame), 0, 2);
    threadCountCombo_ = new QComboBox(frame);
    threadCountCombo_->setObjectName(QStringLiteral("threadCountCombo"));
    // Index n-1 holds n threads. syncOptions adds 1 to the index, and the index itself is what
    // gets stored.
    for (int n = 1; n <= 6; ++n) {
        threadCountCombo_->addItem(QString::number(n));
    }
    grid->addWidget(threadCountCombo_, 0, 3);

    grid->addWidget(new QLabel(QStringLiteral("同名文件："), frame), 1, 0);
    auto* policyRow = new QHBoxLayout;
    skipOption_ = new QRadioButton(PolicyCaption(DuplicateNamePolicy::Skip), frame);
    overwriteOption_ = new QRadioButton(PolicyCaption(DuplicateNamePolicy::Overwrite), frame);
    renameOption_ = new QRadioButton(PolicyCaption(DuplicateNamePolicy::Rename), frame);
    // The group makes the three options exclusive, so duplicatePolicy can test them in order.
    auto* policyGroup = new QButtonGroup(this);
    skipOption_->setObjectName(QStringLiteral("skipOption"));
    overwriteOption_->setObjectName(QStringLiteral("overwriteOption"));
    renameOption_->setObjectName(QStringLiteral("renameOption"));
    for (QRadioButton* option : {skipOption_, overwriteOption_, renameOption_}) {
        policyGroup->addButton(option);
        policyRow->addWidget(option);
    }
    policyRow->addStretch();
    grid->addLayout(policyRow, 1, 1, 1, 3);

    grid->addWidget(new QLabel(QStringLiteral("两个文件下载间隔："), frame), 2, 0);
    auto* intervalRow = new QHBoxLayout;
    intervalCombo_ = new QComboBox(frame);
    intervalCombo_->setObjectName(QStringLiteral("intervalCombo"));
    // The index equals the seconds (0 to 600), so both the stored interval and
    // options_.intervalSeconds use the index as it is.
    for (int n = 0; n <= 600; ++n) {
        intervalCombo_->addItem(QString::number(n));
    }
    intervalRow->addWidget(intervalCombo_);
    intervalRow->addWidget(new QLabel(QStringLiteral("秒"), frame));
    intervalRow->addStretch();
    grid->addLayout(intervalRow, 2, 1, 1, 3);
}

void DownloadWindow::buildAutomaticRows(QGridLayout* grid, QWidget* frame) {
    auto* autoRow = new QHBoxLayout;
    autoRedownloadCheck_ = new QCheckBox(QStringLiteral("自动重新下载："), frame);
    autoRedownloadCheck_->setObjectName(QStringLiteral("autoRedownloadCheck"));
    autoRedownloadKindCombo_ = new QComboBox(frame);
    autoRedownloadKindCombo_->setObjectName(QStringLiteral("autoRedownloadKindCombo"));
    // The order is meaningful: the index goes into options_.autoRedownloadKind and into the
    // settings, so reordering would change what stored values mean.
    autoRedownloadKindCombo_->addItems({QStringLiteral("出错项"),
                                        QStringLiteral("文件类型为HTM和HTML项"),
                                        QStringLiteral("出错项和文件类型为HTM和HTML项!")});
    autoRedownloadKindCombo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    autoRow->addWidget(autoRedownloadCheck_);
    autoRow->addWidget(autoRedownloadKindCombo_);
    autoRow->addStretch();
    grid->addLayout(autoRow, 3, 0, 1, 4);

    autoStartCheck_ = new QCheckBox(QStringLiteral("当有待下载项时，自动启动下载"), frame);
    autoStartCheck_->setObjectName(QStringLiteral("autoStartCheck"));
    stopAtFailuresCheck_ =
        new QCheckBox(QStringLiteral("有5个以上下载出错或者网页文件，就停止下载"), frame);
    stopAtFailuresCheck_->setObjectName(QStringLiteral("stopAtFailuresCheck"));
    soundsCheck_ = new QCheckBox(QStringLiteral("声音提示"), frame);
    soundsCheck_->setObjectName(QStringLiteral("soundsCheck"));
    // Row 5 column 0 holds the sounds box; buildButtonRows fills the rest of row 5 from column 1.
    grid->addWidget(autoStartCheck_, 4, 0, 1, 2);
    grid->addWidget(stopAtFailuresCheck_, 4, 2, 1, 3);
    grid->addWidget(soundsCheck_, 5, 0);
}

void DownloadWindow::buildButtonRows(QGridLayout* grid, QWidget* frame) {
    auto* buttons = new QHBoxLayout;
    startButton_ = new QPushButton(QStringLiteral("开始下载"), frame);
    startButton_->setObjectName(QStringLiteral("startButton"));
    stopButton_ = new QPushButton(QStringLiteral("停止下载"), frame);
    stopButton_->setObjectName(QStringLiteral("stopButton"));
    stopButton_->setToolTip(QStringLiteral("停止下载"));
    runningLamp_ = new QLabel(frame);
    runningLamp_->setObjectName(QStringLiteral("runningLamp"));
    runningLamp_->setFixedSize(14, 14);
    // A 7px radius on a 14px square draws the lamp as a circle.
    runningLamp_->setStyleSheet(QStringLiteral("background-color: #2fb34a; border-radius: 7px;"));
    // A window showing a session that runs already shows it running.
    runningLamp_->setVisible(scheduler_->isRunning());
    buttons->addWidget(startButton_);
    buttons->addWidget(stopButton_);
    buttons->addWidget(runningLamp_);
    buttons->addStretch();
    grid->addLayout(buttons, 5, 1, 1, 4);

    loginButton_ = new QPushButton(QStringLiteral("网页登录"), frame);
    loginButton_->setObjectName(QStringLiteral("loginButton"));
    // Position 3 follows start, stop and the lamp and comes before the stretch, keeping the button
    // at the left.
    buttons->insertWidget(3, loginButton_);

    auto* listRow = new QHBoxLayout;
    listRow->addWidget(new QLabel(QStringLiteral("下载列表："), frame));
    // A placeholder until refreshRowCount sets the list's own count text.
    rowCountLabel_ = new QLabel(QStringLiteral("0条"), frame);
    rowCountLabel_->setObjectName(QStringLiteral("rowCountLabel"));
    listRow->addWidget(rowCountLabel_);
    listRow->addStretch();
    grid->addLayout(listRow, 6, 0, 1, 4);
}

QWidget* DownloadWindow::buildListArea(QWidget* central) {
    auto* listArea = new QWidget(central);
    auto* listGrid = new QGridLayout(listArea);
    listGrid->setContentsMargins(0, 0, 0, 0);
    listView_ = new QTreeView(listArea);
    listView_->setObjectName(QStringLiteral("listView"));
    listView_->setToolTip(QStringLiteral("双击鼠标：下载当前项或者打开文件"));
    listView_->setRootIsDecorated(false);
    listView_->setUniformRowHeights(true);
    listView_->setItemsExpandable(false);
    listView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView_->setModel(&list_);
    // The view uses the list's own selection model, so code reading list_.selectionModel() sees
    // what the user selected.
    listView_->setSelectionModel(list_.selectionModel());
    new RepaintBatcher(listView_);
    listView_->header()->setStretchLastSection(true);
    // One width per column, so the array needs at least DownloadListModel::ColumnCount entries.
    const int widths[] = {320, 50, 90, 90, 70, 200};
    for (int column = 0; column < DownloadListModel::ColumnCount; ++column) {
        listView_->setColumnWidth(column, widths[column]);
    }
    // This runs after the defaults, and it can only widen the size and percent columns, never
    // narrow them.
    fitStatusWordColumns();
    PaintListStripes(listView_);
    listView_->setContextMenuPolicy(Qt::CustomContextMenu);
    listView_->header()->setSectionsClickable(true);
    listGrid->addWidget(listView_, 0, 0);
    // The preview shares the grid's row 0 with the list in column 1 and stays hidden until shown.
    preview_ = new PdfPreview(listArea);
    preview_->hide();
    listGrid->addWidget(preview_, 0, 1);
    return listArea;
}

void DownloadWindow::buildStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("statusBar"));
    // The four panels share the spare width in the ratio 2:3:2:3.
    const int stretches[] = {2, 3, 2, 3};
    for (int i = 0; i < 4; ++i) {
        // Long texts are elided: they must never widen the window past the screen.
        panels_[i] = new ElidedLabel(bar);
        panels_[i]->setObjectName(QStringLiteral("panel%1").arg(i + 1));
        // Filtering lets eventFilter act on clicks in panels 1 and 2.
        panels_[i]->installEventFilter(this);
        bar->addWidget(panels_[i], stretches[i]);
    }
    panels_[0]->setFullText(QString::fromUtf8(config::kPromotionText));
    panels_[0]->setCursor(Qt::PointingHandCursor);
    setStatusBar(bar);
}

// Example: with a focus-frame margin of 2, margin is 2*(2+1)+8 = 14. Each of the two columns then
// becomes the largest of three widths: its current width, the widest word plus 14, and its header
// text plus 14.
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
    const QFontMetrics metrics(listView_->font());
    const int margin =
        2 * (listView_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, listView_) +
             1) +
        8;
    int widest = 0;
    for (const QString& word : words) {
        widest = std::max(widest, metrics.horizontalAdvance(word));
    }
    for (const int column : {int(DownloadListModel::ColSize), int(DownloadListModel::ColPercent)}) {
        const int header = listView_->header()->fontMetrics().horizontalAdvance(
                               list_.headerData(column, Qt::Horizontal).toString()) +
                           margin;
        listView_->setColumnWidth(
            column, std::max({listView_->columnWidth(column), widest + margin, header}));
    }
}

// Example: on a screen 1920 pixels wide the limit is 960. A text 300 pixels wide, with zero
// contents margins, gives a minimum width of 308. Without a screen the limit is 600.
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

void DownloadWindow::restoreStoredChoices() {
    using namespace settings_keys;
    // The last-finish time is stamped as now on both the wall clock (seconds since midnight) and
    // the monotonic clock.
    state_.LastFinishTime = SecondsSinceMidnight();
    state_.LastFinishMonotonicMs = MonotonicMs();
    // The session's list as it is: items handed over, or kept from a window closed before.
    refreshRowCount();

    // The method is read within 1 to 2. Index 0 is set first, so under method 1 the disabled box
    // shows one thread. Under method 2 the stored index is read, limited to the box's range.
    settings_.readSmallInt(kSettings, kDownloadMethod, kDownloadMethodDefault,
                           values_.DownloadMethod, 1, 2);
    threadCountCombo_->setCurrentIndex(0);
    if (values_.DownloadMethod == 1) {
        threadCountCombo_->setEnabled(false);
    } else {
        threadCountCombo_->setEnabled(true);
        int index = threadCountCombo_->currentIndex();
        settings_.readSmallInt(kDownload, kThreads, kThreadsDefault, index, 0,
                               threadCountCombo_->count() - 1);
        threadCountCombo_->setCurrentIndex(index);
    }
    showDownloadMethod();

    // Any stored text that matches neither caption, including an empty one, selects Rename.
    values_.DuplicateNamePolicy =
        settings_.read(kDuplicatePolicySection, kDuplicatePolicy, kDuplicatePolicyDefault);
    // The stored text is compared as it is with the trimmed captions.
    setDuplicatePolicy(values_.DuplicateNamePolicy == PolicyCaption(DuplicateNamePolicy::Skip)
                           ? DuplicateNamePolicy::Skip
                       : values_.DuplicateNamePolicy ==
                               PolicyCaption(DuplicateNamePolicy::Overwrite)
                           ? DuplicateNamePolicy::Overwrite
                           : DuplicateNamePolicy::Rename);

    // Proxy address and port are trimmed here, so syncOptions copies them without surrounding
    // spaces.
    values_.ProxyAddress = TrimSpaces(settings_.read(kSettings, kProxyAddress, QString()));
    values_.ProxyPort = TrimSpaces(settings_.read(kSettings, kProxyPort, QString()));
    settings_.readSmallInt(kSettings, kProxyEnabled, kProxyEnabledDefault, values_.ProxyEnabled, 0,
                           1);
    settings_.readReal(kSettings, kMaxFileSize, kMaxFileSizeDefault, values_.MaxFileSizeMB);

    RestoreWindowPlacement(settings_, this, settings_keys::kDownloadWindowPlacement);
    // Index 0 is set first because loadAutomaticOptions moves the box only when a stored value is
    // read.
    intervalCombo_->setCurrentIndex(0);
    loadAutomaticOptions();
    // Called again explicitly: the proxy and size values set above change no control, so no signal
    // would copy them into options_.
    syncOptions();
    showDownloadSummary();
    // The monitor starts only once options_ holds every restored choice.
    scheduler_->StartMonitor();
}

void DownloadWindow::connectStatusNews() {
    // Panel 2 names the row at hand; panel 3 says how its connection, a failure, a server's
    // pause or a failed login stands, whichever came last.
    DownloadScheduler* s = scheduler_;
    // The row's name is read at the moment the signal arrives.
    connect(s, &DownloadScheduler::transferStarted, this, [this](int row) {
        setStatusPanelText(2, QStringLiteral("正在下载:") + list_.item(row).name);
    });
    connect(s, &DownloadScheduler::connectionStateChanged, this,
            [this](SingleStreamEngine::ConnectionState state, int code, const QString& text) {
                setStatusPanelText(
                    3, SingleStreamEngine::StateText(static_cast<int>(state), code, text));
            });
    // A finished transfer writes panel 2 only. A failure with a reason writes panel 3 as well, and
    // a failure without one leaves panel 3 unchanged.
    connect(s, &DownloadScheduler::transferOutcome, this,
            [this](int row, TransferEngine::Outcome outcome, const QString& reason) {
                const bool failed = outcome == TransferEngine::Outcome::Failed;
                setStatusPanelText(
                    2, (failed ? QStringLiteral("下载失败:") : QStringLiteral("完成下载:")) +
                           list_.item(row).name);
                if (failed && !reason.isEmpty()) {
                    setStatusPanelText(3, reason);
                }
            });
    connect(s, &DownloadScheduler::rowFailed, this,
            [this](int, const QString& reason) { setStatusPanelText(3, reason); });
    connect(s, &DownloadScheduler::serverPauseChanged, this, [this](qint64 remainingMs) {
        // A remaining time of zero or less clears the panel.
        setStatusPanelText(3, remainingMs > 0 ? PauseText(remainingMs) : QString());
    });
    // A released hold leaves the panel to what comes next.
    connect(s, &DownloadScheduler::loginHoldChanged, this,
            [this](bool held, const QString& message) {
                if (held) {
                    setStatusPanelText(3, HeldByLoginText(message));
                }
            });
}

void DownloadWindow::connectScheduler() {
    DownloadScheduler* s = scheduler_;
    // The buttons call the scheduler directly; the window keeps no run state of its own.
    connect(startButton_, &QPushButton::clicked, s, &DownloadScheduler::Start);
    connect(stopButton_, &QPushButton::clicked, s, &DownloadScheduler::Stop);
    connect(s, &DownloadScheduler::runningChanged, runningLamp_, &QWidget::setVisible);
    // The start action is enabled or disabled by the scheduler alone.
    connect(s, &DownloadScheduler::startEnabledChanged, startAction_, &QAction::setEnabled);
    connect(s, &DownloadScheduler::summaryChanged, this,
            [this](const QString& text) { setStatusPanelText(4, text); });
    connectStatusNews();
    connect(s, &DownloadScheduler::soundRequested, this,
            [](int number) { PlaySoundResource(number); });
    // The count follows the list, not only the window's activation: hand-overs add rows to a
    // window that is already active.
    connect(&list_, &QAbstractItemModel::rowsInserted, this, [this] { refreshRowCount(); });
    connect(&list_, &QAbstractItemModel::modelReset, this, [this] { refreshRowCount(); });
    // One automatic login for the whole list; the scheduler holds the rows until it ends.
    connect(s, &DownloadScheduler::autoLoginRequested, this, [this, s] {
        if (loginPanel_->automaticLogin()) {
            loginPanel_->logInAutomatically(false);
        } else {
            s->loginNotRun();
        }
    });
    connect(loginPanel_, &LoginPanel::automaticLoginEnded, s, &DownloadScheduler::loginEnded);
    connect(loginPanel_, &LoginPanel::automaticLoginSent, s, &DownloadScheduler::loginSent);
    connect(loginPanel_, &LoginPanel::automaticLoginNotRun, s, &DownloadScheduler::loginNotRun);
    connect(s, &DownloadScheduler::scrollToRow, this,
            [this](int row) { listView_->scrollTo(list_.index(row, 0)); });
    // Unticking the boxes sends their toggled signals, which run syncOptions and, once saving is
    // connected, store 0 for both.
    connect(s, &DownloadScheduler::automaticOptionsCleared, this, [this] {
        autoRedownloadCheck_->setChecked(false);
        autoStartCheck_->setChecked(false);
    });
    // Any change of any option control copies the whole set into options_, not just the changed
    // field.
    for (QCheckBox* box :
         {autoRedownloadCheck_, autoStartCheck_, stopAtFailuresCheck_, soundsCheck_}) {
        connect(box, &QCheckBox::toggled, this, [this] { syncOptions(); });
    }
    for (QComboBox* box : {threadCountCombo_, intervalCombo_, autoRedownloadKindCombo_}) {
        connect(box, &QComboBox::currentIndexChanged, this, [this] { syncOptions(); });
    }
    for (QRadioButton* option : {skipOption_, overwriteOption_, renameOption_}) {
        connect(option, &QRadioButton::toggled, this, [this] { syncOptions(); });
    }
}

namespace {
// Reads with the default "0" within 0 to 1, and gives true only when the value read is 1.
bool ReadFlag(const SettingsStore& settings, const QString& key) {
    int value = 0;
    settings.readSmallInt(settings_keys::kDownload, key, QStringLiteral("0"), value, 0, 1);
    return value == 1;
}
} // namespace

void DownloadWindow::loadAutomaticOptions() {
    using namespace settings_keys;
    int index = 0;
    // The box keeps index 0 when readSmallInt reports no value.
    if (settings_.readSmallInt(kDownload, kInterval, QStringLiteral("0"), index, 0,
                               intervalCombo_->count() - 1)) {
        intervalCombo_->setCurrentIndex(index);
    }
    index = 0;
    if (settings_.readSmallInt(kDownload, kAutoRedownloadKind, QStringLiteral("0"), index, 0,
                               autoRedownloadKindCombo_->count() - 1)) {
        autoRedownloadKindCombo_->setCurrentIndex(index);
    }
    autoRedownloadCheck_->setChecked(ReadFlag(settings_, kAutoRedownload));
    autoStartCheck_->setChecked(ReadFlag(settings_, kAutoStart));
    stopAtFailuresCheck_->setChecked(ReadFlag(settings_, kStopAtFailures));
    soundsCheck_->setChecked(ReadFlag(settings_, kSounds));
    followDownloadAction_->setChecked(ReadFlag(settings_, kAutoLocate));
    // Set as stored, without the click's checks: they ran when the user ticked it, and the
    // login itself turns it off when the panel cannot log in.
    loginPanel_->autoLoginCheck()->setChecked(ReadFlag(settings_, kAutoLogin));
}

void DownloadWindow::connectSettingsSaving() {
    using namespace settings_keys;
    // Each choice is stored as it changes, so that a crash keeps it.
    connect(threadCountCombo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Under method 1 the box shows a disabled "1": the user's thread count stays as stored.
        if (values_.DownloadMethod == 2 && index >= 0) {
            settings_.writeNumber(kDownload, kThreads, index);
        }
    });
    connect(intervalCombo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An empty box reports index -1, which is not stored.
        if (index >= 0) {
            settings_.writeNumber(kDownload, kInterval, index);
        }
    });
    connect(autoRedownloadKindCombo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) {
            settings_.writeNumber(kDownload, kAutoRedownloadKind, index);
        }
    });
    // Makes one writer per key, storing 1 for on and 0 for off.
    const auto flag = [this](const QString& key) {
        return [this, key](bool on) { settings_.writeNumber(kDownload, key, on ? 1 : 0); };
    };
    connect(autoRedownloadCheck_, &QCheckBox::toggled, this, flag(kAutoRedownload));
    connect(autoStartCheck_, &QCheckBox::toggled, this, flag(kAutoStart));
    connect(stopAtFailuresCheck_, &QCheckBox::toggled, this, flag(kStopAtFailures));
    connect(soundsCheck_, &QCheckBox::toggled, this, flag(kSounds));
    connect(followDownloadAction_, &QAction::toggled, this, flag(kAutoLocate));
    connect(loginPanel_->autoLoginCheck(), &QCheckBox::toggled, this, flag(kAutoLogin));
    for (QRadioButton* option : {skipOption_, overwriteOption_, renameOption_}) {
        // Both the button turned off and the one turned on emit toggled; only the one turned on
        // writes, so one change is stored once.
        connect(option, &QRadioButton::toggled, this, [this](bool on) {
            if (on) {
                values_.DuplicateNamePolicy = PolicyCaption(duplicatePolicy());
                settings_.write(kDuplicatePolicySection, kDuplicatePolicy,
                                values_.DuplicateNamePolicy);
            }
        });
    }
}

// options_ belongs to the session, so this is how the controls reach the scheduler. The checks on
// followDownloadAction_ and loginPanel_ are needed because the OptionsNotifier connection made in
// buildUi exists before either is created.
void DownloadWindow::syncOptions() {
    options_.method = values_.DownloadMethod;
    // Example: index 2 gives 3 threads.
    options_.threadCount = threadCountCombo_->currentIndex() + 1;
    // An empty box reports -1; the max turns that into 0 seconds.
    options_.intervalSeconds = std::max(0, intervalCombo_->currentIndex());
    options_.policy = duplicatePolicy();
    options_.autoRedownload = autoRedownloadCheck_->isChecked();
    options_.autoRedownloadKind = autoRedownloadKindCombo_->currentIndex();
    options_.autoStart = autoStartCheck_->isChecked();
    options_.stopAtFiveFailures = stopAtFailuresCheck_->isChecked();
    options_.sounds = soundsCheck_->isChecked();
    options_.autoLocate = followDownloadAction_ != nullptr && followDownloadAction_->isChecked();
    options_.autoLogin = loginPanel_ != nullptr && loginPanel_->automaticLogin();
    options_.maxFileSizeMB = values_.MaxFileSizeMB;
    options_.proxyEnabled = values_.ProxyEnabled;
    options_.proxyAddress = values_.ProxyAddress;
    options_.proxyPort = values_.ProxyPort;
}

void DownloadWindow::showDownloadMethod() {
    methodLabel_->setText(QStringLiteral("下载方式：") + QString::number(values_.DownloadMethod));
}

void DownloadWindow::applyChangedOptions() {
    syncOptions();
}

void DownloadWindow::applyDownloadMethod(int method) {
    // Any method other than 1 becomes 2. Unlike switchDownloadMethod, the method is not written to
    // the settings here.
    values_.DownloadMethod = method == 1 ? 1 : 2;
    threadCountCombo_->setEnabled(values_.DownloadMethod == 2);
    if (values_.DownloadMethod == 2) {
        // Under method 2, a change to index 0 is also stored as the thread count through
        // connectSettingsSaving. If the box is already at 0, no signal fires and nothing is
        // stored.
        threadCountCombo_->setCurrentIndex(0);
    }
    showDownloadMethod();
    syncOptions(); // running downloads go on; the next start uses the new method
}

void DownloadWindow::switchDownloadMethod() {
    // The new method is set before the box is reset. Example: going from 2 to 1 with the box at
    // index 3, the reset to 0 runs under method 1, so the stored thread count 3 is kept. Going
    // from 1 to 2, the box is already at 0 and nothing is written.
    values_.DownloadMethod = values_.DownloadMethod == 2 ? 1 : 2;
    settings_.writeNumber(settings_keys::kSettings, settings_keys::kDownloadMethod,
                          values_.DownloadMethod);
    threadCountCombo_->setCurrentIndex(0);
    threadCountCombo_->setEnabled(values_.DownloadMethod == 2);
    showDownloadMethod();
    syncOptions(); // running downloads go on; the next start uses the new method
}

// With no option checked, Rename is returned.
DuplicateNamePolicy DownloadWindow::duplicatePolicy() const {
    if (skipOption_->isChecked()) {
        return DuplicateNamePolicy::Skip;
    }
    if (overwriteOption_->isChecked()) {
        return DuplicateNamePolicy::Overwrite;
    }
    return DuplicateNamePolicy::Rename;
}

void DownloadWindow::setDuplicatePolicy(DuplicateNamePolicy policy) {
    switch (policy) {
    case DuplicateNamePolicy::Skip:
        skipOption_->setChecked(true);
        break;
    case DuplicateNamePolicy::Overwrite:
        overwriteOption_->setChecked(true);
        break;
    case DuplicateNamePolicy::Rename:
        renameOption_->setChecked(true);
        break;
    }
}

// Decides with whichever policy the buttons show at this moment.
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
    rowCountLabel_->setText(list_.rowCountText());
}

// Callers number the panels 1 to 4; any other number gives an empty string.
QString DownloadWindow::statusPanelText(int panel) const {
    return panel >= 1 && panel <= 4 ? panels_[panel - 1]->fullText() : QString();
}

void DownloadWindow::setStatusPanelText(int panel, const QString& text) {
    if (panel >= 1 && panel <= 4) {
        panels_[panel - 1]->setFullText(text);
    }
    // Only the counts panel is resized to fit its text.
    if (panel == 4) {
        fitCountsPanel();
    }
}

void DownloadWindow::changeEvent(QEvent* event) {
    // Every activation of the window reads the row count again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        refreshRowCount();
    }
    QMainWindow::changeEvent(event);
}

bool DownloadWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == panels_[0]) {
            OpenInBrowser(config::makerSecondSite(), false);
            // Returning true consumes the release, so the label does nothing more with it.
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
    // closing_ is set once a close has been accepted below. Later close events then pass straight
    // through, without asking or saving again.
    if (closing_) {
        event->accept();
        return;
    }
    // Stored even when the user then keeps the window open.
    values_.DuplicateNamePolicy = PolicyCaption(duplicatePolicy());
    settings_.write(kDuplicatePolicySection, kDuplicatePolicy, values_.DuplicateNamePolicy);
    settings_.writeNumber(kSettings, kDownloadMethod, values_.DownloadMethod);

    // The question comes only when the session has work left. Answering no keeps the window and
    // its downloads, though the policy and method above are already stored.
    if (session_.hasWorkLeft() &&
        ShowMessage(QStringLiteral("正在下载文件或者下载没有完成，要强制关闭窗口吗？"),
                    MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes) {
        event->ignore();
        return;
    }
    // Downloads stop with the window; the list stays in the session for the next window.
    loginPanel_->stopKeepAlive();
    // The keep-alive stops first, then the transfers; flushKept runs after that, once nothing is
    // still changing the list.
    session_.stopTransfers();
    session_.flushKept();
    SaveWindowPlacement(settings_, this, settings_keys::kDownloadWindowPlacement);
    // Under method 1 the box shows a disabled "1": the user's thread count stays as stored.
    if (values_.DownloadMethod == 2) {
        // The thread count is stored only under method 2, matching the writer in
        // connectSettingsSaving.
        settings_.writeNumber(kDownload, kThreads, threadCountCombo_->currentIndex());
    }
    event->accept();
    // Not loaded from now on. Nothing of a run waits on the stack (runs are driven by signals
    // and timers), so the object goes with the next turn of the event loop.
    closing_ = true;
    MarkWindowClosed(this);
    // Called here so the session, which lives on, stops calling into this window before
    // deleteLater runs. The destructor then calls it a second time.
    leaveSession();
    deleteLater();
}

int DownloadWindow::selectedRow() const {
    // The row the user clicked last, when it is selected: with ctrl-clicks the first selected
    // row in list order is not the one the user means.
    const QModelIndex current = listView_->currentIndex();
    // The second argument is an empty root index, meaning a top-level row.
    if (current.isValid() && listView_->selectionModel()->isRowSelected(current.row(), {})) {
        return current.row();
    }
    const QModelIndexList rows = listView_->selectionModel()->selectedRows();
    // -1 when nothing is selected.
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Asks three places: the scheduler's run, the single-stream engine and the thread pool's busy
// count. Any one of them is enough.
bool DownloadWindow::downloadRunning() {
    return scheduler_->isRunning() || scheduler_->singleStream().isTransferring() ||
           scheduler_->threads().busyCount() > 0;
}

// Narrower than downloadRunning: it checks only the scheduler's run flag and state_.IsDownloading,
// not the engines.
bool DownloadWindow::busyGuard() {
    return scheduler_->isRunning() || state_.IsDownloading;
}

} // namespace quillax
