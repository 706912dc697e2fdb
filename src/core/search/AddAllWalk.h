#pragma once
// The add-all run: takes the result page into the analysis list, follows its link to the next
// page, waits for that page and a pause, and again, until the last page, a stop, or a page
// that does not come.

#include "core/search/ResultPageView.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace quillax {

class AnalysisListModel;

/// Limits of the add-all run; tests shorten them.
struct AddAllTimings {
    int pageLoadMs = 60'000;  ///< a next page that takes longer ends the run
    int pauseExtraMs = 1'000; ///< added to the chosen delay between two pages
};

class AddAllWalk : public QObject {
    Q_OBJECT
public:
    /// `delaySeconds` is asked at each pause: the user may change it during the run.
    AddAllWalk(ResultPageView& page, AnalysisListModel& list, QString saveFolder,
               std::function<int()> delaySeconds, AddAllTimings timings = {},
               QObject* parent = nullptr);

    /// Starts the run on the page shown, which is page 1.
    void start();
    /// Ends the run: the page shown is taken once more, then `finished` comes.
    void stop();
    bool running() const { return state_ != State::Idle; }
    /// The page the run is on, the one it started on being 1.
    int pageNumber() const { return pageNumber_; }

Q_SIGNALS:
    /// While page `page` loads (`secondsLeft` -1), then each second of the pause after it.
    void progress(int page, qint64 secondsLeft);
    void finished();

private:
    enum class State { Idle, Reading, Following, Loading, Pausing, Ending };
    void readAndFollow();
    void followed(bool clicked);
    void pageLoaded();
    void tick();
    void end();
    void take(const ResultPageSnapshot& snapshot);

    ResultPageView& page_;
    AnalysisListModel& list_;
    QString saveFolder_;
    std::function<int()> delaySeconds_;
    AddAllTimings timings_;
    State state_ = State::Idle;
    bool stopAsked_ = false;
    int pageNumber_ = 1;
    QTimer loadLimit_;
    QTimer ticker_;
    QElapsedTimer pause_;
    qint64 pauseMs_ = 0;
    qint64 shownSeconds_ = -2;
};

} // namespace quillax
