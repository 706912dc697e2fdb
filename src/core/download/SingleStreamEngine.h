#pragma once
// Download method 1: one item at a time, its body written to disk in 2048-byte chunks as the
// socket delivers it. The transfer is a state machine driven by the read's signals and a
// slice timer: the window runs between any two steps, and Stop is seen at the next one.

#include "core/download/DownloadListModel.h"
#include "core/download/DownloadOptions.h"
#include "core/download/TransferEngine.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QNetworkProxy;

namespace quillax {

class SocketGet;

class SingleStreamEngine : public TransferEngine {
    Q_OBJECT
public:
    static constexpr int kChunkBytes = 2048;

    /// Where the connection of the transfer stands; the numbers are those `StateText` words.
    enum class ConnectionState {
        None = 0,
        Resolving = 1,
        Resolved = 2,
        Connecting = 3,
        Connected = 4,
        Sending = 5,
        RequestSent = 6,
        Receiving = 7,
        Received = 8,
        Closing = 9,
        Closed = 10,
        Error = 11,
        Complete = 12,
    };
    Q_ENUM(ConnectionState)

    SingleStreamEngine(DownloadListModel& list, DownloadRunState& state,
                       const DownloadOptions& options, const DownloadTimeouts& timeouts,
                       QObject* parent = nullptr);
    ~SingleStreamEngine() override;

    /// Starts the download of the item at `row` and returns at once; `transferEnded` or
    /// `comeBackLater` tells its end. When a transfer is already running the item goes back to
    /// waiting with "等待重新下载" and false is returned.
    bool startRow(int row) override;
    bool hasRoom() const override { return !isTransferring() && !state_.IsDownloading; }
    bool isBusy() const override { return isTransferring(); }
    void cancelAll() override { Cancel(); }

    /// True while a transfer is in progress.
    bool isTransferring() const;
    /// Aborts the request in progress; the transfer then ends as its rules say.
    void Cancel();

    /// The words for connection state `state` (a `ConnectionState` number); an error's
    /// code and text follow state 11 and stand alone for a number outside the list.
    static QString StateText(int state, int responseCode, const QString& responseText);

Q_SIGNALS:
    /// The row's transfer has begun.
    void transferStarted(int row);
    /// The connection moved on; `errorCode` and `errorText` say what went wrong in
    /// `ConnectionState::Error`.
    void connectionStateChanged(SingleStreamEngine::ConnectionState state, int errorCode,
                                const QString& errorText);

private:
    struct Transfer;
    enum class End { Complete, BigFile, TooBig, Failed, Cancelled };

    QNetworkProxy transferProxy() const;
    SocketGet* send(const QUrl& url, const QString& referrer);
    void watchStates(SocketGet* get);
    void watch(SocketGet* get);
    void kick();
    void step();

    void beginTransfer(int row);
    void headStep();
    void onHead(bool gotHeaders);
    void placeBody(const QString& block, double expected);
    bool prepareFolder(int row);
    QString savePath(int row, const QString& name, const QString& type);
    void startBody(const QString& path, double expected);
    void bodyStep();
    bool takeChunk(End* end, QString* why);
    void noteGrowth();
    bool bodyEnded(bool ended, End* end, QString* why) const;
    void endBody(End end, const QString& why);
    void completeBody();
    void startWhole(const QString& path);
    void wholeStep();
    End judgeWhole(End end, QString* why) const;
    void endWhole(End end, QString why);
    bool storeWhole(End end, const QString& why);
    void endComeBackLater(int code);
    void failRow(const QString& reason);
    void finish();
    void settle();
    void tellEnd(const std::function<void()>& tell);
    void dropReply();

    DownloadListModel& list_;
    DownloadRunState& state_;
    const DownloadOptions& options_;
    const DownloadTimeouts& timeouts_;
    QPointer<SocketGet> reply_;
    QPointer<SocketGet> whole_;          ///< the whole-body fetch, when the headers call for one
    std::unique_ptr<Transfer> transfer_; ///< the transfer in progress; null when idle
    QTimer slice_;         ///< the stall, deadline and stop checks run at least this often
    QTimer kick_;          ///< the next step, from the event loop
    bool telling_ = false; ///< the end of a transfer is being told
};

/// Whole part of received / size × 100, computed in single precision.
qint64 WholePercent(double received, double size);
/// `WholePercent` followed by "%".
QString PercentText(double received, double size);

} // namespace quillax
