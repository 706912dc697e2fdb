#include "core/download/DownloadScheduler.h"

#include "core/download/AddressList.h"
#include "core/download/DownloadNeeded.h"
#include "core/download/ListOperations.h"
#include "core/files/FileNaming.h"
#include "platform/MessageBoxes.h"
#include "platform/SoundPlayer.h"

#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace quillax {

namespace {
using Col = DownloadListModel::Column;
}

QString HeldByLoginText(const QString& loginMessage) {
    // The hold comes first: a narrow status bar still shows it.
    static const QString kFailed = QStringLiteral("登录失败：");
    const QString reason =
        loginMessage.startsWith(kFailed) ? loginMessage.mid(kFailed.size()) : loginMessage;
    const QString held = QStringLiteral("登录失败，暂停新下载");
    return reason.isEmpty() ? held : held + QStringLiteral("：") + reason;
}

DownloadScheduler::DownloadScheduler(DownloadListModel& list, DownloadRunState& state,
                                     DownloadOptions& options, const DownloadTimeouts& timeouts,
                                     QObject* parent)
    : QObject(parent), list_(list), state_(state), options_(options),
      singleStream_(list, state, options, timeouts, this),
      threads_(list, state, options, timeouts, this), pdfCheckRunner_(list, this) {
    startTimer_.setInterval(timeouts.tickMs);
    monitorTimer_.setInterval(timeouts.tickMs);
    connect(&startTimer_, &QTimer::timeout, this, &DownloadScheduler::startTick);
    wake_.setSingleShot(true);
    // A coarse timer may fire 5 % late: a twentieth of every turn a throttle grants.
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, [this] {
        if (startTimer_.isActive()) {
            startTick();
        }
    });
    connect(&monitorTimer_, &QTimer::timeout, this, &DownloadScheduler::monitorTick);
    for (TransferEngine* engine :
         {static_cast<TransferEngine*>(&singleStream_), static_cast<TransferEngine*>(&threads_)}) {
        connect(engine, &TransferEngine::transferOutcome, this,
                &DownloadScheduler::transferOutcome);
        connect(engine, &TransferEngine::soundRequested, this, &DownloadScheduler::soundRequested);
        connect(engine, &TransferEngine::comeBackLater, this, &DownloadScheduler::onComeBackLater);
        connect(engine, &TransferEngine::transferEnded, this, &DownloadScheduler::onTransferEnded);
        // Room came free: the next row need not wait for the tick.
        connect(engine, &TransferEngine::freed, this, &DownloadScheduler::startSoon);
    }
    connect(&singleStream_, &SingleStreamEngine::transferStarted, this,
            &DownloadScheduler::transferStarted);
    connect(&singleStream_, &SingleStreamEngine::connectionStateChanged, this,
            &DownloadScheduler::connectionStateChanged);
    connect(&threads_, &ThreadedEngine::scrollToRow, this, &DownloadScheduler::scrollToRow);
    // A PDF that turns out broken fails its row: the counts change, and the row is told as
    // failed, no longer as finished, with the sound of any failed row.
    connect(&pdfCheckRunner_, &PdfCheckRunner::checked, this, [this](int row) {
        const DownloadItem& item = list_.item(row);
        if (item.status == ItemStatus::Failed && item.contentCheck == ContentCheck::Broken) {
            Q_EMIT transferOutcome(row, TransferEngine::Outcome::Failed, item.reason);
            playSound(kSoundFailed);
        }
        Q_EMIT summaryChanged(list_.summaryText());
    });
}

DownloadScheduler::~DownloadScheduler() {
    // The engines end after the timers they report to: what they say while they end (a thread
    // freed by the last unload) must not reach this half-destroyed object.
    threads_.disconnect(this);
    singleStream_.disconnect(this);
    pdfCheckRunner_.disconnect(this);
}

bool DownloadScheduler::mayStartNow(int row, qint64 now) const {
    const DownloadItem& item = list_.item(row);
    if (item.notBefore > now) {
        noteRelease(item.notBefore);
        return false;
    }
    const QString origin = OriginOf(QUrl(currentAddress(item.key)));
    if (const qint64 at = pauses_.nextSendAt(origin); at > now) {
        noteRelease(at);
        return false;
    }
    if (options_.method == 1) {
        return true;
    }
    const int limit = pauses_.transferLimit(origin, options_.threadCount);
    int running = 0;
    for (int k = 0; k < ThreadedEngine::kMaxThreads; ++k) {
        const int busy = threads_.rowOf(k);
        if (threads_.isThreadBusy(k) && busy >= 0 &&
            OriginOf(QUrl(currentAddress(list_.item(busy).key))) == origin) {
            ++running;
        }
    }
    return running < limit;
}

