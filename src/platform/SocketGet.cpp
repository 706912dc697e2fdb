/*
 * Performs one HTTP/1.1 GET over its own TCP or TLS socket, following redirects, and keeps the
 * body in a buffer that the reader drains with read and readAll. start records the request and
 * calls connectTo, which resets every per-response field and opens a socket; onConnected writes
 * the request. pull moves socket bytes into in_, where readHead and then readBody (chunked, by
 * Content-Length, or to the close) turn them into body bytes. pull stops once the buffer holds
 * kMaxBufferedBytes, and a read queues it again. Every ending passes through end, which acts only
 * on the first call, drops the socket and emits finished.
 */
#include "platform/SocketGet.h"

#include "platform/Network.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quillax {

namespace {

// Counted over the whole start across hops: the sixth redirect fails.
constexpr int kMaxRedirects = 5;
// The longest chunk-size line waited for; more bytes without a line end fail the answer.
constexpr qsizetype kMaxChunkLine = 4096;

// Translates socket errors into QNetworkReply codes so callers see the same codes as from a
// network reply; any error not listed becomes UnknownNetworkError.
QNetworkReply::NetworkError errorOf(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
        return QNetworkReply::ProxyConnectionRefusedError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// Only these statuses redirect: 300 and 304 are answers in their own right.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

SocketGet::SocketGet(QObject* parent) : QObject(parent) {}

SocketGet::~SocketGet() {
    if (socket_) {
        // Disconnected before abort, so the socket's closing signals cannot reach this object
        // while it is being destroyed.
        socket_->disconnect(this);
        socket_->abort();
        delete socket_;
    }
}

void SocketGet::start(const QUrl& url, const QByteArray& referrer, QNetworkCookieJar* jar,
                      const QNetworkProxy& proxy, qint64 maxBodyBytes) {
    referrer_ = referrer;
    jar_ = jar;
    proxy_ = proxy;
    maxBody_ = maxBodyBytes;
    // Redirects are counted from zero for each start; the per-hop fields are reset by connectTo.
    redirects_ = 0;
    result_ = Result::Running;
    error_ = QNetworkReply::NoError;
    connectTo(url);
}

void SocketGet::abort() {
    // A get that has already ended stays with its result; an abort after that changes nothing.
    if (result_ == Result::Running) {
        end(Result::Aborted, QNetworkReply::OperationCanceledError);
    }
}

QByteArray SocketGet::rawHeader(const QByteArray& name) const {
    // First match, ignoring case; an empty array when the header is missing.
    for (const auto& [key, value] : headers_) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

void SocketGet::connectTo(const QUrl& url) {
    if (socket_) {
        // On a redirect the old socket goes: it is disconnected first so its closing cannot end
        // the new hop, and deleted later because this can run inside that socket's own readyRead.
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
    }
    url_ = url;
    // Each hop is a new response, so every field of the previous head and body starts over.
    in_.clear();
    headDone_ = false;
    status_ = 0;
    reason_.clear();
    conflictingLengths_ = false;
    headers_.clear();
    chunked_ = false;
    contentLength_ = -1;
    chunkLeft_ = -1;
    inTrailers_ = false;
    trailerBytes_ = 0;
    bodyDone_ = false;
    buffer_.clear();
    readPos_ = 0;
    received_ = 0;
    const bool tls = url.scheme() == QLatin1String("https");
    // Any scheme but http and https (ftp, for one) fails at once with ProtocolUnknownError.
    if (!tls && url.scheme() != QLatin1String("http")) {
        end(Result::Failed, QNetworkReply::ProtocolUnknownError);
        return;
    }
    QTcpSocket* socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
    socket_ = socket;
    // Through an HTTP proxy a plain address is asked of the proxy itself, in absolute form, as
    // proxies expect; https goes through a tunnel the proxy opens.
    viaProxy_ = !tls && proxy_.type() == QNetworkProxy::HttpProxy;
    // With an HTTP proxy and plain http, the socket connects straight to the proxy and sends it
    // the absolute address; otherwise the socket itself goes through proxy_.
    socket->setProxy(viaProxy_ ? QNetworkProxy(QNetworkProxy::NoProxy) : proxy_);
    // Capping Qt's socket buffer keeps unread bytes in the system, so TCP holds the sender back
    // while the reader lags.
    socket->setReadBufferSize(kMaxBufferedBytes);
    connect(socket, &QTcpSocket::readyRead, this, &SocketGet::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &SocketGet::onClosed);
    // A peer close reported as an error takes the same path as a clean disconnect, so a body
    // framed by the close can still end whole.
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError) {
            onClosed();
        } else {
            end(Result::Failed, errorOf(e));
        }
    });
    // The port given in the URL, else 443 for https and 80 for http.
    const quint16 port = static_cast<quint16>(url.port(tls ? 443 : 80));
    if (tls) {
        auto* ssl = static_cast<QSslSocket*>(socket);
        // The same trust as every download request.
        ssl->setSslConfiguration(DownloadRequest(url, true).sslConfiguration());
        // For TLS the request goes out only once the handshake has completed.
        connect(ssl, &QSslSocket::encrypted, this, &SocketGet::onConnected);
        // Any certificate or TLS error fails the get; none is ignored.
        connect(ssl, &QSslSocket::sslErrors, this,
                [this] { end(Result::Failed, QNetworkReply::SslHandshakeFailedError); });
        ssl->connectToHostEncrypted(url.host(), port);
    } else if (viaProxy_) {
        connect(socket, &QTcpSocket::connected, this, &SocketGet::onConnected);
        socket->connectToHost(proxy_.hostName(), proxy_.port());
    } else {
        connect(socket, &QTcpSocket::connected, this, &SocketGet::onConnected);
        socket->connectToHost(url.host(), port);
    }
    // Emitted for every hop, redirects included.
    Q_EMIT connecting();
}

