#pragma once
// The start window's update check: one HTTP request at a time without blocking. A 10 ms timer
// polls the request and signals when the response is complete, after writing the body to a file
// when asked to.

#include "platform/HttpRequest.h"

#include <QObject>
#include <QTimer>
#include <memory>

namespace quillax {

class UpdateNoticeRequest : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 10;

    explicit UpdateNoticeRequest(QObject* parent = nullptr);
    ~UpdateNoticeRequest() override;

    /// Prepares a request; false when the address is no URL (the caller learns of it).
    bool open(const QString& method, const QString& address, const QString& savePath);
    void setRequestHeader(const QString& name, const QString& value);
    /// Sends the request; polling starts only after an `open`.
    void send(const QByteArray& body = QByteArray());
    void abort();

    bool isDone() const { return done_; }
    int readyState() const { return request_->readyState(); }
    int status() const { return request_->status(); }
    QString statusText() const { return request_->statusText(); }
    QString responseHeader(const QString& name) const { return request_->responseHeader(name); }
    QString allResponseHeaders() const { return request_->allResponseHeaders(); }
    QByteArray responseBody() const { return request_->responseBody(); }
    QString responseText() const { return request_->responseText(); }
    bool isPolling() const { return pollTimer_.isActive(); }

    /// The description of HTTP status `code` (0 to 600); empty for codes not described.
    static QString statusDescription(int code);

Q_SIGNALS:
    void dataArrived();
    void readyStateChanged();
    void requestFailed(const QString& description);

private:
    void tick();

    std::unique_ptr<HttpRequest> request_;
    QTimer pollTimer_;
    bool timerEnabled_ = false;
    bool done_ = false;
    QString savePath_;
};

} // namespace quillax
