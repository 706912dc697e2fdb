#pragma once
// Which addresses belong to the login site the user typed, and what the keep-alive loads.

#include <QString>
#include <QUrl>

namespace quillax {

/// The login site of an address as typed (read the way the browser reads it): scheme, host and
/// port, as "https://lib.example.edu:443"; empty for an address without a host.
QString LoginSite(const QString& loginAddress);

/// Whether the document at `page` belongs to the login address `loginAddress` (as typed, read
/// the way the browser reads it): the same scheme, the same non-empty host and the same port, or
/// the same host moved from plain http to https on the standard ports. Credentials are filled in
/// and the IP-login button is pressed on no other site.
bool IsOnLoginSite(const QUrl& page, const QString& loginAddress);

/// What the keep-alive loads while the panel shows `shown`: that page again by a plain GET of
/// its own address, or, when it is the answer to a form sent by POST (`shownByPost`), the login
/// address `loginAddress` (as typed) when there is one; no form is ever sent again. Empty (load
/// nothing) for a page that is no web address.
QUrl KeepAliveTarget(const QUrl& shown, bool shownByPost, const QString& loginAddress);

} // namespace quillax
