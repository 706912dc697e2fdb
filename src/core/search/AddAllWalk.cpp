#include "core/search/AddAllWalk.h"

#include "core/search/AnalysisListModel.h"

namespace quillax {

namespace {
// How often the pause looks at the clock: often enough that each second shows in time.
constexpr int kTickMs = 100;
} // namespace

AddAllWalk::AddAllWalk(ResultPageView& page, AnalysisListModel& list, QString saveFolder,
                       std::function<int()> delaySeconds, AddAllTimings timings, QObject* parent)
    : QObject(parent), page_(page), list_(list), saveFolder_(std::move(saveFolder)),
      delaySeconds_(std::move(delaySeconds)), timings_(timings) {
    loadLimit_.setSingleShot(true);
    connect(&loadLimit_, &QTimer::timeout, this, [this] { end(); });
    ticker_.setInterval(kTickMs);
    connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
    // Any top-level document that completes after the click ends the wait for the next page.
    connect(&page_, &ResultPageView::loaded, this, [this] { pageLoaded(); });
}

void AddAllWalk::start() {
    if (running()) {
        return;
    }
    stopAsked_ = false;
    pageNumber_ = 1;
    readAndFollow();
}

void AddAllWalk::stop() {
    stopAsked_ = true;
    // A read or a click under way ends the run when it answers.
    if (state_ == State::Loading || state_ == State::Pausing) {
        end();
    }
}

void AddAllWalk::take(const ResultPageSnapshot& snapshot) {
    AddResultEntries(snapshot, saveFolder_, list_);
}

void AddAllWalk::readAndFollow() {
    state_ = State::Reading;
    page_.read(this, [this](const ResultPageSnapshot& snapshot) {
        take(snapshot);
        const NextPageLink next = FindNextPageLink(snapshot);
        if (stopAsked_ || !next.found()) {
            end();
            return;
        }
        state_ = State::Following;
        page_.followFooterLink(next.link, this, [this](bool clicked) { followed(clicked); });
    });
}

void AddAllWalk::followed(bool clicked) {
    if (!clicked) {
        end();
        return;
    }
    ++pageNumber_;
    state_ = State::Loading;
    loadLimit_.start(timings_.pageLoadMs);
    Q_EMIT progress(pageNumber_, -1);
    if (stopAsked_) {
        end();
    }
}

void AddAllWalk::pageLoaded() {
    if (state_ != State::Loading) {
        return;
    }
    loadLimit_.stop();
    state_ = State::Pausing;
    pauseMs_ =
        static_cast<qint64>(delaySeconds_ ? delaySeconds_() : 0) * 1000 + timings_.pauseExtraMs;
    shownSeconds_ = -2;
    pause_.start();
    ticker_.start();
    tick();
}

void AddAllWalk::tick() {
    if (state_ != State::Pausing) {
        return;
    }
    const qint64 left = pauseMs_ - pause_.elapsed();
    if (left <= 0) {
        ticker_.stop();
        readAndFollow();
        return;
    }
    const qint64 seconds = (left + 999) / 1000;
    if (seconds != shownSeconds_) { // once a second, not at every look at the clock
        shownSeconds_ = seconds;
        Q_EMIT progress(pageNumber_, seconds);
    }
}

void AddAllWalk::end() {
    loadLimit_.stop();
    ticker_.stop();
    if (state_ == State::Ending || state_ == State::Idle) {
        return;
    }
    // The page shown is taken once more: the run may have ended before it was read.
    state_ = State::Ending;
    page_.read(this, [this](const ResultPageSnapshot& snapshot) {
        take(snapshot);
        state_ = State::Idle;
        Q_EMIT finished();
    });
}

} // namespace quillax