void SocketGet::onConnected() {
    QByteArray target =
        viaProxy_
            ? url_.toEncoded(QUrl::RemoveFragment | QUrl::RemoveUserInfo)
            : url_.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty() || target.startsWith('?')) {
        target.prepend('/');
    }
    // The host in ASCII (ACE) form for international names; the port is added only when the URL
    // names one.
    QByteArray host = QUrl::toAce(url_.host());
    if (url_.port() != -1) {
        host += ':' + QByteArray::number(url_.port());
    }
    // identity asks for an uncompressed body, since nothing here decompresses; Connection: close
    // makes the server end the connection after this one answer, which is what lets an unframed
    // body end at the close.
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                         "\r\nUser-Agent: " + UserAgent().toUtf8() +
                         "\r\nAccept: */*\r\nAccept-Encoding: identity\r\n";
    if (!referrer_.isEmpty()) {
        request += "Referer: " + referrer_ + "\r\n";
    }
    if (jar_) {
        QByteArray cookies;
        // All cookies for the URL go into one Cookie header as name=value pairs joined by "; ".
        for (const QNetworkCookie& cookie : jar_->cookiesForUrl(url_)) {
            cookies += (cookies.isEmpty() ? "" : "; ") +
                       cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
        }
        if (!cookies.isEmpty()) {
            request += "Cookie: " + cookies + "\r\n";
        }
    }
    request += "Connection: close\r\n\r\n";
    socket_->write(request);
    Q_EMIT requestSent();
}

void SocketGet::onReadyRead() {
    pull(false);
}

// With toTheEnd the buffer limit is ignored, so every byte that came before a close is taken.
void SocketGet::pull(bool toTheEnd) {
    if (!socket_ || result_ != Result::Running) {
        return;
    }
    // While the reader lags, the bytes wait in the socket, and the server waits.
    while (result_ == Result::Running && socket_ && socket_->bytesAvailable() > 0 &&
           (toTheEnd || bytesAvailable() < kMaxBufferedBytes)) {
        // At most 64 KiB per pass, so the buffer limit is re-checked often.
        in_ += socket_->read(64 * 1024);
        // An incomplete head means reading on; after a redirect or an early end the loop condition
        // sees the new socket or the ended result.
        if (!headDone_ && !readHead()) {
            continue;
        }
        if (headDone_) {
            readBody();
        }
    }
}

