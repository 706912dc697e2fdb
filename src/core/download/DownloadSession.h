#pragma once
// The downloads of a run: the list, what the run remembers between transfers, the options the
// engines read and the scheduler that works the list. Made once when the program starts and
// shown by whichever download window is open; it lives on while no window shows it, so that
// the analysis hands items over without a window and closing the window loses no item.

#include "core/download/DownloadListModel.h"
#include "core/download/DownloadOptions.h"

#include <QObject>
#include <functional>
#include <memory>

namespace quillax {

class DownloadQueue;
class DownloadScheduler;

class DownloadSession : public QObject {
    Q_OBJECT
public:
    explicit DownloadSession(const DownloadTimeouts& timeouts = DownloadTimeouts(),
                             QObject* parent = nullptr);
    /// Transfers still running end here: the engines go before the list they write into.
    ~DownloadSession() override;

    DownloadListModel& list() { return list_; }
    /// The list as the queue that analysed items are handed to.
    DownloadQueue& queue();
    DownloadRunState& state() { return state_; }
    DownloadOptions& options() { return options_; }
    const DownloadTimeouts& timeouts() const { return timeouts_; }
    DownloadScheduler& scheduler() { return *scheduler_; }

    /// How the list's pending changes reach the kept queue now (a window closes); empty when
    /// the list is kept nowhere. Whoever keeps the list sets it.
    void setKeptQueueFlush(std::function<void()> flush);
    /// Hands the list's pending changes to the kept queue now.
    void flushKept();

    /// Whether work is left: the start timer is on, a single-stream transfer or a thread runs,
    /// or rows are not finished.
    bool hasWorkLeft();
    /// Both timers off, the run stopped and a single-stream transfer cancelled; the list stays.
    void stopTransfers();

private:
    DownloadListModel list_;
    DownloadRunState state_;
    DownloadOptions options_;
    DownloadTimeouts timeouts_;
    // After the list, the state and the options it works on, so that it goes first.
    std::unique_ptr<DownloadScheduler> scheduler_;
    std::function<void()> flushKept_;
};

} // namespace quillax
