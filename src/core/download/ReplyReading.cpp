/*
 * Turns a socket answer into the CR LF header block that download steps read, and tells refused
 * redirect chains apart from other errors.
 */
#include "core/download/ReplyReading.h"

#include "platform/SocketGet.h"

namespace quillax {

QString HeaderBlock(const SocketGet& get) {
    // A status of 0 means no answer arrived, and callers read the empty block as no answer.
    if (get.status() == 0) {
        return {};
    }
    // The status line always says HTTP/1.1, whatever the server sent.
    QString block = QStringLiteral("HTTP/1.1 %1 %2")
                        .arg(get.status())
                        .arg(QString::fromLatin1(get.reasonPhrase()));
    for (const auto& [name, value] : get.headers()) {
        block += QStringLiteral("\r\n") + QString::fromLatin1(name) + QStringLiteral(": ") +
                 QString::fromLatin1(value);
    }
    return block;
}

// With no read at all, nothing counts as refused.
bool RedirectRefused(const SocketGet* get) {
    return get != nullptr && (get->error() == QNetworkReply::TooManyRedirectsError ||
                              get->error() == QNetworkReply::InsecureRedirectError);
}

} // namespace quillax
