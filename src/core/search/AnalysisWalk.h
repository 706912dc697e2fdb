#pragma once
// The analysis run: visits the rows the run asks for, one after the other, fetches each
// record page and turns what it gives into a download item.

#include "core/search/AnalysisListModel.h"
#include "core/search/HttpFetch.h"
#include "core/search/RecordAnalysis.h"
#include "core/search/SearchCounts.h"

#include <QObject>
#include <functional>

namespace quillax {

class DownloadQueue;
struct AppValues;

class AnalysisWalk : public QObject {
    Q_OBJECT
public:
    /// `downloads` gives the queue a record's item goes to, asked once its page is in.
    AnalysisWalk(AnalysisListModel& list, AnalysisRun run,
                 std::function<DownloadQueue*()> downloads, const AppValues& values,
                 QObject* parent = nullptr);

    /// Starts with the first row; the rows are those of the list when it starts.
    void start();
    /// Ends the run once the record being fetched is done.
    void stop() { stopAsked_ = true; }
    bool running() const { return running_; }
    const AnalysisTally& tally() const { return tally_; }

Q_SIGNALS:
    /// The run is over; `stopped` when a stop left rows unvisited.
    void finished(bool stopped);

private:
    void visitFrom(int row);
    void recordFetched(const QString& page);
    void finish(bool stopped);

    AnalysisListModel& list_;
    AnalysisRun run_;
    std::function<DownloadQueue*()> downloads_;
    const AppValues& values_;
    HttpTextFetch fetch_;
    AnalysisRecord record_;
    int row_ = 0;
    int rows_ = 0;
    bool stopAsked_ = false;
    bool running_ = false;
    AnalysisTally tally_;
};

} // namespace quillax
