#include "core/download/DownloadSession.h"

#include "core/download/DownloadScheduler.h"

namespace quillax {

DownloadSession::DownloadSession(const DownloadTimeouts& timeouts, QObject* parent)
    : QObject(parent), timeouts_(timeouts) {
    scheduler_ = std::make_unique<DownloadScheduler>(list_, state_, options_, timeouts_);
}

DownloadSession::~DownloadSession() {
    // The engines write into the list and the state: they go first. What they changed last
    // reaches the keeper when the list goes.
    scheduler_.reset();
}

DownloadQueue& DownloadSession::queue() {
    return list_;
}

void DownloadSession::setKeptQueueFlush(std::function<void()> flush) {
    flushKept_ = std::move(flush);
}

void DownloadSession::flushKept() {
    if (flushKept_) {
        flushKept_();
    }
}

bool DownloadSession::hasWorkLeft() {
    return scheduler_->singleStream().isTransferring() || scheduler_->threads().busyCount() > 0 ||
           !list_.isListFinished() || scheduler_->isRunning();
}

void DownloadSession::stopTransfers() {
    scheduler_->StopTimers();
    scheduler_->Stop();
    scheduler_->singleStream().Cancel();
}

} // namespace quillax
