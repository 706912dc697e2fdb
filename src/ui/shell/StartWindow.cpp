/*
 * Runs the program's first window and the update check that follows loading. The constructor
 * builds a fixed-size panel with the search button disabled. load() shows the panel and starts a
 * worker thread that gathers system facts. finishLoad() then runs on the window thread: it stores
 * the facts, starts the delayed update check, reads the options and enables the button. The update
 * request's arrival, failure, bare ready-state change and deadline each try to end the check, and
 * noticeHandled_ lets only the first of them act. Work windows are watched through an event
 * filter, so the panel hides while one is shown and returns once none is open.
 */
#include "ui/shell/StartWindow.h"

#include "core/settings/AppConfig.h"
#include "core/settings/AppValues.h"
#include "core/settings/BrowserEmulation.h"
#include "core/update/UpdateNoticeRequest.h"
#include "platform/DesktopActions.h"
#include "platform/HttpRequest.h"
#include "platform/MessageBoxes.h"
#include "platform/SystemInfo.h"
#include "ui/shell/ProgramIcon.h"
#include "ui/shell/UpdateNotice.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace quillax {

namespace {

// Set by each constructor and cleared by the destructor only while it still points at that window,
// so the most recently built start window is the one instance() returns.
StartWindow* g_startWindow = nullptr;

const QString kIntroduction =
    QStringLiteral("EBSCO 是全球知名的学术文献数据库提供商。它的两个主要全文数据库："
                   "Academic Search Premier（学术期刊集成全文数据库）收录近 4,700 种期刊的全文，"
                   "Business Source Premier（商业资源集成全文数据库）收录 2,300 多种期刊的全文。"
                   "本软件帮助您检索 EBSCO 数据库，并把检索到的文献全文下载到本机。");

/// A band of the start window's colours, for the decoration above and below.
QPixmap band(int width, int height, bool top) {
    // The pixmap starts uninitialised; the fillRect below covers every pixel, so no clearing is
    // needed.
    QPixmap pixmap(width, height);
    QPainter painter(&pixmap);
    // The gradient runs from the left edge to the right edge: the top band goes from dark blue to
    // a lighter blue, the bottom band from green to that same blue.
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0, top ? QColor(0x1b, 0x44, 0x77) : QColor(0x2f, 0xb3, 0x4a));
    gradient.setColorAt(1, top ? QColor(0x2f, 0x6f, 0xb0) : QColor(0x2f, 0x6f, 0xb0));
    painter.fillRect(pixmap.rect(), gradient);
    return pixmap;
}

} // namespace

// Written only by the probe thread and read by finishLoad only after the thread's finished signal,
// so it needs no lock; the lambda's shared_ptr copy keeps it alive while the thread runs.
struct StartWindow::StartupFacts {
    QString bitness;
    QString versionText;
};

StartWindow::StartWindow(SettingsStore& settings, AppValues& values, QWidget* parent, Timing timing)
    : QWidget(parent), settings_(settings), values_(values), timing_(timing),
      facts_(std::make_shared<StartupFacts>()) {
    setObjectName(QStringLiteral("startWindow"));
    g_startWindow = this;
    buildUi();

    // Single-shot, so the update check starts once per load rather than repeating.
    updateDelayTimer_.setSingleShot(true);
    updateDelayTimer_.setInterval(timing_.updateDelayMs);
    connect(&updateDelayTimer_, &QTimer::timeout, this, [this] { checkForUpdate(); });

    updateRequest_ = new UpdateNoticeRequest(this);
    updateRequest_->setObjectName(QStringLiteral("updateRequest"));
    connect(updateRequest_, &UpdateNoticeRequest::dataArrived, this, [this] { onNoticeArrived(); });
    connect(updateRequest_, &UpdateNoticeRequest::requestFailed, this,
            [this] { onRequestFailed(); });
    // A request that ends without an HTTP status raises neither event; the check after each
    // poll, once the poll is over, sees it.
    connect(
        updateRequest_, &UpdateNoticeRequest::readyStateChanged, this,
        [this] { onReadyStateChanged(); }, Qt::QueuedConnection);
    // Its interval is set in checkForUpdate, when the request is sent.
    updateDeadline_.setSingleShot(true);
    // Aborting first stops the transfer; any event the abort itself raises finds noticeHandled_
    // already decided by whichever handler runs first.
    connect(&updateDeadline_, &QTimer::timeout, this, [this] {
        updateRequest_->abort();
        onRequestFailed();
    });
}

