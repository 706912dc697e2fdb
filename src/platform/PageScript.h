#pragma once
// Scripts run in the live page's isolated world (the page's own scripts cannot interfere), their
// answers handed back from the event loop.

#include <QString>
#include <QVariant>
#include <functional>

class QObject;
class QWebEnginePage;

namespace quillax {

/// Longest wait for one page script.
inline constexpr int kPageScriptTimeoutMs = 5000;

/// Runs `script` in the isolated world of `page` and hands its result to `done` from the event
/// loop, once: an invalid value when the page is gone, a new document starts loading, the script
/// failed or `timeoutMs` passed. Nothing is called once `context` is destroyed, so a caller that
/// goes away mid-call is never reached.
void RunJavaScriptAsync(QWebEnginePage* page, const QString& script, QObject* context,
                        std::function<void(const QVariant&)> done,
                        int timeoutMs = kPageScriptTimeoutMs);

} // namespace quillax
