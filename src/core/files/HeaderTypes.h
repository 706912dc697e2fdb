#pragma once
// File types from HTTP response headers. The item's name always comes from the item, never from
// the server.

#include <QString>

namespace quillax {

/// Longest extension an extension filter lets through.
inline constexpr int kMaxHeaderExtensionLetters = 5;

/// Removes line breaks, NUL and tabs, then trims spaces at both ends.
QString StripLineBreaks(const QString& text);

/// The extension for a media type (a Content-Type value without parameters), or empty.
QString ExtensionFromContentType(const QString& mediaType);
/// The value of the first "Content-Disposition:" line of a raw header block, or empty.
QString contentDispositionFromHeaders(const QString& headerBlock);
/// The extension of the file name in a Content-Disposition value ("filename=" only), or empty.
QString extensionFromContentDisposition(const QString& disposition);

/// The value of the first header line named `name` (any case) in a raw header block, trimmed;
/// empty when there is none.
QString HeaderValue(const QString& headerBlock, const QString& name);

/// What the response headers say about the file.
struct HeaderTypeDecision {
    QString type;    ///< the type the item takes: from the headers, or the item's own
    QString charset; ///< the Content-Type's charset parameter, or empty
};

/// Decides the item's type from the raw header block: the Content-Type's extension, else the
/// Content-Disposition file name's extension, else "htm" when a charset was given, else the
/// item's `currentType`.
HeaderTypeDecision DecideTypeFromHeaders(const QString& headerBlock, const QString& currentType);

} // namespace quillax