// Clearing the global only when it still names this window keeps a newer start window reachable.
StartWindow::~StartWindow() {
    if (g_startWindow == this) {
        g_startWindow = nullptr;
    }
    if (probe_ != nullptr) {
        probe_->wait(); // bounded: small regular files and one system call
        delete probe_;
    }
    // The program is ending: work windows still alive go without their closing steps.
    for (WorkWindow& work : workWindows_) {
        // data() is null for a window already destroyed, and deleting null does nothing.
        delete work.window.data();
    }
}

StartWindow* StartWindow::instance() {
    return g_startWindow;
}

// Lets a work window register itself without holding a start window reference.
void RegisterWorkWindow(QWidget* window) {
    if (StartWindow* startWindow = StartWindow::instance()) {
        startWindow->registerWorkWindow(window);
    }
}

void StartWindow::buildUi() {
    setWindowIcon(ProgramIcon());
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    // Both bands are painted at this width, and the window is fixed to it below.
    const int width = 560;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    topBand_ = new QLabel(this);
    topBand_->setObjectName(QStringLiteral("topBand"));
    topBand_->setPixmap(band(width, 6, true));
    layout->addWidget(topBand_);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 18, 24, 18);
    body->setSpacing(10);

    addHeader(body);
    addTexts(body);
    addButtons(body);
    layout->addLayout(body, 1);

    bottomBand_ = new QLabel(this);
    bottomBand_->setObjectName(QStringLiteral("bottomBand"));
    bottomBand_->setPixmap(band(width, 4, false));
    layout->addWidget(bottomBand_);

    setFixedWidth(width);
    // The height comes from the finished layout's size hint, taken while the loading line is
    // visible and the new-version line hidden, plus 20 pixels of slack; it must come after every
    // widget is added.
    setFixedHeight(sizeHint().height() + 20);
}

void StartWindow::addHeader(QVBoxLayout* body) {
    auto* header = new QHBoxLayout;
    iconLabel_ = new QLabel(this);
    iconLabel_->setObjectName(QStringLiteral("iconLabel"));
    iconLabel_->setPixmap(ProgramIcon().pixmap(64, 64));
    header->addWidget(iconLabel_, 0, Qt::AlignTop);
    auto* title = new QLabel(QString::fromUtf8(config::kProductTitle), this);
    QFont titleFont = title->font();
    // For example, a 9-point default font becomes a 17.1-point title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.9);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: #1b4477;"));
    header->addSpacing(8);
    header->addWidget(title, 1, Qt::AlignVCenter);
    body->addLayout(header);
}

void StartWindow::addTexts(QVBoxLayout* body) {
    introductionLabel_ = new QLabel(kIntroduction, this);
    introductionLabel_->setObjectName(QStringLiteral("introductionLabel"));
    introductionLabel_->setWordWrap(true);
    body->addWidget(introductionLabel_);

    auto* versionRow = new QHBoxLayout;
    versionLabel_ = new QLabel(QStringLiteral("版本："), this);
    versionLabel_->setObjectName(QStringLiteral("versionLabel"));
    newVersionLabel_ = new QLabel(QStringLiteral("最新版本："), this);
    newVersionLabel_->setObjectName(QStringLiteral("newVersionLabel"));
    // The caption includes text from the network response, so plain text shows it literally rather
    // than as markup.
    newVersionLabel_->setTextFormat(Qt::PlainText);
    newVersionLabel_->setCursor(Qt::PointingHandCursor);
    newVersionLabel_->setStyleSheet(QStringLiteral("color: #c0392b; text-decoration: underline;"));
    newVersionLabel_->setVisible(false);
    // The label has no click signal; eventFilter turns a mouse release on it into opening the
    // product page.
    newVersionLabel_->installEventFilter(this);
    versionRow->addWidget(versionLabel_);
    versionRow->addSpacing(16);
    versionRow->addWidget(newVersionLabel_);
    versionRow->addStretch();
    body->addLayout(versionRow);

    fairUseLabel_ = new QLabel(
        QStringLiteral("(该软件仅用于科研人员辅助少量下载；请不要恶意下载和大量下载！)"), this);
    fairUseLabel_->setObjectName(QStringLiteral("fairUseLabel"));
    fairUseLabel_->setWordWrap(true);
    fairUseLabel_->setStyleSheet(QStringLiteral("color: #8a4b08;"));
    body->addWidget(fairUseLabel_);

    loadingLabel_ = new QLabel(QStringLiteral("正在加载组件，请稍候..."), this);
    loadingLabel_->setObjectName(QStringLiteral("loadingLabel"));
    body->addWidget(loadingLabel_);
    body->addStretch();
}