void DownloadScheduler::onComeBackLater(int row, int httpStatus, qint64 waitMs) {
    if (row < 0 || row >= list_.count()) {
        return;
    }
    const qint64 now = PauseNowEpochMs();
    const QString origin = OriginOf(QUrl(currentAddress(list_.item(row).key)));
    list_.setText(row, Col::ColSize, QString());
    list_.setText(row, Col::ColReceived, QString());
    ComeBackStreak streak = list_.item(row).comeBack;
    const std::optional<qint64> rowWait =
        waitMs > kMaxServerWaitMs ? std::nullopt : NextComeBackWaitMs(streak, waitMs);
    list_.setComeBack(row, streak);
    if (!rowWait) {
        // Parking the whole queue for hours, or asking again and again, helps nobody: the row
        // fails and says why.
        list_.setText(row, Col::ColSize, status_words::kFailed);
        list_.setText(row, Col::ColPercent, QString());
        list_.setReason(row, waitMs > kMaxServerWaitMs ? reasons::ServerWaitTooLong(waitMs)
                                                       : reasons::kComeBackGaveUp);
        list_.setStatus(row, ItemStatus::Failed);
        Q_EMIT rowFailed(row, list_.item(row).reason);
        return;
    }
    // The server is held for what it asked (a "0" counting as a second); the row, for longer
    // each time it meets such an answer.
    pauses_.pause(origin, now + std::max(waitMs, kMinServerWaitMs), httpStatus == 429);
    list_.setNotBefore(row, now + *rowWait);
    list_.setReason(row, reasons::HttpStatus(httpStatus));
    list_.setStatus(row, ItemStatus::Waiting);
    list_.setText(row, Col::ColPercent, status_words::kWaitServer);
    showPause();
}

void DownloadScheduler::onTransferEnded(int row) {
    if (row < 0 || row >= list_.count()) {
        return;
    }
    const DownloadItem& item = list_.item(row);
    if (item.status != ItemStatus::Finished) {
        return;
    }
    if (IsWebPageType(item.type, true)) {
        if (options_.autoLogin) {
            onLoginPage(row);
        }
        if (list_.item(row).status == ItemStatus::Finished &&
            list_.item(row).autoAttempts >= kMaxAutoAttempts) {
            // Its last automatic attempt brought a page again: nothing more comes by itself,
            // and a page is not the paper. A failed row leaves no file of its own behind.
            removeItemFile(list_, row, ListRequest::Automatic);
            list_.setReason(row, reasons::kLoginPageInstead);
            list_.setStatus(row, ItemStatus::Failed);
        }
        return;
    }
    if (item.percentNote != ProgressNote::BigFileSkipped &&
        item.percentNote != ProgressNote::ExistsSkipped) {
        // The session works: a page after this is a new lapse, which any row may report. A
        // row sent before the last login's answer says nothing about that login.
        if (startedAt_.value(item.key, 0) > loginAnsweredAt_) {
            documentSinceLogin_ = true;
        }
    }
    list_.setComeBack(row, {}); // a real answer: the server's refusals count afresh
    pdfCheckRunner_.checkFinished(row);
    pauses_.succeeded(OriginOf(QUrl(currentAddress(item.key))));
}

void DownloadScheduler::startSoon() {
    if (!startTimer_.isActive()) {
        return;
    }
    qint64 delay = 0;
    if (options_.intervalSeconds > 0) {
        const qint64 due =
            state_.LastFinishMonotonicMs + static_cast<qint64>(options_.intervalSeconds) * 1000 + 1;
        delay = std::max<qint64>(0, due - MonotonicMs());
    }
    // From the event loop, after the handler that freed the thread has returned: the row it
    // ended is settled first.
    tickWithin(delay);
}

void DownloadScheduler::tickWithin(qint64 ms) {
    if (!wake_.isActive() || wake_.remainingTime() > ms) {
        wake_.start(static_cast<int>(ms));
    }
}

void DownloadScheduler::noteStart(int row) {
    startedAt_.insert(list_.item(row).key, ++sendCount_);
    pauses_.sent(OriginOf(QUrl(currentAddress(list_.item(row).key))), PauseNowEpochMs());
}

void DownloadScheduler::noteRelease(qint64 atEpochMs) const {
    if (nextRelease_ == 0 || atEpochMs < nextRelease_) {
        nextRelease_ = atEpochMs;
    }
}

void DownloadScheduler::wakeAtNextRelease() {
    // A pause or a pace ends between two ticks: the row goes then, not up to a tick later,
    // which against a server that lets one request through a second would lose a turn each time.
    if (nextRelease_ == 0 || !startTimer_.isActive()) {
        return;
    }
    const qint64 wait = nextRelease_ - PauseNowEpochMs();
    if (wait > 0 && wait < startTimer_.remainingTime()) {
        tickWithin(wait + 1);
    }
}

