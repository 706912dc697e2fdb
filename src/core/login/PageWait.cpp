#include "core/login/PageWait.h"

#include "core/login/LoginPage.h"

namespace quillax {

PageWait::PageWait(LoginPage* page, QObject* parent) : QObject(parent), page_(page) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { finish(false); });
    if (page != nullptr) {
        connect(page, &LoginPage::documentCompleted, this,
                [this](bool ok) { onDocumentCompleted(ok); });
    }
}

void PageWait::load(const QString& address, int timeoutMs) {
    lastOk_ = true;
    expect(timeoutMs);
    if (page_) {
        page_->load(address);
    }
}

void PageWait::cancel() {
    waiting_ = false;
    timer_.stop();
}

void PageWait::expect(int timeoutMs) {
    ++waitId_;
    waiting_ = true;
    timer_.start(timeoutMs);
}

void PageWait::onDocumentCompleted(bool ok) {
    lastOk_ = ok;
    if (!waiting_) {
        return;
    }
    // Looked at once the events already queued are through: a document that completes while
    // the next one is already on its way ends nothing.
    const quint64 id = waitId_;
    QTimer::singleShot(0, this, [this, id] {
        if (waiting_ && id == waitId_ && page_ && !page_->isLoading()) {
            finish(true);
        }
    });
}

void PageWait::finish(bool loaded) {
    if (!waiting_) {
        return;
    }
    cancel();
    Q_EMIT ended(loaded);
}

} // namespace quillax