void StartWindow::addButtons(QVBoxLayout* body) {
    auto* buttons = new QHBoxLayout;
    searchButton_ = new QPushButton(QStringLiteral("资料检索下载"), this);
    searchButton_->setObjectName(QStringLiteral("searchButton"));
    // Stays disabled until finishLoad, so the search window cannot open before the emulation entry
    // is written.
    searchButton_->setEnabled(false);
    searchButton_->setDefault(true);
    searchButton_->setMinimumHeight(34);
    quitButton_ = new QPushButton(QStringLiteral("退出软件"), this);
    quitButton_->setObjectName(QStringLiteral("quitButton"));
    quitButton_->setMinimumHeight(34);
    connect(searchButton_, &QPushButton::clicked, this, [this] { openSearchWindow(); });
    // Quitting goes through closeEvent, which stops the update check and emits closed().
    connect(quitButton_, &QPushButton::clicked, this, &QWidget::close);
    buttons->addStretch();
    buttons->addWidget(searchButton_);
    buttons->addSpacing(12);
    buttons->addWidget(quitButton_);
    buttons->addStretch();
    body->addLayout(buttons);
}

void StartWindow::load() {
    // 1. Caption and version.
    setWindowTitle(QString::fromUtf8(config::kProductTitle));
    versionLabel_->setText(QStringLiteral("版本:") + config::versionText());
    // 2. Shown at once; it paints from the event loop while the slow steps run beside it.
    show();
    // 3-5. The system description, the bitness and the emulation entry read files and the
    // kernel: off the window thread, and before any embedded browser exists, since
    // 资料检索下载 is enabled only once they are done.
    probe_ = QThread::create([facts = facts_] {
        // Runs on the worker thread and writes only into the shared facts, never into widgets.
        facts->bitness = GetOsBitness();
        facts->versionText = WithBitness(GetSystemVersionText(), facts->bitness);
        SetBrowserEmulation(QStringLiteral("IE10"), true);
    });
    // The thread object lives on the window thread, so finishLoad is queued there and runs after
    // the worker function has returned.
    connect(probe_, &QThread::finished, this, [this] { finishLoad(); });
    probe_->start();
}

void StartWindow::finishLoad() {
    // The facts reach the shared values only here, on the window thread.
    SystemValues().OsBitness = facts_->bitness;
    SystemValues().SystemVersionText = facts_->versionText;
    // 6. The update check runs once the load sequence is over.
    updateDelayTimer_.start();
    // 7. The options.
    ReadStartupSettings(settings_, values_);
    // 8. Ready.
    loadingLabel_->setVisible(false);
    searchButton_->setEnabled(true);
    loadFinished_ = true;
    // isLoadFinished() turns true before the signal, so a receiver already sees the finished
    // state.
    Q_EMIT loadFinished();
}

void StartWindow::checkForUpdate() {
    // Without a configured maker's site there is nothing to ask and nothing to say.
    const QString address = config::updateNoticeAddress();
    // A missing address or a request that will not open still emits updateCheckDone, so anyone
    // waiting on the check is never left hanging.
    if (address.isEmpty() || !updateRequest_->open(QStringLiteral("GET"), address, QString())) {
        Q_EMIT updateCheckDone();
        return;
    }
    // Cleared only after a successful open; until then every handler returns at once.
    noticeHandled_ = false;
    updateRequest_->send();
    // The deadline is armed after send, with updateTimeoutMs (30,000 by default).
    updateDeadline_.start(timing_.updateTimeoutMs);
}

// The first of the four endings to run wins; later ones see noticeHandled_ and return.
void StartWindow::onNoticeArrived() {
    if (noticeHandled_) {
        return;
    }
    noticeHandled_ = true;
    updateDeadline_.stop();
    // A notice is a few bytes: anything larger is not one and is not even decoded.
    if (updateRequest_->responseBody().size() <= kMaxNoticeBytes) {
        // Surrounding spaces and line ends are dropped, and a result over 20 characters comes back
        // empty and is ignored.
        const QString notice = AcceptedNoticeText(updateRequest_->responseText());
        if (!notice.isEmpty()) {
            showUpdateNotice(notice);
        }
    }
    Q_EMIT updateCheckDone();
}

// Queued, so it runs after the handlers for the same poll; if they already ended the check it does
// nothing.
void StartWindow::onReadyStateChanged() {
    if (noticeHandled_ || !updateRequest_->isDone()) {
        return;
    }
    // Complete without either event: the network failed, or the answer was cut off for its
    // size, which is no notice and no network failure either.
    const int cutOff = HttpRequest::kNetworkErrorBase + QNetworkReply::OperationCanceledError;
    // Ends the check quietly: no notice and no network message.
    if (updateRequest_->status() == cutOff) {
        noticeHandled_ = true;
        updateDeadline_.stop();
        Q_EMIT updateCheckDone();
        return;
    }
    onRequestFailed();
}