qint64 SocketGet::read(char* data, qint64 maxSize) {
    const qint64 n = std::min(maxSize, bytesAvailable());
    if (n <= 0) {
        return 0;
    }
    // Copied from readPos_ on; the consumed bytes stay at the front of the buffer until compacted.
    std::memcpy(data, buffer_.constData() + readPos_, static_cast<std::size_t>(n));
    readPos_ += n;
    // With 10 bytes buffered, reading 4 leaves readPos_ at 4, and reading the other 6 reaches the
    // end and empties the buffer.
    if (readPos_ == buffer_.size()) {
        buffer_.clear();
        readPos_ = 0;
    } else if (readPos_ >= kMaxBufferedBytes) {
        buffer_.remove(0, readPos_);
        readPos_ = 0;
    }
    // Queued rather than called, so readyRead is not emitted again from inside the reader's own
    // read.
    if (socket_ && socket_->bytesAvailable() > 0) {
        // Room again: go on reading the socket from the event loop.
        QMetaObject::invokeMethod(
            this, [this] { pull(false); }, Qt::QueuedConnection);
    }
    return n;
}

QByteArray SocketGet::read(qint64 maxSize) {
    // Sized to what can be read at most, then cut to what was read.
    QByteArray data(static_cast<qsizetype>(std::min(maxSize, bytesAvailable())), Qt::Uninitialized);
    data.resize(static_cast<qsizetype>(read(data.data(), data.size())));
    return data;
}

QByteArray SocketGet::readAll() {
    QByteArray all = buffer_.mid(readPos_);
    buffer_.clear();
    readPos_ = 0;
    if (socket_ && socket_->bytesAvailable() > 0) {
        QMetaObject::invokeMethod(
            this, [this] { pull(false); }, Qt::QueuedConnection);
    }
    return all;
}

void SocketGet::append(const QByteArray& data) {
    if (data.isEmpty()) {
        return;
    }
    buffer_ += data;
    // received_ counts body bytes after chunk framing is removed; the length and maxBody checks
    // use it.
    received_ += data.size();
}

void SocketGet::onClosed() {
    if (!socket_ || result_ != Result::Running) {
        return;
    }
    pull(true); // what arrived before the close belongs to the answer
    if (result_ != Result::Running) {
        return; // ended by its framing, or failed
    }
    // A close before a complete head is a failure, not a short answer.
    if (!headDone_) {
        end(Result::Failed, QNetworkReply::RemoteHostClosedError);
        return;
    }
    // The connection ended: only a body without framing ends that way whole.
    if (chunked_ || (contentLength_ >= 0 && received_ < contentLength_)) {
        end(Result::Cut);
    } else {
        end(Result::Whole);
    }
}

bool SocketGet::takeFinalHead() {
    while (true) {
        const qsizetype endOfHead = in_.indexOf("\r\n\r\n");
        // The head is bounded by kMaxHeadBytes whether or not its end has been found.
        if (endOfHead > kMaxHeadBytes || (endOfHead < 0 && in_.size() > kMaxHeadBytes)) {
            end(Result::Failed, QNetworkReply::ProtocolFailure);
            return false;
        }
        if (endOfHead < 0) {
            return false;
        }
        // Split on '\n'; trimming each line later drops the '\r'.
        const QList<QByteArray> lines = in_.left(endOfHead).split('\n');
        in_.remove(0, endOfHead + 4);
        // "HTTP/1.1 404 Not Found" gives status 404 and, after the second space, the reason "Not
        // Found"; "HTTP/1.1 200" has no reason.
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        bool ok = false;
        status_ = statusLine.value(1).toInt(&ok);
        const QByteArray first = lines.value(0).trimmed();
        const qsizetype afterCode = first.indexOf(' ', first.indexOf(' ') + 1);
        reason_ = afterCode < 0 ? QByteArray() : first.mid(afterCode + 1);
        // HTTP/2 status lines, non-numeric codes and codes under 100 are rejected.
        if (!statusLine.value(0).startsWith("HTTP/1.") || !ok || status_ < 100) {
            end(Result::Failed, QNetworkReply::ProtocolFailure);
            return false;
        }
        headers_.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines with no name before the colon are skipped; repeated headers are all kept, in
            // order.
            if (colon > 0) {
                headers_.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
        }
        // 101 counts as final; any other 1xx head is consumed, and the next head is parsed from
        // what remains.
        if (status_ >= 200 || status_ == 101) {
            return true;
        }
        // An interim answer (100 Continue): the real head follows.
    }
}

