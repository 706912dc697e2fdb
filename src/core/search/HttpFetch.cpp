/*
 * Runs one GET at a time and reports its decoded body by the finished signal. Start replaces any
 * earlier request, the single-shot timer limits how long it may take, and finish reports once, for
 * whichever of completion, timeout or a failed open comes first.
 */
#include "core/search/HttpFetch.h"

#include "platform/HttpRequest.h"

namespace quillax {

HttpTextFetch::HttpTextFetch(QObject* parent) : QObject(parent) {
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        request_->abort();
        finish({});
    });
}

HttpTextFetch::~HttpTextFetch() {
    if (request_) {
        request_->abort();
    }
}

void HttpTextFetch::start(const QString& address, const QString& charset, const QString& referrer,
                          int timeoutMs) {
    if (request_) {
        // Disconnecting first keeps the replaced request's completed signal from finishing the new
        // fetch.
        request_->disconnect(this);
        request_->abort();
    }
    running_ = true;
    charset_ = charset;
    request_ = CreateHttpRequest(false);
    if (!request_->open(QStringLiteral("GET"), address)) {
        // Still from the event loop: a caller never gets its answer inside its own call.
        QTimer::singleShot(0, this, [this] { finish({}); });
        return;
    }
    request_->setRequestHeader(QStringLiteral("Referer"), referrer);
    connect(request_.get(), &HttpRequest::completed, this, [this] {
        // A body over the request's size limit reports the empty text, the same as a timeout.
        finish(request_->isTooLarge() ? QString()
                                      : BytesToText(request_->responseBody(), charset_));
    });
    limit_.start(timeoutMs);
    request_->send();
}

void HttpTextFetch::finish(const QString& text) {
    // Timeout, completion and a failed open all end here. The flag makes any later call do
    // nothing, so finished comes once per start.
    if (!running_) {
        return;
    }
    running_ = false;
    limit_.stop();
    Q_EMIT finished(text);
}

} // namespace quillax