// Reached from the request's failure event, the deadline, or a completed request with any status
// other than the cancelled one.
void StartWindow::onRequestFailed() {
    if (noticeHandled_) {
        return;
    }
    noticeHandled_ = true;
    updateDeadline_.stop();
    // A site that answers "not found" was reached: no notice, and no network failure either.
    if (!(updateRequest_->isDone() && IsNoNotice(updateRequest_->status()))) {
        ShowMessage(QStringLiteral("请保持网络畅通！"), MsgIcon::Error);
    }
    Q_EMIT updateCheckDone();
}

void StartWindow::showUpdateNotice(const QString& notice) {
    // Compares against the built-in version, so a notice equal to or older than it leaves the
    // window unchanged.
    if (!IsNewerVersion(notice, config::kVersionMajor, config::kVersionMinor,
                        config::kVersionRevision)) {
        return;
    }
    newVersionLabel_->setText(UpdateNoticeCaption(notice));
    newVersionLabel_->setVisible(true);
    // The product page opens at once as well as through a later click on the label.
    OpenInBrowser(config::productPage(), false);
}

void StartWindow::openProductPage() {
    OpenInBrowser(config::productPage(), false);
}

void StartWindow::openSearchWindow() {
    // Hidden before the opener runs; a null result or a missing opener brings the panel back.
    hide();
    QWidget* window = opener_ ? opener_() : nullptr;
    if (window == nullptr) {
        show();
        return;
    }
    registerWorkWindow(window);
}

void StartWindow::registerWorkWindow(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    // A window registered again is only marked open, so it never gets a second filter or destroyed
    // hook.
    if (WorkWindow* known = findWorkWindow(window)) {
        known->open = true;
    } else {
        workWindows_.push_back({window, true});
        window->installEventFilter(this);
        // A destroyed window may never pass a close event through the filter, so its destruction
        // also triggers the return check.
        connect(window, &QObject::destroyed, this, [this] { scheduleReturnCheck(); });
    }
    // A window not yet visible hides the panel later, through its Show event in eventFilter.
    if (window->isVisible()) {
        hide();
    }
}

bool StartWindow::hasOpenWorkWindow() const {
    for (const WorkWindow& work : workWindows_) {
        // A destroyed window's QPointer is null, so its leftover entry never counts as open.
        if (!work.window.isNull() && work.open) {
            return true;
        }
    }
    return false;
}

// QPointer compares by its current target, which is null once that object is destroyed, so a new
// object at a freed address never matches a stale entry.
StartWindow::WorkWindow* StartWindow::findWorkWindow(const QObject* window) {
    for (WorkWindow& work : workWindows_) {
        if (work.window == window) {
            return &work;
        }
    }
    return nullptr;
}

bool StartWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == newVersionLabel_ && event->type() == QEvent::MouseButtonRelease) {
        openProductPage();
        return true;
    }
    WorkWindow* work = findWorkWindow(watched);
    if (work == nullptr) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Show) {
        work->open = true;
        if (isVisible()) {
            hide();
        }
    } else if (event->type() == QEvent::Close) {
        // The window decides first, so that a close it refuses (downloads still running)
        // leaves everything as it was; its answer is then known here.
        static_cast<QObject*>(watched)->event(event);
        // Read after the window's own handler, so a refused close leaves the entry open and the
        // panel hidden.
        if (event->isAccepted()) {
            // Searched again because the window's close handling may have registered another
            // window, and push_back can move the vector and leave work dangling.
            if (WorkWindow* still = findWorkWindow(watched)) {
                still->open = false;
            }
            scheduleReturnCheck();
        }
        // The event was already delivered above, so returning true keeps the window from handling
        // it a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void StartWindow::scheduleReturnCheck() {
    // After the closing window has hidden or gone.
    QTimer::singleShot(0, this, [this] { showIfNoWorkWindow(); });
}

void StartWindow::showIfNoWorkWindow() {
    // Entries for destroyed windows are dropped here rather than when the window is destroyed.
    std::erase_if(workWindows_, [](const WorkWindow& work) { return work.window.isNull(); });
    // closing_ keeps the panel from reappearing once the program is ending.
    if (closing_ || hasOpenWorkWindow() || isVisible()) {
        return;
    }
    // Shown as it was left: the load sequence does not run again.
    show();
    raise();
    activateWindow();
}

void StartWindow::closeEvent(QCloseEvent* event) {
    // Set first, so a return check queued by a work window closing at the same time cannot show
    // the panel again.
    closing_ = true;
    updateDeadline_.stop();
    updateRequest_->abort();
    event->accept();
    Q_EMIT closed();
}

} // namespace quillax
