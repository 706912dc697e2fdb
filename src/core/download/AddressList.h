#pragma once
// An item's addresses: one address, or alternatives written "a|b|c" with the current one first.

#include <QString>

namespace quillax {

/// The current address: the text before the first "|".
QString currentAddress(const QString& addressList);
/// Makes the next alternative current: 'a|b' → 'b|a', 'a|b|c' → 'c|a|b'; other lists stay.
QString rotateAddresses(const QString& addressList);
/// "scheme://host" of "scheme://host/path/file"; the whole address when it has no path.
QString SiteRootOfUrl(const QString& address);
/// The address a click on a text holding an address list opens: its first alternative, when
/// it is an http or https address; empty otherwise (status words, names, other schemes).
QString BrowsableAddress(const QString& text);

} // namespace quillax