void DownloadScheduler::onLoginPage(int row) {
    const quint64 sent = startedAt_.value(list_.item(row).key, 0);
    // Its request went out before the running login, or the last one, had its answer: the login
    // covers it, and it goes once more.
    if ((loginRunning_ && !loginSent_) || (sent != 0 && sent <= loginAnsweredAt_)) {
        RequeueForLogin(list_, row);
        return;
    }
    if (loginRunning_ || heldByLogin_) {
        // Sent with the new session and still a page, or after a login that failed: the row
        // keeps its page, and no login is asked for meanwhile.
        return;
    }
    if (loginAnsweredAt_ != 0 && !documentSinceLogin_) {
        // A page right after a login, before any document: most likely a title the site does
        // not give this account. The row keeps its page; the run goes on, no second login.
        return;
    }
    // A lapse: one login for the list. The row that found it keeps its page, as without a
    // login; automatic re-download of web pages puts it back when the user asked for that.
    loginRunning_ = true;
    Q_EMIT autoLoginRequested();
}

void DownloadScheduler::loginSent() {
    if (loginRunning_ && !loginSent_) {
        loginSent_ = true;
        noteLoginAnswered();
        startSoon();
    }
}

void DownloadScheduler::noteLoginAnswered() {
    loginAnsweredAt_ = sendCount_;
    documentSinceLogin_ = false;
}

void DownloadScheduler::loginEnded(bool ok, const QString& message) {
    if (!loginRunning_) {
        return;
    }
    loginRunning_ = false;
    if (!loginSent_) {
        noteLoginAnswered();
    }
    loginSent_ = false;
    if (!ok) {
        // Nothing new goes out to meet the login page again, and nothing running is cut off;
        // the user's choices stay as they were. The next Start goes on.
        heldByLogin_ = true;
        setStartTimerRunning(false);
        Q_EMIT loginHoldChanged(true, message);
        return;
    }
    startSoon();
}

void DownloadScheduler::loginNotRun() {
    loginRunning_ = false;
    loginSent_ = false;
    startSoon();
}

void DownloadScheduler::showPause() {
    const qint64 left = pauses_.longestRemainingMs(PauseNowEpochMs());
    if (left > 0) {
        pauseShown_ = true;
        Q_EMIT serverPauseChanged(left);
    } else if (pauseShown_) {
        pauseShown_ = false;
        Q_EMIT serverPauseChanged(0);
    }
}

void DownloadScheduler::setStartTimerRunning(bool on) {
    if (on == startTimer_.isActive()) {
        return;
    }
    if (on) {
        startTimer_.start();
    } else {
        startTimer_.stop();
        wake_.stop();
    }
    Q_EMIT runningChanged(on);
}

void DownloadScheduler::setStartEnabled(bool enabled) {
    if (enabled != startEnabled_) {
        startEnabled_ = enabled;
        Q_EMIT startEnabledChanged(enabled);
    }
}

void DownloadScheduler::playSound(int number) {
    if (options_.sounds) {
        Q_EMIT soundRequested(number);
    }
}

void DownloadScheduler::Start() {
    // A new run: a login page now means the session lapsed since, not that the last login
    // failed, so it gets a login of its own.
    documentSinceLogin_ = true;
    if (heldByLogin_) {
        heldByLogin_ = false;
        Q_EMIT loginHoldChanged(false, {});
    }
    setStartTimerRunning(true);
}

void DownloadScheduler::StartMonitor() {
    monitorTimer_.start();
}

void DownloadScheduler::StopTimers() {
    monitorTimer_.stop();
    setStartTimerRunning(false);
}

int DownloadScheduler::takeNextRow(bool createFolders) {
    if ((loginRunning_ && !loginSent_) || heldByLogin_) {
        return -1; // every row would only get the login page
    }
    const qint64 now = PauseNowEpochMs();
    nextRelease_ = 0;
    for (int row = 0; row < list_.count(); ++row) {
        if (list_.item(row).status != ItemStatus::Waiting || !mayStartNow(row, now)) {
            continue;
        }
        list_.setText(
            row, Col::ColName,
            ItemNameOrFallback(list_.item(row).name, currentAddress(list_.item(row).key)));
        QString folder = list_.item(row).folder;
        if (createFolders) {
            // Nowhere to store it: marked failed before anything is fetched, rather than
            // written somewhere else or fetched in vain.
            const QString why = FailRowWithoutFolder(list_, row, &folder);
            if (!why.isEmpty()) {
                Q_EMIT rowFailed(row, why);
                continue;
            }
        }
        list_.setText(row, Col::ColFolder, WithTrailingSlash(folder));
        if (decideDownloadNeeded(list_, row, options_.policy)) {
            return row;
        }
    }
    return -1;
}

