/*
 * Derives a download's file type (an extension) from a raw HTTP header block and reports any
 * charset it gives. DecideTypeFromHeaders reads Content-Type through HeaderValue and maps its
 * media type through a table of major/subtype rows. It then falls back to the extension of the
 * Content-Disposition file name, then to "htm" when a charset is present, then to the item's own
 * type. Every extension found passes through extensionFilter, so only a short leading run of ASCII
 * letters survives.
 */
#include "core/files/HeaderTypes.h"

#include "core/settings/TextUtil.h"

#include <QStringList>
#include <array>

namespace quillax {

namespace {

// The leading run of ASCII letters, or empty when it is longer than five letters.
QString extensionFilter(const QString& text) {
    // Counts letters from the start; a digit, dot, plus or any non-ASCII character ends the run,
    // so "svg+xml" gives "svg" and "tar.gz" gives "tar".
    qsizetype n = 0;
    while (n < text.size()) {
        const char16_t c = text.at(n).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) {
            break;
        }
        ++n;
    }
    // Six or more letters give empty rather than a cut-off extension, and callers treat empty as
    // no answer.
    return n > kMaxHeaderExtensionLetters ? QString() : text.left(n);
}

// One row maps a major type and any of several subtypes, compared exactly in lower case, to one
// extension. An empty extension string maps those subtypes to no type.
struct TypeRow {
    const char* major;
    std::initializer_list<const char*> subtypes;
    const char* extension; ///< nullptr: the subtype itself
};

// First matching row wins.
const std::array kTypeTable = {
    TypeRow{"application", {"octet-stream"}, ""},
    TypeRow{"application", {"x-shockwave-flash"}, "swf"},
    TypeRow{"application", {"x-javascript"}, "js"},
    TypeRow{"application", {"vnd.rn-realmedia"}, "rm"},
    TypeRow{"application", {"vnd.ms-wpl"}, "wpl"},
    TypeRow{"application", {"kdh"}, "kdh"},
    TypeRow{"application", {"caj"}, "caj"},
    TypeRow{"application", {"pdf"}, "pdf"},
    TypeRow{"application", {"caa"}, "caa"},
    TypeRow{"application", {"nh"}, "nh"},
    TypeRow{"application", {"vnd.ms-works"}, "wps"},
    TypeRow{"application", {"ppt", "vnd.ms-powerpoint"}, "ppt"},
    TypeRow{"application", {"doc", "msword"}, "doc"},
    TypeRow{"application",
            {"docx", "vnd.openxmlformats-officedocument.wordprocessingml.document"},
            "docx"},
    TypeRow{"application", {"rtf"}, "rtf"},
    TypeRow{"application", {"xls", "vnd.ms-excel", "x-excel"}, "xls"},
    TypeRow{
        "application", {"xlsx", "vnd.openxmlformats-officedocument.spreadsheetml.sheet"}, "xlsx"},
    TypeRow{"application",
            {"pptx", "vnd.openxmlformats-officedocument.presentationml.presentation"},
            "pptx"},
    TypeRow{"application", {"pps"}, "pps"},
    TypeRow{"application",
            {"ppsx", "vnd.openxmlformats-officedocument.presentationml.slideshow"},
            "ppsx"},
    TypeRow{"application", {"dll", "x-msdownload"}, "dll"},
    TypeRow{"application", {"tar", "x-tar"}, "tar"},
    TypeRow{"application", {"tgz", "x-compressed"}, "tgz"},
    TypeRow{"application", {"zip", "x-zip-compressed"}, "zip"},
    TypeRow{"application", {"z", "x-compress"}, "z"},
    TypeRow{"text", {"html", "txt", "htm", "xml", "css"}, nullptr},
    TypeRow{"text", {"plain"}, "txt"},
    TypeRow{"image", {"jpg", "jpeg", "gif", "png", "bmp", "tif", "pjpeg", "g3fax", "ief"}, nullptr},
    TypeRow{"image", {"tiff"}, "tif"},
    TypeRow{"image", {"x-png"}, "png"},
    TypeRow{"image", {"x-ms-bmp"}, "bmp"},
    TypeRow{"image", {"x-icon"}, "ico"},
    TypeRow{"video", {"mpeg"}, "mpeg"},
    TypeRow{"video", {"mpeg4"}, "mp4"},
    TypeRow{"video", {"x-msvideo"}, "avi"},
    TypeRow{"video", {"x-ms-asf"}, "asf"},
    TypeRow{"video", {"x-ms-wmv"}, "wmv"},
    TypeRow{"video", {"quicktime"}, "mov"},
    TypeRow{"audio", {"amr"}, "amr"},
    TypeRow{"audio", {"x-ms-wma"}, "wma"},
    TypeRow{"audio", {"x-wav"}, "wav"},
    TypeRow{"audio", {"x-pn-realaudio"}, "ram"},
    TypeRow{"audio", {"midi"}, "mid"},
    TypeRow{"audio", {"x-mpegurl"}, "mpeg"},
    TypeRow{"message", {"rfc822"}, "mht"},
};

// Scans every row of the major type in order. Example: image/x-png gives "png", text/htm gives
// "htm" through a nullptr row, and an unlisted image/webp gives "webp". An empty or "*" subtype
// under a listed major gives empty; in every other case the subtype is returned as it is.
QString lookUpExtension(const QString& major, const QString& subtype) {
    bool majorListed = false;
    for (const TypeRow& row : kTypeTable) {
        if (major != QLatin1String(row.major)) {
            continue;
        }
        majorListed = true;
        for (const char* s : row.subtypes) {
            if (subtype == QLatin1String(s)) {
                return row.extension == nullptr ? subtype : QString::fromLatin1(row.extension);
            }
        }
    }
    if (majorListed && (subtype.isEmpty() || subtype == QLatin1String("*"))) {
        return {};
    }
    return subtype;
}

} // namespace

