#pragma once
// Waiting for a login page to load, on the page's signal and a timer.

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace quillax {

class LoginPage;

/// Waits for the page's next top-level document, at most a given time.
class PageWait : public QObject {
    Q_OBJECT
public:
    explicit PageWait(LoginPage* page, QObject* parent = nullptr);

    /// Loads `address` and waits for it.
    void load(const QString& address, int timeoutMs);
    /// Waits for a document a click is about to bring.
    void expect(int timeoutMs);
    /// Ends the wait without a word.
    void cancel();
    bool isWaiting() const { return waiting_; }
    /// Whether the last document completed since `load` loaded without error.
    bool lastLoadOk() const { return lastOk_; }

Q_SIGNALS:
    /// The wait is over: `loaded` the page finished loading, false when the time ran out.
    void ended(bool loaded);

private:
    void onDocumentCompleted(bool ok);
    void finish(bool loaded);

    QPointer<LoginPage> page_;
    QTimer timer_;
    bool waiting_ = false;
    bool lastOk_ = true;
    quint64 waitId_ = 0; ///< tells the current wait from one ended before
};

} // namespace quillax