void DownloadScheduler::startTick() {
    if (list_.count() == 0) {
        setStartTimerRunning(false);
        return;
    }
    showPause();
    // The interval counts from the end of the last download, on the monotonic clock.
    const qint64 sinceLastEnd = MonotonicMs() - state_.LastFinishMonotonicMs;
    if (options_.intervalSeconds > 0 &&
        sinceLastEnd <= static_cast<qint64>(options_.intervalSeconds) * 1000) {
        return;
    }
    if (options_.method == 1) {
        if (state_.IsDownloading) {
            return;
        }
        const int row = takeNextRow(false);
        if (row < 0) {
            wakeAtNextRelease();
            return;
        }
        list_.startRow(row);
        noteStart(row);
        if (options_.autoLocate) {
            Q_EMIT scrollToRow(row);
        }
        singleStream_.startRow(row);
        return;
    }
    while (threads_.hasRoom()) {
        const int row = takeNextRow(true);
        if (row < 0) {
            wakeAtNextRelease();
            return;
        }
        // The thread marks the row as started and scrolls to it.
        noteStart(row);
        threads_.startRow(row);
    }
}

void DownloadScheduler::monitorTick() {
    // A row skipped behind another's placeholder goes itself when that download failed: before
    // the run is judged finished.
    SettleSkipsBehindPlaceholders(list_);
    if (list_.isListFinished()) {
        setStartEnabled(true);
        if (startTimer_.isActive()) {
            setStartTimerRunning(false);
            playSound(kSoundAllDone);
        }
    } else {
        setStartEnabled(!startTimer_.isActive());
    }
    Q_EMIT runningChanged(startTimer_.isActive());

    // The flag means that some engine writes rows by position. Busy threads keep it set, also
    // after a switch to method 1 and after the start timer went off, so that the list is not
    // reordered under them; it is cleared once neither engine has work, whichever method is
    // current (method 1 would otherwise wait forever for threads that have long finished).
    if (threads_.busyCount() > 0) {
        state_.IsDownloading = true;
    } else if (!singleStream_.isTransferring() &&
               (options_.method == 1 || !startTimer_.isActive())) {
        state_.IsDownloading = false;
    }

    Q_EMIT summaryChanged(list_.summaryText());

    if (heldByLogin_) {
        return; // after a failed login only the user starts again
    }
    // Only waiting rows are work: a finished or failed row whose progress texts are empty (its
    // file deleted, or failed before any header) would restart the timer every tick.
    if (options_.autoStart && list_.statusCounts().waiting > 0) {
        setStartTimerRunning(true);
    }
    if (options_.autoRedownload && !startTimer_.isActive()) {
        int requeued = 0;
        switch (options_.autoRedownloadKind) {
        case static_cast<int>(AutoRedownloadKind::Failed):
            requeued += requeueFailed(list_, ListRequest::Automatic);
            break;
        case static_cast<int>(AutoRedownloadKind::WebPages):
            requeued += requeueWebPages(list_, ListRequest::Automatic);
            break;
        case static_cast<int>(AutoRedownloadKind::FailedAndWebPages):
            requeued += requeueFailed(list_, ListRequest::Automatic);
            requeued += requeueWebPages(list_, ListRequest::Automatic);
            break;
        default:
            break;
        }
        // Rows put back, or rows handed over after the list had finished, go now. Rows that
        // used up their attempts stay failed: nothing to start, no restart each tick.
        if (requeued > 0 || list_.statusCounts().waiting > 0) {
            setStartTimerRunning(true);
        }
    }
    if (options_.stopAtFiveFailures && list_.failedAndWebPageCount() >= 5 &&
        startTimer_.isActive()) {
        setStartTimerRunning(false);
        playSound(kSoundAllDone);
    }
}

void DownloadScheduler::Stop() {
    loginRunning_ = false; // a login still running ends without restarting anything
    options_.autoStart = false;
    options_.autoRedownload = false;
    Q_EMIT automaticOptionsCleared();
    singleStream_.Cancel();
    setStartTimerRunning(false);
    state_.IsDownloading = false;
    singleStream_.Cancel();
    threads_.UnloadAll();
    for (int row = 0; row < list_.count(); ++row) {
        if (list_.item(row).status == ItemStatus::Downloading) {
            list_.setStatus(row, ItemStatus::Failed);
        }
    }
    state_.IsDownloading = false;
}

void DownloadScheduler::CancelSelected() {
    if (state_.IsDownloading) {
        ShowMessage(QStringLiteral("停止下载后方可设置！"), MsgIcon::Error);
        return;
    }
    for (int row = 0; row < list_.count(); ++row) {
        if (list_.isSelected(row) && list_.item(row).status == ItemStatus::Waiting) {
            list_.setStatus(row, ItemStatus::Failed);
        }
    }
}

} // namespace quillax