bool SocketGet::takeContentLength() {
    // Two different lengths cannot both be true: neither is trusted.
    QByteArray first;
    // Values are checked over every Content-Length header and every comma-separated item: "10, 10"
    // means 10, while "10, 12" fails the answer.
    for (const auto& [name, value] : headers_) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0) {
            continue;
        }
        for (const QByteArray& v : value.split(',')) {
            if (first.isNull()) {
                first = v.trimmed();
            } else if (v.trimmed() != first) {
                conflictingLengths_ = true;
                end(Result::Failed, QNetworkReply::ProtocolFailure);
                return false;
            }
        }
    }
    // A length that is no plain number counts as none: the body runs to the close.
    const bool digits = !first.isEmpty() && std::all_of(first.begin(), first.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    bool ok = false;
    const qint64 length = digits ? first.toLongLong(&ok) : -1;
    // A run of digits too large for qint64 makes toLongLong fail, and that too counts as no
    // length.
    contentLength_ = ok ? length : -1;
    return true;
}

bool SocketGet::readHead() {
    if (!takeFinalHead()) {
        return false;
    }
    // Cookies are stored from every head, redirect responses included, so the next hop already
    // sends them.
    if (jar_) {
        for (const auto& [name, value] : headers_) {
            if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0) {
                jar_->setCookiesFromUrl(QNetworkCookie::parseCookies(value), url_);
            }
        }
    }
    // A redirect status without Location is taken as the final answer.
    if (isRedirect(status_) && !rawHeader("Location").isEmpty()) {
        // A relative Location is resolved against the address just fetched.
        const QUrl next = url_.resolved(QUrl::fromEncoded(rawHeader("Location")));
        if (++redirects_ > kMaxRedirects) {
            end(Result::Failed, QNetworkReply::TooManyRedirectsError);
        } else if (url_.scheme() == QLatin1String("https") &&
                   next.scheme() != QLatin1String("https")) {
            end(Result::Failed, QNetworkReply::InsecureRedirectError);
        } else {
            connectTo(next);
        }
        // False, so pull does not read a body from the connection that connectTo just replaced.
        return false;
    }
    headDone_ = true;
    // Chunked framing takes precedence: Content-Length is then not read at all.
    chunked_ = rawHeader("Transfer-Encoding").toLower().contains("chunked");
    if (!chunked_ && !takeContentLength()) {
        return false;
    }
    Q_EMIT headReady();
    // A headReady handler may have called abort.
    if (result_ != Result::Running) {
        return false; // the reader gave up on this answer
    }
    // 204, 304 and a zero length end whole with no body.
    if (status_ == 204 || status_ == 304 || contentLength_ == 0) {
        end(Result::Whole);
        return false;
    }
    return true;
}

bool SocketGet::readBody() {
    if (result_ != Result::Running) {
        return true;
    }
    // Kept so that progress and readyRead are emitted only when body bytes were added.
    const qint64 before = received_;
    bool ended = false;
    if (chunked_) {
        ended = readChunked();
    } else {
        qsizetype take = in_.size();
        if (contentLength_ >= 0) {
            // Bytes past the length are dropped: Content-Length 10 with 7 received and 5 in in_
            // takes 3, and in_.clear() discards the other 2.
            take = static_cast<qsizetype>(std::min<qint64>(take, contentLength_ - received_));
        }
        append(in_.left(take));
        in_.clear();
    }
    if (received_ != before) {
        // The total is -1 when the length is unknown, as it always is for chunked bodies.
        Q_EMIT progress(received_, contentLength_);
        Q_EMIT readyRead();
    }
    // A readyRead handler may have aborted.
    if (result_ != Result::Running) {
        return true;
    }
    // Checked after the bytes are delivered, so the reader may have seen up to one pass's worth
    // past the limit.
    if (maxBody_ >= 0 && received_ > maxBody_) {
        end(Result::TooBig);
        return true;
    }
    if (ended || (!chunked_ && contentLength_ >= 0 && received_ >= contentLength_)) {
        end(Result::Whole);
        return true;
    }
    return false;
}

