#include "core/download/SingleStreamEngine.h"
#include "core/download/DownloadNeeded.h"

#include "core/download/BodyWriter.h"
#include "core/download/ListOperations.h"
#include "core/download/ReplyReading.h"
#include "core/download/ServerPauses.h"

#include "core/download/AddressList.h"
#include "core/download/StoredTypeCorrection.h"
#include "core/download/TransferEnd.h"
#include "core/files/FileNaming.h"
#include "core/files/HeaderTypes.h"
#include "core/files/TypeRecognition.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/TextUtil.h"
#include "platform/Network.h"
#include "platform/SocketGet.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkReply>

namespace quillax {

/// What one transfer keeps between its steps.
struct SingleStreamEngine::Transfer {
    enum class Phase { Head, Body, Whole };
    int row = -1;
    Phase phase = Phase::Head;
    qint64 lastGrowth = 0;   ///< when the body last grew (from the start, at first)
    qint64 headDeadline = 0; ///< when waiting for the headers gives up
    qint64 wholeDeadline = 0;
    QString path;
    double expected = 0;
    qint64 written = 0;
    qint64 received = 0;
    qint64 shownPercent = -1;
    std::unique_ptr<BodyWriter> file;
    QByteArray wholeBody;
};

namespace {

using Col = DownloadListModel::Column;

// While data flows, a step hands the event loop back at least this often.
constexpr qint64 kYieldEveryMs = 10;
// The stall, deadline and stop checks run at least this often while no data comes.
constexpr int kWaitSliceMs = 100;

} // namespace

qint64 WholePercent(double received, double size) {
    return static_cast<qint64>(static_cast<float>(received) / static_cast<float>(size) * 100.0F);
}

QString PercentText(double received, double size) {
    return QString::number(WholePercent(received, size)) + QLatin1Char('%');
}

SingleStreamEngine::SingleStreamEngine(DownloadListModel& list, DownloadRunState& state,
                                       const DownloadOptions& options,
                                       const DownloadTimeouts& timeouts, QObject* parent)
    : TransferEngine(parent), list_(list), state_(state), options_(options), timeouts_(timeouts) {
    slice_.setInterval(kWaitSliceMs);
    connect(&slice_, &QTimer::timeout, this, &SingleStreamEngine::step);
    kick_.setSingleShot(true);
    kick_.setInterval(0);
    connect(&kick_, &QTimer::timeout, this, &SingleStreamEngine::step);
}

SingleStreamEngine::~SingleStreamEngine() {
    // Nothing of a transfer cut off here outlives the engine: the reads are abandoned, and a
    // part file is deleted; the timers go with their owner.
    const bool busy = transfer_ != nullptr || telling_;
    settle();
    if (busy) {
        state_.IsDownloading = false;
    }
}

QString SingleStreamEngine::StateText(int state, int responseCode, const QString& responseText) {
    static const char* const kTexts[] = {
        "0 无状态可报告。",
        "1 正在查询所指定的主机的 IP 地址...",
        "2 已成功地找到所指定的主机的 IP 地址。",
        "3 正在与主机连接...",
        "4 已与主机连接成功。",
        "5 正在向主机发送请求...",
        "6 发送请求已成功。",
        "7 正在接收主机的响应...",
        "8 已成功地接收到主机的响应。",
        "9 正在解除与主机的连接...",
        "10 已成功地与主机解除了连接。",
    };
    const QString codeAndText = QString::number(responseCode) + QLatin1Char(':') + responseText;
    if (state >= 0 && state <= 10) {
        return QString::fromUtf8(kTexts[state]);
    }
    if (state == 11) {
        return QStringLiteral("11 与主机通讯时出现了错误:") + codeAndText;
    }
    if (state == 12) {
        return QStringLiteral("12 该请求已经完成，并且所有数据均已接收到。");
    }
    return codeAndText;
}

bool SingleStreamEngine::isTransferring() const {
    // Data that arrived but is not yet written is still part of the request in progress.
    return transfer_ != nullptr || telling_ || (reply_ && !reply_->isFinished());
}

void SingleStreamEngine::Cancel() {
    if (reply_ && !reply_->isFinished()) {
        reply_->abort();
    }
}

void SingleStreamEngine::dropReply() {
    AbandonGet(reply_, this);
}

QNetworkProxy SingleStreamEngine::transferProxy() const {
    // Only this engine goes through the configured proxy.
    if (options_.proxyEnabled != 1) {
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    bool ok = false;
    const quint16 port = TrimSpaces(options_.proxyPort).toUShort(&ok);
    return QNetworkProxy(QNetworkProxy::HttpProxy, TrimSpaces(options_.proxyAddress),
                         ok ? port : 80);
}

void SingleStreamEngine::watchStates(SocketGet* get) {
    const auto tell = [this](ConnectionState state) {
        Q_EMIT connectionStateChanged(state, 0, {});
    };
    connect(get, &SocketGet::connecting, this, [tell] { tell(ConnectionState::Connecting); });
    connect(get, &SocketGet::requestSent, this, [tell] { tell(ConnectionState::RequestSent); });
    connect(get, &SocketGet::headReady, this, [tell] { tell(ConnectionState::Receiving); });
    connect(get, &SocketGet::finished, this, [this, get] {
        if (get->result() == SocketGet::Result::Whole) {
            Q_EMIT connectionStateChanged(ConnectionState::Complete, 0, {});
        } else if (get->result() != SocketGet::Result::Aborted) {
            const int error = get->result() == SocketGet::Result::Cut
                                  ? QNetworkReply::RemoteHostClosedError
                                  : get->error();
            Q_EMIT connectionStateChanged(ConnectionState::Error, error,
                                          reasons::NetworkError(error));
        }
    });
    tell(ConnectionState::Resolving);
}

void SingleStreamEngine::watch(SocketGet* get) {
    // Every piece of news is looked at in a step of its own, after the handler that brought it
    // (an abort reports its end at once, before Stop has said why).
    connect(get, &SocketGet::headReady, this, &SingleStreamEngine::kick);
    connect(get, &SocketGet::readyRead, this, &SingleStreamEngine::kick);
    connect(get, &SocketGet::progress, this, &SingleStreamEngine::kick);
    connect(get, &SocketGet::finished, this, &SingleStreamEngine::kick);
    connect(get, &QObject::destroyed, this, &SingleStreamEngine::kick);
}

SocketGet* SingleStreamEngine::send(const QUrl& url, const QString& referrer) {
    // Read from the socket directly: Qt's own reader can take a chunked body cut by a closed
    // connection for a whole one.
    auto* get = new SocketGet(this);
    watchStates(get);
    watch(get);
    get->start(url, referrer.toUtf8(), NetworkManager().cookieJar(), transferProxy(), -1);
    return get;
}

void SingleStreamEngine::kick() {
    if (transfer_ && !kick_.isActive()) {
        kick_.start();
    }
}

void SingleStreamEngine::step() {
    if (!transfer_) {
        return;
    }
    switch (transfer_->phase) {
    case Transfer::Phase::Head:
        headStep();
        break;
    case Transfer::Phase::Body:
        bodyStep();
        break;
    case Transfer::Phase::Whole:
        wholeStep();
        break;
    }
}

bool SingleStreamEngine::startRow(int row) {
    if (row < 0 || row >= list_.count()) {
        return false;
    }
    if (isTransferring() || state_.IsDownloading) {
        list_.setStatus(row, ItemStatus::Waiting);
        list_.setText(row, Col::ColSize, status_words::kWaitRetry);
        return false;
    }
    beginTransfer(row);
    return true;
}

void SingleStreamEngine::beginTransfer(int row) {
    state_.IsDownloading = true;
    transfer_ = std::make_unique<Transfer>();
    transfer_->row = row;
    transfer_->lastGrowth = MonotonicMs();
    const QString address = currentAddress(list_.item(row).key);
    Q_EMIT transferStarted(row);

    // A folder that cannot take the file fails the row before anything is fetched: the server
    // is not asked for a file that could not be stored.
    if (!FailRowWithoutFolder(list_, row).isEmpty()) {
        finish();
        return;
    }
    const QString referrer =
        list_.item(row).referrer.isEmpty() ? SiteRootOfUrl(address) : list_.item(row).referrer;
    dropReply();
    transfer_->headDeadline = MonotonicMs() + timeouts_.headerWaitMs;
    reply_ = send(QUrl(address), referrer);
    slice_.start();
}

void SingleStreamEngine::headStep() {
    const bool arrived = !reply_ || reply_->isFinished() || reply_->status() != 0;
    if (!arrived && MonotonicMs() < transfer_->headDeadline) {
        return;
    }
    onHead(arrived && reply_ != nullptr);
}

void SingleStreamEngine::failRow(const QString& reason) {
    list_.setReason(transfer_->row, reason);
    list_.setStatus(transfer_->row, ItemStatus::Failed);
    finish();
}

void SingleStreamEngine::onHead(bool gotHeaders) {
    const int row = transfer_->row;
    const QString block = gotHeaders ? HeaderBlock(*reply_) : QString();
    if (block.isEmpty() || RedirectRefused(reply_)) {
        failRow(reply_ && reply_->error() != QNetworkReply::NoError && !reply_->conflictingLengths()
                    ? reasons::NetworkError(reply_->error())
                    : reasons::kNoAnswer);
        return;
    }
    // The length the body is read by: none under chunked framing, which overrides it.
    const double expected =
        reply_->contentLength() > 0 ? static_cast<double>(reply_->contentLength()) : 0;
    const int code = reply_->status();
    if (IsComeBackLater(code, !reply_->rawHeader("Retry-After").isNull())) {
        endComeBackLater(code);
        return;
    }
    if (FailedHttpStatus(code)) {
        // The server says the file is not there or it failed: its page is not the file.
        list_.setText(row, Col::ColSize, status_words::kFailed);
        failRow(reasons::HttpStatus(code));
        return;
    }
    if (reply_->conflictingLengths()) {
        // A server that announces two lengths cannot be trusted with either.
        list_.setText(row, Col::ColSize, status_words::kFailed);
        failRow(reasons::kConflictingLengths);
        return;
    }
    if (expected / 1024.0 / 1024.0 > options_.maxFileSizeMB) {
        list_.setStatus(row, ItemStatus::Finished);
        list_.setText(row, Col::ColPercent, status_words::kBigFileSkipped);
        finish();
        return;
    }
    placeBody(block, expected);
}

void SingleStreamEngine::endComeBackLater(int code) {
    // Not a result but "try again later": nothing is stored, and the server gets its pause.
    const qint64 wait = ComeBackLaterWaitMs(
        code, ParseRetryAfter(reply_->rawHeader("Retry-After"), PauseNowEpochMs()));
    const int row = transfer_->row;
    state_.LastFinishTime = SecondsSinceMidnight();
    state_.LastFinishMonotonicMs = MonotonicMs();
    tellEnd([this, row, code, wait] { Q_EMIT comeBackLater(row, code, wait); });
}

bool SingleStreamEngine::prepareFolder(int row) {
    const QString folder = EnsureFolderPath(list_.item(row).folder);
    if (folder.isEmpty()) {
        // The folder cannot be created: nothing may be written anywhere else instead.
        list_.setText(row, Col::ColSize, status_words::kFailed);
        failRow(reasons::kFolderNotCreated);
        return false;
    }
    list_.setText(row, Col::ColFolder, WithTrailingSlash(folder));
    return true;
}

QString SingleStreamEngine::savePath(int row, const QString& name, const QString& type) {
    const bool replacesOwn =
        ItemFilePath(list_.item(row).folder, name, type) == list_.item(row).replacesPath;
    if (options_.policy == DuplicateNamePolicy::Rename && !replacesOwn) {
        QString newName;
        const QString path =
            renamedSavePath(list_.item(row).folder, name, type, options_.policy, &newName);
        list_.setText(row, Col::ColName, newName);
        return path;
    }
    return ItemFilePath(list_.item(row).folder, name, type);
}

void SingleStreamEngine::placeBody(const QString& block, double expected) {
    const int row = transfer_->row;
    const QString address = currentAddress(list_.item(row).key);
    const HeaderTypeDecision decision = DecideTypeFromHeaders(block, list_.item(row).type);
    const QString statusLine = block.section(QStringLiteral("\r\n"), 0, 0);
    const bool status200 = statusLine.contains(QLatin1String("200")) &&
                           statusLine.contains(QLatin1String("ok"), Qt::CaseInsensitive);

    // Prepare the row: a clean name, an existing folder, the type from the headers.
    const QString name = ItemNameOrFallback(list_.item(row).name, address);
    list_.setText(row, Col::ColName, name);
    if (!prepareFolder(row)) {
        return;
    }
    list_.setText(row, Col::ColType, decision.type);
    const QString path = savePath(row, name, decision.type);

    if (options_.policy == DuplicateNamePolicy::Skip &&
        !decideDownloadNeeded(list_, row, options_.policy)) {
        // The headers changed the type to one whose file is already there: skipping never
        // deletes it; the row ends as skipped.
        finish();
        return;
    }
    // A file already at the path (under 覆盖, or the row's own on a re-download) stays until the
    // whole new body replaces it in one rename: a failed or stopped download leaves it as it was.
    if (!(expected > 0 || status200)) {
        startWhole(path);
        return;
    }
    startBody(path, expected);
}

void SingleStreamEngine::startBody(const QString& path, double expected) {
    const int row = transfer_->row;
    list_.setText(row, Col::ColSize,
                  expected > 0 ? QString::number(static_cast<qint64>(expected))
                               : status_words::kUnknown);
    list_.setText(row, Col::ColReceived, QStringLiteral("0"));
    transfer_->file = std::make_unique<BodyWriter>(path, list_.item(row).replacesPath);
    transfer_->file->open();
    if (!transfer_->file->healthy()) {
        list_.setText(row, Col::ColSize, status_words::kFailed);
        failRow(reasons::kFolderNotWritable);
        return;
    }
    transfer_->path = path;
    transfer_->expected = expected;
    transfer_->phase = Transfer::Phase::Body;
    kick(); // data may be waiting already
}

bool SingleStreamEngine::takeChunk(End* end, QString* why) {
    if (!reply_ || reply_->bytesAvailable() <= 0) {
        return false;
    }
    const QByteArray chunk = reply_->read(kChunkBytes);
    transfer_->file->write(chunk);
    if (!transfer_->file->healthy()) {
        *end = End::Failed; // the disk refused the data
        *why = reasons::kWriteFailed;
        return false;
    }
    transfer_->written += chunk.size();
    return !chunk.isEmpty();
}

void SingleStreamEngine::noteGrowth() {
    Transfer& t = *transfer_;
    if (t.written <= t.received) {
        return;
    }
    t.received = t.written;
    t.lastGrowth = MonotonicMs();
    list_.setText(t.row, Col::ColReceived, QString::number(t.received));
    if (t.expected > 0) {
        // The size column holds the expected size: the percentage text changes only when its
        // whole number does.
        const qint64 whole = WholePercent(static_cast<double>(t.received), t.expected);
        if (whole != t.shownPercent) {
            t.shownPercent = whole;
            list_.setText(t.row, Col::ColPercent, QString::number(whole) + QLatin1Char('%'));
        }
    }
}

bool SingleStreamEngine::bodyEnded(bool ended, End* end, QString* why) const {
    const Transfer& t = *transfer_;
    if (t.expected > 0 && static_cast<double>(t.written) >= t.expected) {
        *end = End::Complete;
        return true;
    }
    // Stop clears the flag and aborts the request: the abort must read as a cancellation.
    if (!state_.IsDownloading) {
        *end = End::Cancelled;
        return true;
    }
    if (ended) {
        // With a length, the connection ended short of it: waiting out the stall limit could
        // not bring the rest. Without one, only the end of the connection tells, and an end
        // the network reports as an error means the body is cut short.
        const bool broken = reply_ && reply_->result() != SocketGet::Result::Whole;
        *end = t.expected > 0 || broken ? End::Failed : End::Complete;
        *why = reasons::CutShort(t.written, static_cast<qint64>(t.expected));
        return true;
    }
    if (t.expected <= 0 && static_cast<double>(t.written) > options_.maxFileBytes()) {
        *end = End::BigFile;
        return true;
    }
    if (MonotonicMs() - t.lastGrowth > timeouts_.stallMs) {
        *end = End::Failed;
        *why = reasons::kStalled;
        return true;
    }
    return false;
}

void SingleStreamEngine::bodyStep() {
    // Chunks are written while they wait, for a few milliseconds at most: then the event loop
    // runs, and the next step goes on.
    const qint64 until = MonotonicMs() + kYieldEveryMs;
    while (true) {
        const bool ended = !reply_ || (reply_->isFinished() && reply_->bytesAvailable() == 0);
        End end = End::Failed;
        QString why;
        const bool took = takeChunk(&end, &why);
        if (!why.isEmpty() && !took) {
            endBody(end, why);
            return;
        }
        noteGrowth();
        if (bodyEnded(ended, &end, &why)) {
            endBody(end, why);
            return;
        }
        if (!took) {
            return; // the next news or the slice timer brings the next step
        }
        if (MonotonicMs() >= until) {
            kick();
            return;
        }
    }
}

void SingleStreamEngine::endBody(End end, const QString& why) {
    const int row = transfer_->row;
    if (end == End::Failed && RedirectRefused(reply_)) {
        // The headers seen were a step of a refused redirect chain: nothing was answered.
        const int error = reply_->error();
        Cancel();
        transfer_->file->discard();
        list_.setText(row, Col::ColSize, QString());
        list_.setText(row, Col::ColReceived, QString());
        list_.setText(row, Col::ColPercent, QString());
        failRow(reasons::NetworkError(error));
        return;
    }
    switch (end) {
    case End::Complete:
        completeBody();
        return;
    case End::BigFile:
    case End::TooBig:
        Cancel();
        // A cut body under the article's title would pass for the paper: nothing is kept.
        transfer_->file->discard();
        list_.setStatus(row, ItemStatus::Finished);
        list_.setText(row, Col::ColPercent, status_words::kBigFileSkipped);
        finish();
        return;
    case End::Failed:
    case End::Cancelled:
        Cancel();
        transfer_->file->discard();
        list_.setText(row, Col::ColSize,
                      end == End::Failed ? status_words::kFailed : status_words::kCancelled);
        failRow(end == End::Cancelled ? reasons::kStopped : why);
        return;
    }
}

void SingleStreamEngine::completeBody() {
    const int row = transfer_->row;
    BodyWriter& file = *transfer_->file;
    if (!file.commitNow()) {
        // The body is whole but could not take the file's place.
        Cancel();
        const bool blocked = FileExists(transfer_->path);
        list_.setText(row, Col::ColSize, status_words::kFailed);
        if (blocked) {
            list_.setText(row, Col::ColPercent, status_words::kCannotReplace);
        }
        failRow(reasons::kCannotReplace);
        return;
    }
    // A web page, or a body of another type than the file there, stands beside it.
    FollowStoredFile(list_, row, file.committedPath());
    list_.setCreatedFile(row, true);
    // The whole body is in even when the reply has not yet said that it ended.
    Q_EMIT connectionStateChanged(ConnectionState::Complete, 0, {});
    list_.setStatus(row, ItemStatus::Finished);
    if (list_.item(row).sizeNote == ProgressNote::Unknown && list_.item(row).receivedBytes >= 0) {
        list_.setText(row, Col::ColSize, list_.item(row).received);
        list_.setText(row, Col::ColPercent, QStringLiteral("100%"));
    }
    dropReply();
    SettleEndedBody(list_, row);
    finish();
}

void SingleStreamEngine::startWhole(const QString& path) {
    const int row = transfer_->row;
    list_.setText(row, Col::ColSize, status_words::kUnknown);
    dropReply();
    // The whole body, read from the socket so that a chunked body cut by a closed connection
    // is known as cut (Qt's reader can take it for whole), and bounded by the size limit so a
    // server without a length cannot fill the memory. Only a body that ended as its framing
    // says is stored.
    transfer_->path = path;
    transfer_->phase = Transfer::Phase::Whole;
    transfer_->wholeDeadline = MonotonicMs() + timeouts_.fallbackWaitMs;
    whole_ = new SocketGet(this);
    watch(whole_);
    whole_->start(QUrl(currentAddress(list_.item(row).key)), QByteArray(),
                  NetworkManager().cookieJar(), transferProxy(),
                  static_cast<qint64>(std::min(options_.maxFileBytes(), 1.0e15)));
}

void SingleStreamEngine::wholeStep() {
    // Taken as it arrives: the read holds back once a megabyte waits unread.
    while (whole_ && whole_->bytesAvailable() > 0) {
        transfer_->wholeBody += whole_->readAll();
    }
    if (!whole_ || whole_->isFinished()) {
        endWhole(End::Failed, reasons::kNothingArrived);
        return;
    }
    // Stop clears the flag: the read ends as a cancellation.
    if (!state_.IsDownloading) {
        whole_->abort();
        endWhole(End::Cancelled, reasons::kNothingArrived);
    } else if (MonotonicMs() > transfer_->wholeDeadline) {
        whole_->abort();
        endWhole(End::Failed, reasons::kStalled);
    }
}

SingleStreamEngine::End SingleStreamEngine::judgeWhole(End end, QString* why) const {
    const SocketGet& get = *whole_;
    const int code = get.status();
    switch (get.result()) {
    case SocketGet::Result::Whole:
        *why = FailedHttpStatus(code) ? reasons::HttpStatus(code) : reasons::kNothingArrived;
        return FailedHttpStatus(code) ? End::Failed : End::Complete;
    case SocketGet::Result::TooBig:
        return End::TooBig;
    case SocketGet::Result::Cut:
        *why = reasons::CutShort(get.received(), get.contentLength());
        return end;
    case SocketGet::Result::Failed:
        *why = get.error() == QNetworkReply::ProtocolFailure && get.contentLength() < 0 &&
                       !get.rawHeader("Content-Length").isEmpty()
                   ? reasons::kConflictingLengths
                   : reasons::NetworkError(get.error());
        return end;
    default:
        return end;
    }
}

void SingleStreamEngine::endWhole(End end, QString why) {
    if (whole_) {
        end = judgeWhole(end, &why);
    }
    AbandonGet(whole_, this);
    const int row = transfer_->row;
    storeWhole(end, why);
    SettleEndedBody(list_, row);
    finish();
}

bool SingleStreamEngine::storeWhole(End end, const QString& why) {
    const int row = transfer_->row;
    const QByteArray& body = transfer_->wholeBody;
    if (end == End::TooBig) {
        list_.setStatus(row, ItemStatus::Finished);
        list_.setText(row, Col::ColPercent, status_words::kBigFileSkipped);
        return true;
    }
    if (end == End::Complete && body.size() >= 2) {
        // Through a part file as every body: it takes the place of a file there only when it
        // may (see `PlaceForBody`).
        BodyWriter out(transfer_->path, list_.item(row).replacesPath);
        out.open();
        out.write(body);
        if (out.commitNow()) {
            FollowStoredFile(list_, row, out.committedPath());
            list_.setCreatedFile(row, true);
            list_.setText(row, Col::ColSize,
                          QString::number(QFileInfo(out.committedPath()).size()));
            list_.setText(row, Col::ColReceived, QString::number(body.size()));
            list_.setText(row, Col::ColPercent, QStringLiteral("100%"));
            list_.setStatus(row, ItemStatus::Finished);
            return true;
        }
    }
    // Nothing of a cut-short body is written: the row fails, a Stop reading as a cancellation.
    list_.setReason(row, end == End::Cancelled                      ? reasons::kStopped
                         : end == End::Complete && body.size() >= 2 ? reasons::kWriteFailed
                                                                    : why);
    list_.setText(row, Col::ColSize, end == End::Cancelled ? status_words::kCancelled : QString());
    list_.setText(row, Col::ColReceived, QString());
    list_.setText(row, Col::ColPercent, QString());
    list_.setStatus(row, ItemStatus::Failed);
    return false;
}

void SingleStreamEngine::settle() {
    slice_.stop();
    kick_.stop();
    dropReply();
    AbandonGet(whole_, this);
    if (transfer_ && transfer_->file) {
        transfer_->file->discard(); // a committed body is no part file any more: it stays
    }
    transfer_.reset();
}

void SingleStreamEngine::tellEnd(const std::function<void()>& tell) {
    // Nothing of the transfer runs on, but the engine counts as busy while its end is told:
    // what a listener does meanwhile (a login run for a page) starts no other row.
    settle();
    telling_ = true;
    const QPointer<SingleStreamEngine> alive(this);
    tell();
    if (!alive) {
        return;
    }
    telling_ = false;
    state_.IsDownloading = false;
    Q_EMIT freed();
}

void SingleStreamEngine::finish() {
    const int row = transfer_->row;
    dropReply();
    list_.flushProgressNotices();
    const TransferEndNotice notice = NoticeOfEnd(list_.item(row), options_.sounds);
    Q_EMIT transferOutcome(row, notice.outcome, notice.reason);
    state_.LastFinishTime = SecondsSinceMidnight();
    state_.LastFinishMonotonicMs = MonotonicMs();
    for (const int sound : notice.sounds) {
        Q_EMIT soundRequested(sound);
    }
    tellEnd([this, row] { Q_EMIT transferEnded(row); });
}

} // namespace quillax
