/*
 * Helpers for addresses kept as one "|"-separated text: the first item is the current address, and
 * rotation moves the last item to the front. The file also checks for a browsable web address and
 * cuts an address to its site root.
 */
#include "core/download/AddressList.h"

#include <QStringList>
#include <QUrl>

namespace quillax {

QString currentAddress(const QString& addressList) {
    return addressList.section(QLatin1Char('|'), 0, 0);
}

QString rotateAddresses(const QString& addressList) {
    const QStringList parts = addressList.split(QLatin1Char('|'));
    // "a|b" gives "b|a" and "a|b|c" gives "c|a|b"; any other count is returned unchanged.
    if (parts.size() == 2) {
        return parts.at(1) + QLatin1Char('|') + parts.at(0);
    }
    if (parts.size() == 3) {
        return parts.at(2) + QLatin1Char('|') + parts.at(0) + QLatin1Char('|') + parts.at(1);
    }
    return addressList;
}

QString BrowsableAddress(const QString& text) {
    const QString first = currentAddress(text).trimmed();
    const bool web = first.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                     first.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    // Only the trimmed first address counts; it must start with http or https (ignoring case) and
    // parse as a valid QUrl.
    return web && QUrl(first).isValid() ? first : QString();
}

QString SiteRootOfUrl(const QString& address) {
    const qsizetype p = address.indexOf(QLatin1String("://"));
    if (p >= 0) {
        const qsizetype slash = address.indexOf(QLatin1Char('/'), p + 3);
        return slash > p + 3 ? address.left(slash) : address;
    }
    // Without a scheme the host must be longer than two characters to count as one.
    const qsizetype slash = address.indexOf(QLatin1Char('/'));
    // "abc/d" gives "abc", while "ab/c" is returned unchanged.
    return slash >= 3 ? address.left(slash) : address;
}

} // namespace quillax
