#include "platform/PageScript.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <memory>

namespace quillax {

void RunJavaScriptAsync(QWebEnginePage* page, const QString& script, QObject* context,
                        std::function<void(const QVariant&)> done, int timeoutMs) {
    // One owner of the pending call: whichever comes first (the answer, a new document, the page
    // or the caller going, the timeout) ends it, and the rest find it ended.
    struct Pending {
        std::function<void(const QVariant&)> done;
        QPointer<QObject> context;
        bool hasContext = false;
        QList<QMetaObject::Connection> links;
        void finish(const QVariant& value) {
            if (!done) {
                return;
            }
            auto call = std::move(done);
            done = nullptr;
            for (const auto& link : links) {
                QObject::disconnect(link);
            }
            if (!hasContext || context) {
                call(value);
            }
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    pending->context = context;
    pending->hasContext = context != nullptr;
    if (page == nullptr) {
        // Still from the event loop, so a caller never runs its continuation inside itself.
        QTimer::singleShot(0, context, [pending] { pending->finish({}); });
        return;
    }
    const std::weak_ptr<Pending> weak = pending;
    auto giveUp = [weak] {
        if (auto p = weak.lock()) {
            p->finish({});
        }
    };
    QTimer::singleShot(timeoutMs, page, giveUp);
    // A document replaced during the call may never answer it: the call then finds none.
    pending->links << QObject::connect(page, &QObject::destroyed, giveUp)
                   << QObject::connect(page, &QWebEnginePage::loadStarted, giveUp)
                   << QObject::connect(page, &QWebEnginePage::loadFinished, giveUp);
    if (context != nullptr) {
        pending->links << QObject::connect(context, &QObject::destroyed, giveUp);
    }
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                        [pending](const QVariant& v) { pending->finish(v); });
}

} // namespace quillax
