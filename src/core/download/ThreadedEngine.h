#pragma once
// Method 2: up to six transfers at once, threads 0 to 5, each a downloader while it is busy,
// and the handlers that write their events into the list. The downloaders read the network on
// a thread of their own, so six bodies never slow the window; only their events come back,
// progress at most ten times a second for all of them together.

#include "core/download/DownloadListModel.h"
#include "core/download/DownloadOptions.h"
#include "core/download/Downloader.h"
#include "core/download/TransferEngine.h"

#include <array>
#include <vector>

class QThread;

namespace quillax {

class ThreadedEngine : public TransferEngine {
    Q_OBJECT
public:
    static constexpr int kMaxThreads = 6;
    /// Progress of all threads reaches the list at most once in this time.
    static constexpr int kProgressBatchMs = 100;

    ThreadedEngine(DownloadListModel& list, DownloadRunState& state, const DownloadOptions& options,
                   const DownloadTimeouts& timeouts, QObject* parent = nullptr);
    ~ThreadedEngine() override;

    /// Gives the first free thread of those the options allow the list's `row`, under the name
    /// the same-name policy gives it.
    bool startRow(int row) override;
    bool hasRoom() const override { return freeThread() >= 0; }
    bool isBusy() const override { return busyCount() > 0; }
    void cancelAll() override { UnloadAll(); }

    /// Gives thread `k` (0 to 5) the list's `row`.
    void startThread(int k, int row, const QString& address, const QString& path);
    /// True while thread `k` has a transfer.
    bool isThreadBusy(int k) const;
    /// The row thread `k` was last given, or -1.
    int rowOf(int k) const;
    /// Threads with a transfer.
    int busyCount() const;
    /// Ends every thread's transfer without an event.
    void UnloadAll();

Q_SIGNALS:
    void scrollToRow(int row);

private:
    class NetworkSide;
    struct Progress {
        int k = 0;
        quint64 generation = 0;
        qint64 received = 0;
        qint64 expected = 0;
    };

    /// The first thread of those the options allow that is free, or -1.
    int freeThread() const;
    /// True while `generation` is the download slot `k` holds: events of an ended one are stale.
    bool current(int k, quint64 generation) const;
    /// Ends thread `k`'s downloader. `early`: the window ends it before it ended itself, so the
    /// placeholder it made, if any, is removed here.
    void removeMember(int k, bool early);
    void writeProgress(int row, qint64 received, qint64 expected);
    void onProgressBatch(const std::vector<Progress>& batch);
    void onProgress(int k, qint64 received, qint64 expected);
    void onComplete(int k, qint64 received, qint64 expected, const QString& path);
    void onError(int k, bool failedOutright, const QString& reason);
    void onComeBackLater(int k, int httpStatus, qint64 waitMs);
    void onOversize(int k);
    void forgetPlaceholder(int k, int row);
    void stamp();
    NetworkSide& networkSide();

    DownloadListModel& list_;
    DownloadRunState& state_;
    const DownloadOptions& options_;
    const DownloadTimeouts& timeouts_;
    std::array<Downloader*, kMaxThreads> members_{};
    std::array<int, kMaxThreads> rows_{};
    std::array<quint64, kMaxThreads> generations_{};
    std::array<bool, kMaxThreads> madePlaceholder_{};
    std::array<QString, kMaxThreads> paths_;
    quint64 lastGeneration_ = 0;
    QThread* thread_ = nullptr;
    NetworkSide* side_ = nullptr; ///< lives on `thread_`
};

} // namespace quillax
