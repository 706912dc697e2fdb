#pragma once
// The login run as a state machine driven by the page's signals and timers: open the login
// page, read it, fill in and send the form (or press the IP-login button), let the answer
// settle, and judge the page the run ends on. Nothing waits by running the event loop.

#include "core/login/LoginForm.h"
#include "core/login/PageWait.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace quillax {

class LoginPage;

/// The run's waits; tests shorten them.
struct LoginRunTimeouts {
    int pageWaitMs = 10'000; ///< longest wait for the login page or the page after a submit
    int pauseMs = 5'000;     ///< pause that lets the page settle before it is judged
    int formWaitMs = 3'000;  ///< how long a loaded login page may take to show its form fields
    int lookAgainMs = 100;   ///< between two looks for the form fields
};

/// What one run logs in with.
struct LoginRequest {
    QString address;       ///< the login address as typed, trimmed
    bool byAccount = true; ///< account and password; otherwise by the network's address
    QString account;       ///< trimmed
    QString password;      ///< as typed
};

class LoginRun : public QObject {
    Q_OBJECT
public:
    LoginRun(LoginPage* page, const LoginRunTimeouts& timeouts, QObject* parent = nullptr);

    /// Starts a run; a run still going is ended first, without a word.
    void start(const LoginRequest& request);
    /// Ends the run without a word: no signal comes from it afterwards.
    void cancel();
    bool isRunning() const { return running_; }

Q_SIGNALS:
    /// The form was sent (or the IP-login button pressed), the answer has loaded (or the wait
    /// for it ran out) and asks for no password; the run still pauses before it judges.
    void sent();
    void finished(LoginOutcome outcome);

private:
    enum class Step { Idle, Opening, Looking, Acting, AwaitingAnswer, Settling, Judging };
    void onWaitEnded(bool loaded);
    void read(void (LoginRun::*next)(const LoginPageSnapshot&));
    void onLoginPageRead(const LoginPageSnapshot& page);
    void onLookedAgain(const LoginPageSnapshot& page);
    void look(const LoginPageSnapshot& page);
    void act(const LoginPageSnapshot& page, const QList<LoginAction>& actions);
    void onActed(bool clicked);
    void onAnswerRead(const LoginPageSnapshot& page);
    void settle();
    void onSettled();
    void onEndPageRead(const LoginPageSnapshot& page);
    void finish(LoginOutcome outcome);

    QPointer<LoginPage> page_;
    LoginRunTimeouts timeouts_;
    PageWait wait_;
    QTimer lookTimer_;
    QTimer pauseTimer_;
    QElapsedTimer lookClock_;
    LoginRequest request_;
    Step step_ = Step::Idle;
    bool running_ = false;
    bool opened_ = false;
    bool onLoginSite_ = false;
    bool sent_ = false;
    quint64 generation_ = 0; ///< tells this run's answers from those of a run ended before
};

} // namespace quillax
