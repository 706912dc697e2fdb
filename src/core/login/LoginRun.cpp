#include "core/login/LoginRun.h"

#include "core/login/LoginPage.h"
#include "core/login/LoginSite.h"

#include <QUrl>

namespace quillax {

LoginRun::LoginRun(LoginPage* page, const LoginRunTimeouts& timeouts, QObject* parent)
    : QObject(parent), page_(page), timeouts_(timeouts), wait_(page) {
    lookTimer_.setSingleShot(true);
    pauseTimer_.setSingleShot(true);
    connect(&wait_, &PageWait::ended, this, [this](bool loaded) { onWaitEnded(loaded); });
    connect(&lookTimer_, &QTimer::timeout, this, [this] { read(&LoginRun::onLookedAgain); });
    connect(&pauseTimer_, &QTimer::timeout, this, [this] { onSettled(); });
}

void LoginRun::start(const LoginRequest& request) {
    cancel();
    request_ = request;
    running_ = true;
    opened_ = false;
    onLoginSite_ = false;
    sent_ = false;
    if (request_.address.isEmpty()) {
        settle();
        return;
    }
    step_ = Step::Opening;
    wait_.load(request_.address, timeouts_.pageWaitMs);
}

void LoginRun::cancel() {
    ++generation_;
    running_ = false;
    step_ = Step::Idle;
    wait_.cancel();
    lookTimer_.stop();
    pauseTimer_.stop();
}

void LoginRun::onWaitEnded(bool loaded) {
    if (step_ == Step::Opening) {
        opened_ = loaded && wait_.lastLoadOk();
        if (!opened_) {
            settle();
            return;
        }
        step_ = Step::Looking;
        read(&LoginRun::onLoginPageRead);
    } else if (step_ == Step::AwaitingAnswer) {
        read(&LoginRun::onAnswerRead);
    }
}

void LoginRun::onAnswerRead(const LoginPageSnapshot& page) {
    settle();
    // An answer that asks for the password again is no session to start rows with; the run
    // judges it after the pause all the same.
    if (!AsksForPassword(page)) {
        Q_EMIT sent(); // last: whoever hears it may start or end runs
    }
}

void LoginRun::read(void (LoginRun::*next)(const LoginPageSnapshot&)) {
    const quint64 generation = generation_;
    const auto answer = [this, generation, next](const LoginPageSnapshot& page) {
        if (generation == generation_) {
            (this->*next)(page);
        }
    };
    if (!page_) {
        QTimer::singleShot(0, this, [answer] { answer({}); });
        return;
    }
    page_->read(this, answer);
}

void LoginRun::onLoginPageRead(const LoginPageSnapshot& page) {
    // A wait that ran out leaves whatever page was there before, and a redirect may have led to
    // another site: neither gets the credentials or the click.
    onLoginSite_ = IsOnLoginSite(QUrl(page.url), request_.address);
    if (!onLoginSite_) {
        settle();
        return;
    }
    if (!request_.byAccount) {
        const QList<LoginAction> actions = IpLoginActions(page);
        if (actions.isEmpty()) {
            settle();
        } else {
            act(page, actions);
        }
        return;
    }
    lookClock_.start();
    look(page);
}

void LoginRun::onLookedAgain(const LoginPageSnapshot& page) {
    // Each look checks the address again: the page may have moved on meanwhile.
    if (!IsOnLoginSite(QUrl(page.url), request_.address)) {
        settle();
        return;
    }
    look(page);
}

void LoginRun::look(const LoginPageSnapshot& page) {
    // A form that the page's script builds after loading, or a document still being put in
    // place on a busy machine, shows no fields at first: look again a while.
    if (!HasInputs(page) && lookClock_.elapsed() <= timeouts_.formWaitMs) {
        lookTimer_.start(timeouts_.lookAgainMs);
        return;
    }
    const QList<LoginAction> actions =
        AccountLoginActions(page, request_.account, request_.password);
    if (actions.isEmpty()) {
        settle();
    } else {
        act(page, actions);
    }
}

void LoginRun::act(const LoginPageSnapshot& page, const QList<LoginAction>& actions) {
    step_ = Step::Acting;
    const quint64 generation = generation_;
    const auto answer = [this, generation](bool clicked) {
        if (generation == generation_) {
            onActed(clicked);
        }
    };
    if (!page_) {
        QTimer::singleShot(0, this, [answer] { answer(false); });
        return;
    }
    page_->act(page, actions, this, answer);
}

void LoginRun::onActed(bool clicked) {
    if (!clicked) {
        settle();
        return;
    }
    sent_ = true;
    step_ = Step::AwaitingAnswer;
    wait_.expect(timeouts_.pageWaitMs);
}

void LoginRun::settle() {
    step_ = Step::Settling;
    pauseTimer_.start(timeouts_.pauseMs);
}

void LoginRun::onSettled() {
    if (!opened_) {
        finish(LoginOutcome::NotOpened);
        return;
    }
    // Judged on the page the run ends on, after the pause has let it settle.
    step_ = Step::Judging;
    read(&LoginRun::onEndPageRead);
}

void LoginRun::onEndPageRead(const LoginPageSnapshot& page) {
    finish(JudgeLogin(opened_, onLoginSite_, sent_, AsksForPassword(page), !request_.byAccount));
}

void LoginRun::finish(LoginOutcome outcome) {
    ++generation_;
    running_ = false;
    step_ = Step::Idle;
    Q_EMIT finished(outcome); // last: whoever hears it may start the next run
}

} // namespace quillax
