#pragma once
// When downloads start and stop: the one-second start timer picks waiting items and hands
// them to the engine of the current method; the one-second monitor keeps the busy flag and
// the summary up to date and applies the automatic options.

#include "core/download/DownloadListModel.h"
#include "core/download/DownloadOptions.h"
#include "core/download/PdfCheckRunner.h"
#include "core/download/ServerPauses.h"
#include "core/download/SingleStreamEngine.h"
#include "core/download/ThreadedEngine.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

namespace quillax {

/// The words for a failed automatic login holding back new starts, from the login panel's
/// words ("登录失败：…").
QString HeldByLoginText(const QString& loginMessage);

class DownloadScheduler : public QObject {
    Q_OBJECT
public:
    DownloadScheduler(DownloadListModel& list, DownloadRunState& state, DownloadOptions& options,
                      const DownloadTimeouts& timeouts, QObject* parent = nullptr);
    ~DownloadScheduler() override;

    SingleStreamEngine& singleStream() { return singleStream_; }
    ThreadedEngine& threads() { return threads_; }
    /// The checks of stored PDFs; every finished PDF row goes through them.
    PdfCheckRunner& pdfCheckRunner() { return pdfCheckRunner_; }
    const ServerPauses& pauses() const { return pauses_; }

    /// Switches the start timer on; the next tick does the work.
    void Start();
    /// Stops everything: automatic options off, requests cancelled, threads removed, every
    /// row being downloaded marked failed.
    void Stop();
    /// Marks the selected waiting rows failed; refused with a message while downloading.
    void CancelSelected();
    /// Switches the monitor on (the window does this when it has loaded).
    void StartMonitor();
    /// Switches both timers off (the window does this when it closes).
    void StopTimers();

    /// True while the start timer is on.
    bool isRunning() const { return startTimer_.isActive(); }
    /// Whether "开始下载" is offered, as the monitor last decided.
    bool startEnabled() const { return startEnabled_; }

    /// The automatic login that `autoLoginRequested` asked for has ended. After a failure
    /// nothing new starts until the user starts again; what runs goes on, and
    /// `loginHoldChanged` tells the hold with `message`, the login panel's own words.
    void loginEnded(bool ok, const QString& message);
    /// The automatic login asked for did not run (automatic login was switched off): the run
    /// goes on as without it.
    void loginNotRun();
    /// The running automatic login has sent its form and the answer has come: the session is
    /// there, and rows go again while the login panel lets the page settle before judging it.
    void loginSent();
    /// Whether an automatic login is running; nothing is started meanwhile until it has sent
    /// its form.
    bool loginRunning() const { return loginRunning_; }
    /// Whether a failed automatic login holds back new starts until the next Start.
    bool heldByFailedLogin() const { return heldByLogin_; }

    /// One tick of the start timer and of the monitor (the timers call these).
    void startTick();
    void monitorTick();

Q_SIGNALS:
    void runningChanged(bool running);
    void startEnabledChanged(bool enabled);
    void summaryChanged(const QString& summary);
    /// Stop switched automatic start and automatic re-download off.
    void automaticOptionsCleared();
    void scrollToRow(int row);
    void soundRequested(int number);
    /// The single-stream engine began the row's transfer.
    void transferStarted(int row);
    /// The single-stream engine's connection moved on.
    void connectionStateChanged(SingleStreamEngine::ConnectionState state, int errorCode,
                                const QString& errorText);
    /// A row's transfer came out finished or failed (also a finished PDF that its check
    /// found broken, told again as failed).
    void transferOutcome(int row, TransferEngine::Outcome outcome, const QString& reason);
    /// A row failed without a transfer to end: no folder could take it, or its server's
    /// "come back later" was given up on.
    void rowFailed(int row, const QString& reason);
    /// The longest pause a server asked for has `remainingMs` left; 0: the pauses are over.
    void serverPauseChanged(qint64 remainingMs);
    /// A failed automatic login holds back new starts (`loginMessage`: the login panel's
    /// words), or the next Start released the hold.
    void loginHoldChanged(bool held, const QString& loginMessage);
    /// Rows came back as a login page: the site's login should run, once for the whole list.
    void autoLoginRequested();

private:
    /// The first waiting row that must be downloaded now, preparing each on the way; -1 when
    /// there is none. `createFolders` makes the folder exist first (method 2).
    int takeNextRow(bool createFolders);
    /// Whether the row may be sent now: its own wait is over, its server is not paused and,
    /// under method 2, the server has room for another transfer.
    bool mayStartNow(int row, qint64 now) const;
    /// A server answered "come back later" for the row: the server pauses for what it asked, the
    /// row waits longer each time it meets such an answer and fails after too many.
    void onComeBackLater(int row, int httpStatus, qint64 waitMs);
    /// A transfer ended; a finished document counts for its server.
    void onTransferEnded(int row);
    /// Tells the countdown of a server's pause, and once its end.
    void showPause();
    /// A row came back as a web page while automatic login is on.
    void onLoginPage(int row);
    /// The running login has its answer: rows sent from now on carry its session.
    void noteLoginAnswered();
    /// Marks the row as started now (for the login rules and its server's pace).
    void noteStart(int row);
    /// A waiting row is held until this time; the earliest such time of a pass is kept.
    void noteRelease(qint64 atEpochMs) const;
    /// After a pass that started nothing: runs the next pass when the first held row is free.
    void wakeAtNextRelease();
    /// A thread is free: the next item starts at once, or when the interval has passed, instead
    /// of at the next tick.
    void startSoon();
    /// The next pass runs within `ms`, from the event loop (one wake-up timer for every reason).
    void tickWithin(qint64 ms);
    void setStartTimerRunning(bool on);
    void setStartEnabled(bool enabled);
    void playSound(int number);

    DownloadListModel& list_;
    DownloadRunState& state_;
    DownloadOptions& options_;
    SingleStreamEngine singleStream_;
    ThreadedEngine threads_;
    PdfCheckRunner pdfCheckRunner_;
    ServerPauses pauses_;
    bool pauseShown_ = false;
    // Automatic login: one at a time for the whole list. Each start gets a number; a login
    // page whose request went out before the last login's answer goes back once more, one that
    // went out after it keeps its page, and a new login needs a document fetched after the last
    // one (or a new run) first, so that no loop arises.
    bool loginRunning_ = false;
    bool loginSent_ = false;
    bool heldByLogin_ = false; ///< a failed login: nothing new starts until Start
    bool documentSinceLogin_ = true;
    quint64 sendCount_ = 0;       ///< numbers the starts
    quint64 loginAnsweredAt_ = 0; ///< the last start before the last login's answer; 0: none
    QHash<QString, quint64> startedAt_;
    QTimer startTimer_;
    QTimer monitorTimer_;
    QTimer wake_;
    mutable qint64 nextRelease_ = 0; ///< earliest end of a hold seen by the last pass; 0: none
    bool startEnabled_ = true;
};

} // namespace quillax
