/*
 * Turns a snapshot of a result page into analysis records and finds the next-page link, with no
 * browser involved. AddResultEntries reads each entry's title and PDF link and adds a record with
 * the citation from its info line. FindNextPageLink searches the first footer from its end.
 */
#include "core/search/ResultExtraction.h"

#include "core/search/AnalysisListModel.h"
#include "core/search/CitationReading.h"
#include "core/settings/TextUtil.h"

namespace quillax {

int AddResultEntries(const ResultPageSnapshot& page, const QString& saveFolder,
                     AnalysisListModel& list) {
    // A page without the result list adds nothing, even when entries were captured.
    if (!page.hasResultList) {
        return 0;
    }
    int found = 0;
    for (const ResultEntry& entry : page.entries) {
        if (entry.links.isEmpty()) {
            continue;
        }
        const QString title = TrimSpaces(entry.links.first().innerText);
        QString link;
        // The first link is the title; of the others, the last qualifying one wins.
        for (qsizetype i = 1; i < entry.links.size(); ++i) {
            const EntryLink& a = entry.links.at(i);
            // Class and text are compared trimmed and lower-cased; the text "PDF Full Text"
            // qualifies because its first three letters are "pdf".
            if (TrimSpaces(a.className).toLower() == QLatin1String("record-type pdf-ft") &&
                TrimSpaces(a.innerText).toLower().left(3) == QLatin1String("pdf")) {
                link = TrimSpaces(a.href);
            }
        }
        if (title.isEmpty() || link.isEmpty()) {
            continue;
        }
        link.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
        Citation citation = ReadResultEntryLine(entry.infoText);
        // The link's text replaces any title the info line gave.
        citation.title = title;
        list.addRecord(title, link, page.url, QStringLiteral("pdf"), saveFolder, citation);
        ++found;
    }
    return found;
}

NextPageLink FindNextPageLink(const ResultPageSnapshot& page) {
    if (page.footers.isEmpty()) {
        return {};
    }
    // Only the first footer counts; the page repeats its paging elsewhere at times.
    const PageFooter& footer = page.footers.first();
    // Scanning from the end makes the last matching link win.
    for (qsizetype i = footer.size() - 1; i >= 0; --i) {
        if (TrimSpaces(footer.at(i).innerText.toLower()) == QStringLiteral("下一个")) {
            return {static_cast<int>(i)};
        }
    }
    return {};
}

} // namespace quillax
