#pragma once
// Fetching a page as text without holding up the caller: the text comes by a signal.

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

namespace quillax {

class HttpRequest;

/// The limit on one page fetch.
inline constexpr int kPageFetchTimeoutMs = 60'000;

/// One page fetch. `finished` comes once, from the event loop, with the body of the address
/// decoded with the charset; any completed response counts, an error page too; the empty text
/// when none completed within the limit, the address is no URL or the body grew too large.
/// Destroying the fetch abandons it: nothing is reported after that.
class HttpTextFetch : public QObject {
    Q_OBJECT
public:
    explicit HttpTextFetch(QObject* parent = nullptr);
    ~HttpTextFetch() override;

    /// Starts the fetch, with "Referer" = `referrer` (set even when empty).
    void start(const QString& address, const QString& charset, const QString& referrer,
               int timeoutMs = kPageFetchTimeoutMs);
    bool running() const { return running_; }

Q_SIGNALS:
    void finished(const QString& text);

private:
    void finish(const QString& text);

    std::unique_ptr<HttpRequest> request_;
    QString charset_;
    QTimer limit_;
    bool running_ = false;
};

} // namespace quillax
