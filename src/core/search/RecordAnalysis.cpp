/*
 * Helpers for the analysis list. FindPdfAddress takes and normalises the address of the pdfUrl
 * element on a fetched record page. ApplyRecordPage uses that address and the page's citation meta
 * tags to queue a download and set the row's status. The other functions choose rows for analysis
 * runs and clears, build the export text and messages, and put a UTF-8 charset into saved HTML.
 */
#include "core/search/RecordAnalysis.h"

#include "core/download/DownloadQueue.h"
#include "core/files/FileNaming.h"
#include "core/search/AnalysisListModel.h"
#include "core/search/CitationReading.h"
#include "core/search/HtmlTags.h"
#include "core/settings/AppValues.h"
#include "core/settings/TextUtil.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>
#include <optional>

namespace quillax {

QString RemoveLineBreaks(const QString& text) {
    QString out = text;
    out.remove(QStringLiteral("\r\n"));
    out.remove(QLatin1Char('\r'));
    out.remove(QLatin1Char('\n'));
    out.remove(QChar(u'\0'));
    return out;
}

namespace {

// The value of the element whose id is "pdfUrl": its value, href or src, in that order.
std::optional<QString> pdfUrlValue(const QString& page) {
    // Only these attributes are held of each tag.
    static const QStringList read = {QStringLiteral("id"), QStringLiteral("value"),
                                     QStringLiteral("href"), QStringLiteral("src")};
    std::optional<QString> value;
    // Returning true keeps the walk going. The first tag whose id is pdfUrl stops it, so a later
    // tag with the same id is never read, even when the first has none of the three attributes and
    // value stays unset.
    const auto visit = [&value](const HtmlTag& tag) {
        if (tag.attributes.value(QStringLiteral("id"))
                .compare(QLatin1String("pdfUrl"), Qt::CaseInsensitive) != 0) {
            return true;
        }
        // value wins over href, and href over src: a tag with id pdfUrl, href x and src y gives x.
        for (const char* key : {"value", "href", "src"}) {
            const auto it = tag.attributes.constFind(QLatin1String(key));
            if (it != tag.attributes.cend()) {
                value = it->toString();
                break;
            }
        }
        return false;
    };
    ForEachHtmlTag(page, visit, SkipRawText::No, read);
    return value;
}

bool hasScheme(const QString& address) {
    // Matches a letter, then letters, digits, '+', '.' or '-', then a colon; "https:" and also
    // "C:" count as schemes.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(address).hasMatch();
}

bool isHttp(const QString& address) {
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

QString FindPdfAddress(const QString& page, const QString& pageAddress) {
    const std::optional<QString> value = pdfUrlValue(page);
    if (!value) {
        return {};
    }
    QString address = *value;
    // Only this entity is decoded: "a?x=1&amp;y=2" becomes "a?x=1&y=2".
    address.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
    // A line break inside the value is page layout, not the address's end.
    address.remove(QLatin1Char('\r'));
    address.remove(QLatin1Char('\n'));
    address = address.trimmed();
    // An address never holds these; a page that leaves its attribute unclosed ends here.
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'') ||
            c == QLatin1Char('<') || c == QLatin1Char('>')) {
            // For example, 'doc.pdf" class=x' is cut to "doc.pdf".
            address.truncate(i);
            break;
        }
    }
    address = RemoveUnsafeCharacters(address);
    // Length is checked here and again after resolving, because resolving against the page address
    // can make the address longer.
    if (address.isEmpty() || address.size() > kMaxPdfAddressChars) {
        return {};
    }
    if (!hasScheme(address)) {
        const QUrl base(pageAddress);
        // A relative address needs an http(s) page address to resolve against; with the default
        // empty pageAddress it fails.
        if (!base.isValid() || !isHttp(pageAddress)) {
            return {};
        }
        address = base.resolved(QUrl(address, QUrl::TolerantMode)).toString(QUrl::FullyEncoded);
    }
    // Only web addresses are fetched: "javascript:", "file:" and the like fail the record.
    if (!isHttp(address) || address.size() > kMaxPdfAddressChars) {
        return {};
    }
    // The download item's key joins its addresses with "|".
    address.replace(QLatin1Char('|'), QLatin1String("%7C"));
    return address;
}

// Each run is one filter: the two status runs read the row's status, Selected uses the flag the
// caller passes, and All takes every row.
bool RunVisits(AnalysisRun run, const AnalysisListModel& list, int row, bool selected) {
    switch (run) {
    case AnalysisRun::Unanalysed:
        return list.record(row).status == RecordStatus::NotAnalysed;
    case AnalysisRun::Failed:
        return list.record(row).status == RecordStatus::Failed;
    case AnalysisRun::Selected:
        return selected;
    case AnalysisRun::All:
        return true;
    }
    // Reached only for a value outside the enum.
    return false;
}

