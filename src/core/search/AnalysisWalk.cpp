/*
 * Walks the list one row at a time: visitFrom finds the next row that RunVisits accepts, starts
 * the fetch of its link and returns, and the fetch's finished signal brings recordFetched, which
 * applies the page, counts the result and goes on from the following row. Only one fetch is under
 * way at a time.
 */
#include "core/search/AnalysisWalk.h"

namespace quillax {

AnalysisWalk::AnalysisWalk(AnalysisListModel& list, AnalysisRun run,
                           std::function<DownloadQueue*()> downloads, const AppValues& values,
                           QObject* parent)
    : QObject(parent), list_(list), run_(run), downloads_(std::move(downloads)), values_(values),
      fetch_() {
    connect(&fetch_, &HttpTextFetch::finished, this,
            [this](const QString& page) { recordFetched(page); });
}

void AnalysisWalk::start() {
    if (running_) {
        return;
    }
    running_ = true;
    stopAsked_ = false;
    tally_ = {};
    // Rows added after the start lie beyond this bound and are not visited.
    rows_ = list_.count();
    visitFrom(0);
}

void AnalysisWalk::visitFrom(int row) {
    // The list's own count is checked too, should rows be removed during the run.
    for (; row < rows_ && row < list_.count(); ++row) {
        if (RunVisits(run_, list_, row, list_.selectionModel()->isRowSelected(row, {}))) {
            if (RunClearsStatus(run_)) {
                list_.setStatus(row, RecordStatus::NotAnalysed);
            }
            row_ = row;
            record_ = list_.record(row);
            fetch_.start(record_.link, QStringLiteral("utf-8"), record_.pageUrl);
            return;
        }
        if (stopAsked_) {
            // stopped is true only when rows are left: with rows_ 5, a stop at row 4 gives 5 < 5,
            // false.
            finish(row + 1 < rows_);
            return;
        }
    }
    finish(false);
}

void AnalysisWalk::recordFetched(const QString& page) {
    tally_.count(ApplyRecordPageCounted(list_, row_, record_, page, downloads_, values_));
    if (stopAsked_) {
        finish(row_ + 1 < rows_);
        return;
    }
    visitFrom(row_ + 1);
}

void AnalysisWalk::finish(bool stopped) {
    running_ = false;
    Q_EMIT finished(stopped);
}

} // namespace quillax
