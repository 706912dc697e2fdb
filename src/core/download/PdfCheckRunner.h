#pragma once
// Checks the PDFs the list stores, off the window thread: a file that does not open fails its
// row ("PDF损坏") so it is fetched again like any failed row; a file whose first pages do not
// hold the row's title keeps its row finished but marked, so the user can look at it.

#include "core/download/DownloadListModel.h"
#include "core/files/PdfCheck.h"

#include <QHash>
#include <QObject>
#include <QThreadPool>

namespace quillax {

/// What the checks of chosen rows found once the last of them has ended.
struct PdfCheckTally {
    int files = 0;   ///< files whose check was written into their row
    int suspect = 0; ///< of them, maybe another paper
    int damaged = 0; ///< of them, not opening: their rows failed
};

class PdfCheckRunner : public QObject {
    Q_OBJECT
public:
    explicit PdfCheckRunner(DownloadListModel& list, QObject* parent = nullptr);
    /// Waits for the checks still running; their results are dropped.
    ~PdfCheckRunner() override;

    /// Checks the row's stored file when the row is finished and its file is a PDF; returns
    /// whether a check was started.
    bool check(int row) { return start(row, 0); }
    /// Checks the rows as `check` does, as one run: `runEnded` says what they held once the
    /// last of them has ended. Returns the checks started; with none, no run is said to end.
    int checkRows(const QList<int>& rows);
    /// Whether every row that finishes is checked (`checkFinished`); on unless turned off.
    void setAutomatic(bool on) { automatic_ = on; }
    /// `check` for a row that just finished, when checks are automatic.
    bool checkFinished(int row) { return automatic_ && check(row); }
    /// Checks still running.
    int running() const { return running_; }

Q_SIGNALS:
    /// A check ended and its result was written into the row (not sent for a row that changed
    /// meanwhile).
    void checked(int row, const PdfCheckResult& result);
    /// No check is running any more.
    void idle();
    /// Every check of a `checkRows` run has ended (a row that changed meanwhile is not counted).
    void runEnded(const PdfCheckTally& tally);

private:
    /// Starts the check of `row` for run `run` (0: none).
    bool start(int row, int run);
    void apply(const QString& key, const QString& path, const PdfCheckResult& result, int run);
    void fillCitation(int row, const PdfCheckResult& result);

    DownloadListModel& list_;
    QThreadPool pool_;
    int running_ = 0;
    bool automatic_ = true;
    struct Run {
        int pending = 0;
        PdfCheckTally tally;
    };
    QHash<int, Run> runs_;
    int lastRun_ = 0;
};

using status_words::kPdfBroken;

} // namespace quillax