bool RunClearsStatus(AnalysisRun run) {
    // Only the Unanalysed run keeps statuses, and it visits only NotAnalysed rows anyway.
    return run != AnalysisRun::Unanalysed;
}

bool ApplyRecordPage(AnalysisListModel& list, int row, const AnalysisRecord& record,
                     const QString& page, const std::function<DownloadQueue*()>& downloads,
                     const AppValues& values) {
    // The row may have gone while the page was fetched.
    const int now = row < list.count() && list.record(row).link == record.link ? row : -1;
    // The record's link is the address of the fetched page, so it is the base for a relative
    // pdfUrl.
    const QString address = FindPdfAddress(page, record.link);
    if (address.isEmpty()) {
        list.setStatus(now, RecordStatus::Failed);
        return false;
    }
    const QString title = TrimSpaces(RemoveLineBreaks(record.title));
    const QString folder = record.folder.isEmpty() ? values.SaveFolder : record.folder;
    // With UseOriginalFileName the name comes from the file part of the PDF address; otherwise it
    // comes from the cleaned title.
    const QString name = CleanFileName(values.UseOriginalFileName
                                           ? RemoveUnsafeCharacters(FileNameFromPath(address, true))
                                           : title);
    // The record page's meta tags first; the result entry's line fills in what they leave open.
    Citation citation = ReadCitationMeta(page);
    citation.fillMissingFrom(record.citation);
    // A title still empty after both sources takes the result title without line breaks.
    if (citation.title.isEmpty()) {
        citation.title = title;
    }
    citation.recordUrl = record.link;
    // A pdfUrl read from the meta tags is kept; the found address is used only when there is none.
    if (citation.pdfUrl.isEmpty()) {
        citation.pdfUrl = address;
    }
    list.setCitation(now, citation);
    // With no queue, no item is added, but the row is still marked succeeded and true is returned.
    if (DownloadQueue* target = downloads()) {
        target->addItem(address, name, record.type, folder, record.link, citation);
    }
    list.setStatus(now, RecordStatus::Succeeded);
    return true;
}

QString AnalysisExportText(const AnalysisListModel& list) {
    QString text;
    for (int row = 0; row < list.count(); ++row) {
        const AnalysisRecord& r = list.record(row);
        // Title "A", type "pdf" and status text S give "A-【pdf】S" plus CR LF; no header line is
        // written.
        text += r.title + QStringLiteral("-【") + r.type + QStringLiteral("】") +
                RecordStatusText(r.status) + QStringLiteral("\r\n");
    }
    return text;
}

QString ExportDoneMessage(qint64 bytes) {
    // The English locale fixes grouping and the decimal point: 2048 bytes give "2.0KB", 1264128
    // give "1,234.5KB".
    return QStringLiteral("保存文件完毕：") +
           QLocale(QLocale::English).toString(static_cast<double>(bytes) / 1024.0, 'f', 1) +
           QStringLiteral("KB");
}

QString SaveFailedMessage(const QString& path, const QString& reason) {
    return QStringLiteral("保存文件失败：") + path + QLatin1Char('\n') + reason;
}

QString WithUtf8Charset(const QString& html) {
    static const QRegularExpression declared(
        QStringLiteral(R"((<meta\b[^>]*?\bcharset\s*=\s*["']?)([^"'\s;/>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = html;
    // Every declared charset is rewritten, group 1 keeping the text up to the value. A meta
    // charset of "gbk" becomes "utf-8", and so does the charset inside an http-equiv content of
    // "text/html; charset=gbk".
    if (out.contains(declared)) {
        out.replace(declared, QStringLiteral("\\1utf-8"));
        return out;
    }
    static const QRegularExpression head(QStringLiteral(R"(<head\b[^>]*>)"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Only the first head tag is used; without one, the meta element goes at the very start.
    const QRegularExpressionMatch m = head.match(out);
    const QString meta = QStringLiteral("<meta charset=\"utf-8\">");
    if (m.hasMatch()) {
        out.insert(m.capturedEnd(), meta);
    } else {
        out.prepend(meta);
    }
    return out;
}

int ClearAnalysisRows(AnalysisListModel& list, ClearKind kind, const QString& text) {
    // The needle is lower-cased once and each title per row. An empty text therefore matches every
    // title for TitleContains and none for TitleLacks.
    const QString needle = text.toLower();
    return list.removeRowsWhere([&](int row) {
        const AnalysisRecord& r = list.record(row);
        switch (kind) {
        case ClearKind::Selected:
            // Selection comes from the list's selection model, not from the record.
            return list.selectionModel()->isRowSelected(row, {});
        case ClearKind::Succeeded:
            return r.status == RecordStatus::Succeeded;
        case ClearKind::TitleContains:
            return r.title.toLower().contains(needle);
        case ClearKind::TitleLacks:
            return !r.title.toLower().contains(needle);
        case ClearKind::All:
            return true;
        }
        return false;
    });
}

} // namespace quillax
