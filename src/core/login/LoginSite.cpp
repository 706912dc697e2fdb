#include "core/login/LoginSite.h"

#include "core/settings/TextUtil.h"

namespace quillax {

namespace {

int DefaultPort(const QString& scheme) {
    if (scheme == QLatin1String("http")) {
        return 80;
    }
    return scheme == QLatin1String("https") ? 443 : -1;
}

QUrl LoginUrl(const QString& loginAddress) {
    return QUrl::fromUserInput(TrimSpaces(loginAddress));
}

} // namespace

QString LoginSite(const QString& loginAddress) {
    const QUrl url = LoginUrl(loginAddress);
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    QUrl site;
    site.setScheme(url.scheme());
    site.setHost(url.host());
    site.setPort(url.port(DefaultPort(url.scheme())));
    return site.toString(QUrl::FullyEncoded);
}

bool IsOnLoginSite(const QUrl& page, const QString& loginAddress) {
    const QUrl login = LoginUrl(loginAddress);
    // QUrl keeps scheme and host lower-cased; an address without a host (about:blank, file:,
    // the browser's error page) is no site of anybody's.
    if (!page.isValid() || !login.isValid() || login.host().isEmpty() ||
        page.host() != login.host()) {
        return false;
    }
    const int pagePort = page.port(DefaultPort(page.scheme()));
    const int loginPort = login.port(DefaultPort(login.scheme()));
    if (page.scheme() == login.scheme()) {
        return pagePort == loginPort;
    }
    // A site that moved to https sends its plain address there, typed without a scheme too;
    // never the other way round.
    return login.scheme() == QLatin1String("http") && loginPort == 80 &&
           page.scheme() == QLatin1String("https") && pagePort == 443;
}

QUrl KeepAliveTarget(const QUrl& shown, bool shownByPost, const QString& loginAddress) {
    const auto isWeb = [](const QUrl& url) {
        return url.isValid() && !url.host().isEmpty() &&
               (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    };
    if (!isWeb(shown)) {
        return {};
    }
    if (!shownByPost) {
        return shown;
    }
    // Without a login address the answer's own address is asked for by GET: still no form sent.
    const QUrl login = LoginUrl(loginAddress);
    return isWeb(login) ? login : shown;
}

} // namespace quillax