// chunkLeft_ -1 waits for a size line, above 0 takes data, and 0 waits for the line end after the
// data; inTrailers_ follows the zero chunk. True when the body ended or failed.
bool SocketGet::readChunked() {
    while (true) {
        if (inTrailers_) {
            const qsizetype eol = in_.indexOf("\r\n");
            // Only complete trailer lines are counted; a partial line is bounded by its length in
            // in_.
            trailerBytes_ += eol < 0 ? 0 : eol + 2;
            // Trailers are headers: as bounded as the head.
            if (trailerBytes_ > kMaxHeadBytes || (eol < 0 && in_.size() > kMaxHeadBytes)) {
                end(Result::Failed, QNetworkReply::ProtocolFailure);
                return true;
            }
            if (eol < 0) {
                return false;
            }
            // The empty line ends the trailers and with them the body.
            const bool last = eol == 0;
            in_.remove(0, eol + 2);
            if (last) {
                bodyDone_ = true; // whole: ended once the bytes of this pass are announced
                in_.clear();
                return true;
            }
            continue; // a trailer line
        }
        if (chunkLeft_ < 0) {
            const qsizetype eol = in_.indexOf("\r\n");
            if (eol < 0) {
                if (in_.size() > kMaxChunkLine) {
                    end(Result::Failed, QNetworkReply::ProtocolFailure);
                    return true;
                }
                return false;
            }
            QByteArray sizeText = in_.left(eol);
            if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0) {
                sizeText.truncate(semicolon);
            }
            sizeText = sizeText.trimmed();
            // "1a;ext=1" is cut to "1a", which is 26 bytes; at most 15 hex digits keeps the size
            // within qint64.
            bool ok = !sizeText.isEmpty() && sizeText.size() <= 15 &&
                      std::all_of(sizeText.begin(), sizeText.end(), [](char c) {
                          return std::isxdigit(static_cast<unsigned char>(c));
                      });
            const qint64 size = ok ? sizeText.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0) {
                end(Result::Failed, QNetworkReply::ProtocolFailure);
                return true;
            }
            in_.remove(0, eol + 2);
            if (size == 0) {
                inTrailers_ = true;
                continue;
            }
            chunkLeft_ = size;
        }
        if (chunkLeft_ > 0) {
            const auto take = static_cast<qsizetype>(std::min<qint64>(chunkLeft_, in_.size()));
            append(in_.left(take));
            in_.remove(0, take);
            chunkLeft_ -= take;
            if (chunkLeft_ > 0) {
                return false; // the rest of the chunk is still to come
            }
        }
        // Each chunk's data is followed by "\r\n", as in "3\r\nabc\r\n".
        if (in_.size() < 2) {
            return false; // the line end after the chunk
        }
        if (!in_.startsWith("\r\n")) {
            end(Result::Failed, QNetworkReply::ProtocolFailure);
            return true;
        }
        in_.remove(0, 2);
        chunkLeft_ = -1;
    }
}

void SocketGet::end(Result result, QNetworkReply::NetworkError error) {
    // Only the first ending counts; later calls, including abort's, do nothing.
    if (result_ != Result::Running) {
        return;
    }
    result_ = result;
    error_ = error;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        // Deleted later because end can run inside one of the socket's own signals.
        socket_->deleteLater();
        socket_ = nullptr;
    }
    Q_EMIT finished();
}

void AbandonGet(QPointer<SocketGet>& get, QObject* receiver) {
    if (SocketGet* g = get) {
        // The pointer is cleared and the receiver disconnected before abort, so the finished
        // signal that abort emits never reaches the receiver.
        get = nullptr;
        g->disconnect(receiver);
        g->abort();
        g->deleteLater();
    }
}

} // namespace quillax