QString StripLineBreaks(const QString& text) {
    QString result = text;
    result.remove(QStringLiteral("\r\n"));
    for (const QChar c : {QChar(u'\0'), QChar(u'\n'), QChar(u'\r'), QChar(u'\t')}) {
        result.remove(c);
    }
    return TrimSpaces(result);
}

QString ExtensionFromContentType(const QString& mediaType) {
    // Without exactly one slash only the major part is filtered, so a bare "text" gives "text".
    const QStringList pieces = mediaType.split(QLatin1Char('/'));
    const QString major = TrimSpaces(pieces.at(0)).toLower();
    if (pieces.size() != 2) {
        return extensionFilter(major);
    }
    // Spaces inside the subtype are dropped and it is lower-cased before the lookup, so
    // "VND.MS-EXCEL" matches the xls row.
    QString subtype = TrimSpaces(pieces.at(1));
    subtype.remove(QLatin1Char(' '));
    return extensionFilter(lookUpExtension(major, subtype.toLower()));
}

QString HeaderValue(const QString& headerBlock, const QString& name) {
    const QString prefix = name.toLower() + QLatin1Char(':');
    // Lines split only on CRLF. The name is compared case-insensitively with the start of each
    // trimmed line, and the first match wins.
    const QStringList lines = headerBlock.split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        const QString trimmed = TrimSpaces(line);
        if (trimmed.left(prefix.size()).toLower() == prefix) {
            return TrimSpaces(trimmed.mid(prefix.size()));
        }
    }
    return {};
}

QString contentDispositionFromHeaders(const QString& headerBlock) {
    return HeaderValue(headerBlock, QStringLiteral("content-disposition"));
}

QString extensionFromContentDisposition(const QString& disposition) {
    const QString value = TrimSpaces(disposition);
    const QLatin1String key("filename=");
    const qsizetype at = value.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0) {
        return {};
    }
    // Example: attachment; filename="Report.v2.PDF"; size=3 becomes "Report.v2.PDF" after the cut
    // at the semicolon and the quote removal. The last dot then gives "PDF", with its case kept.
    QString name = TrimSpaces(value.mid(at + key.size()));
    const qsizetype semicolon = name.indexOf(QLatin1Char(';'));
    if (semicolon >= 0) {
        name = TrimSpaces(name.left(semicolon));
    }
    name.remove(QLatin1Char('"'));
    name.remove(QLatin1Char('\''));
    name = StripLineBreaks(name);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return {};
    }
    return extensionFilter(TrimSpaces(name.mid(dot + 1)));
}

HeaderTypeDecision DecideTypeFromHeaders(const QString& headerBlock, const QString& currentType) {
    HeaderTypeDecision decision;
    // With no Content-Type the value is empty, and split still yields one empty piece, so
    // pieces.at(0) is always present.
    const QStringList pieces = TrimSpaces(HeaderValue(headerBlock, QStringLiteral("content-type")))
                                   .split(QLatin1Char(';'));
    const QString mediaType = TrimSpaces(pieces.at(0));
    // Only the first parameter is checked for a charset, and its value is kept as written:
    // "charset=UTF-8" gives "UTF-8".
    if (pieces.size() > 1) {
        const QString parameter = TrimSpaces(pieces.at(1));
        if (parameter.left(8).toLower() == QLatin1String("charset=")) {
            decision.charset = parameter.mid(8);
        }
    }
    QString extension = mediaType.isEmpty() ? QString() : ExtensionFromContentType(mediaType);
    if (extension.isEmpty()) {
        extension = extensionFromContentDisposition(
            contentDispositionFromHeaders(headerBlock));
    }
    // Example: "application/octet-stream; charset=utf-8" with no file name maps to empty, the
    // disposition gives nothing, so the type becomes "htm".
    if (extension.isEmpty() && !decision.charset.isEmpty()) {
        extension = QStringLiteral("htm");
    }
    decision.type = extension.isEmpty() ? currentType : extension;
    return decision;
}

} // namespace quillax
