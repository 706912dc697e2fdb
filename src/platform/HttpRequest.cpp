/*
 * Drives one QNetworkReply at a time through the states that readyState reports. The calls must
 * come in order: open resets everything from the last response, setRequestHeader collects headers
 * only while opened, and send builds the request and hooks the reply's signals; a call out of that
 * order does nothing. onReadyRead collects the body under the size cap, and onFinished records the
 * status, headers and remaining bytes, drops the reply and emits completed. abort drops the reply
 * and returns to state 0 without clearing the last response's values.
 */
#include "platform/HttpRequest.h"

#include "platform/Network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTimer>

namespace quillax {

namespace {
// Applied as the transfer timeout, so a server-kind reply that moves no bytes for 60 s is ended by
// Qt.
constexpr int kServerReceiveTimeoutMs = 60'000;
}

HttpRequest::HttpRequest(bool serverKind, QObject* parent)
    : QObject(parent), serverKind_(serverKind) {}

HttpRequest::~HttpRequest() {
    abort();
}

bool HttpRequest::open(const QString& method, const QString& address) {
    // Done first, so a rejected address also leaves the object unsent (state 0) with any earlier
    // reply given up.
    abort();
    const QUrl url(address);
    // Text such as "example" parses as a valid relative URL; the scheme test is what turns it
    // down.
    if (!url.isValid() || url.scheme().isEmpty()) {
        return false;
    }
    // Upper-cased because sendCustomRequest sends the verb exactly as given: "get" goes out as
    // "GET".
    method_ = method.toUpper();
    address_ = address;
    requestHeaders_.clear();
    status_ = 0;
    statusText_.clear();
    responseHeaders_.clear();
    body_.clear();
    tooLarge_ = false;
    readyState_ = 1;
    return true;
}

void HttpRequest::setRequestHeader(const QString& name, const QString& value) {
    // Headers count only between open and send; once sent, further ones are ignored.
    if (readyState_ == 1) {
        // A null value would remove the header; an empty text is still sent, as an empty value.
        QByteArray bytes = value.toUtf8();
        if (bytes.isNull()) {
            bytes = QByteArray("");
        }
        requestHeaders_.append({name.toLatin1(), bytes});
    }
}

void HttpRequest::send(const QByteArray& body) {
    if (readyState_ != 1) {
        return;
    }
    // Raw headers are set after the base request, and setRawHeader replaces a header of the same
    // name, so a name given twice keeps its last value.
    QNetworkRequest request = DownloadRequest(QUrl(address_), false);
    for (const auto& [name, value] : requestHeaders_) {
        request.setRawHeader(name, value);
    }
    if (serverKind_) {
        request.setTransferTimeout(kServerReceiveTimeoutMs);
    }
    reply_ = NetworkManager().sendCustomRequest(request, method_.toLatin1(), body);
    // The reply's headers have arrived: the receiving state.
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { readyState_ = 3; });
    connect(reply_, &QNetworkReply::readyRead, this, &HttpRequest::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &HttpRequest::onFinished);
    // The reply's signals arrive from the event loop, so no callback can run before this state is
    // set.
    readyState_ = 2;
}

void HttpRequest::onReadyRead() {
    if (!reply_ || tooLarge_) {
        return;
    }
    body_ += reply_->readAll();
    // Checked on every read: with the 8 MiB cap (8388608 bytes), the read that brings the total to
    // 8388609 trips it.
    if (body_.size() > kMaxResponseBytes) {
        tooLarge_ = true;
        body_ = QByteArray();
        reply_->abort(); // finishes the request as failed
    }
}

void HttpRequest::onFinished() {
    if (!reply_) {
        return;
    }
    if (tooLarge_) {
        // The same network-error form as a failed connection, so callers that only check the
        // status see a failure.
        status_ = kNetworkErrorBase + static_cast<int>(QNetworkReply::OperationCanceledError);
        statusText_ = QStringLiteral("response too large");
        responseHeaders_ = reply_->rawHeaderPairs();
        reply_->deleteLater();
        reply_ = nullptr;
        readyState_ = 4;
        Q_EMIT completed();
        return;
    }
    // A status exists whenever the server answered, even with 404 or 500; only without one does
    // the network error code stand in.
    const QVariant code = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (code.isValid()) {
        status_ = code.toInt();
        statusText_ = QString::fromLatin1(
            reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    } else {
        status_ = kNetworkErrorBase + static_cast<int>(reply_->error());
        statusText_ = reply_->errorString();
    }
    responseHeaders_ = reply_->rawHeaderPairs();
    // Bytes still unread at the finish are taken here, and the cap is checked once more on them.
    body_ += reply_->readAll();
    if (body_.size() > kMaxResponseBytes) {
        tooLarge_ = true;
        body_ = QByteArray();
    }
    // deleteLater because this runs inside the reply's own finished signal.
    reply_->deleteLater();
    reply_ = nullptr;
    readyState_ = 4;
    Q_EMIT completed();
}

QString HttpRequest::responseHeader(const QString& name) const {
    for (const auto& [key, value] : responseHeaders_) {
        // Compared ignoring case, and the first match wins when a header was sent more than once.
        if (QString::fromLatin1(key).compare(name, Qt::CaseInsensitive) == 0) {
            return QString::fromLatin1(value);
        }
    }
    return {};
}

QString HttpRequest::allResponseHeaders() const {
    QString all;
    // One "Name: value\r\n" line per header in the order received; empty text when there were
    // none.
    for (const auto& [key, value] : responseHeaders_) {
        all += QString::fromLatin1(key) + QStringLiteral(": ") + QString::fromLatin1(value) +
               QStringLiteral("\r\n");
    }
    return all;
}

QString HttpRequest::responseText() const {
    const QString type = responseHeader(QStringLiteral("Content-Type"));
    // For Content-Type `text/html; charset="ISO-8859-1"; x`, the text after "charset=" is cut at
    // the next ';', trimmed and stripped of quotes, leaving ISO-8859-1.
    const qsizetype at = type.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    QString charset = QStringLiteral("utf-8");
    if (at >= 0) {
        charset = type.mid(at + 8).section(QLatin1Char(';'), 0, 0).trimmed();
        charset.remove(QLatin1Char('"'));
    }
    const QString text = BytesToText(body_, charset);
    // An unknown charset decodes to empty text, and the body is then read as UTF-8; an empty body
    // gives empty text either way.
    return text.isEmpty() ? BytesToText(body_, QStringLiteral("utf-8")) : text;
}

void HttpRequest::abort() {
    AbandonReply(reply_, this);
    readyState_ = 0;
}

std::unique_ptr<HttpRequest> CreateHttpRequest(bool serverKind) {
    return std::make_unique<HttpRequest>(serverKind);
}

QString BytesToText(const QByteArray& bytes, const QString& charset) {
    // The decoder is looked up by name and is invalid when the name is unknown.
    QStringDecoder decoder(charset.trimmed().toLatin1().constData());
    if (!decoder.isValid()) {
        return {};
    }
    return decoder.decode(bytes);
}

bool WriteBytesToFile(const QString& path, const QByteArray& bytes, QString* error) {
    // QSaveFile writes to a temporary file and puts it in place only on commit; left uncommitted,
    // it is discarded when destroyed.
    QSaveFile file(path);
    // Flushed first: a commit after buffered bytes failed to reach a full disk would still put
    // an empty file in place and report success.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
                         file.flush() && file.commit();
    if (!written && error != nullptr) {
        *error = file.errorString();
    }
    return written;
}

} // namespace quillax
