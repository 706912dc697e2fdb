#include "core/download/PdfCheckRunner.h"

#include "core/files/FileNaming.h"

namespace quillax {

namespace {
using Col = DownloadListModel::Column;

// Two at a time: a check reads the file and the first pages' text, and the window and the
// downloads keep the rest of a small machine.
constexpr int kParallelChecks = 2;
} // namespace

PdfCheckRunner::PdfCheckRunner(DownloadListModel& list, QObject* parent)
    : QObject(parent), list_(list) {
    pool_.setMaxThreadCount(kParallelChecks);
}

PdfCheckRunner::~PdfCheckRunner() {
    pool_.waitForDone();
}

int PdfCheckRunner::checkRows(const QList<int>& rows) {
    const int run = ++lastRun_;
    int started = 0;
    for (const int row : rows) {
        // Counted before the check starts: a result can only arrive from the event loop.
        started += start(row, run) ? 1 : 0;
    }
    if (started > 0) {
        runs_[run].pending = started;
    }
    return started;
}

bool PdfCheckRunner::start(int row, int run) {
    if (row < 0 || row >= list_.count()) {
        return false;
    }
    const DownloadItem& item = list_.item(row);
    if (item.status != ItemStatus::Finished ||
        item.type.compare(u"pdf", Qt::CaseInsensitive) != 0 || MarkOf(item) == ItemMark::Skipped) {
        return false;
    }
    const QString path = ItemFilePath(item.folder, item.name, item.type);
    const QString key = item.key;
    // The row's name is its title as the list shows it (cut to the file-name limit): the
    // comparison allows for a cut title.
    const QString title = item.name;
    ++running_;
    pool_.start([this, key, path, title, run] {
        const PdfCheckResult result = CheckPdf(path, title);
        QMetaObject::invokeMethod(
            this, [this, key, path, result, run] { apply(key, path, result, run); },
            Qt::QueuedConnection);
    });
    return true;
}

void PdfCheckRunner::fillCitation(int row, const PdfCheckResult& result) {
    // The PDF's own metadata, for what the record page and the result entry left open.
    Citation fromPdf;
    fromPdf.title = CitationValue(result.title);
    fromPdf.authors = AuthorsFromPdfMetadata(result.author);
    Citation citation = list_.item(row).citation;
    citation.fillMissingFrom(fromPdf);
    list_.setCitation(row, citation);
}

void PdfCheckRunner::apply(const QString& key, const QString& path, const PdfCheckResult& result,
                           int run) {
    --running_;
    const int row = list_.rowOfKey(key);
    bool written = false;
    if (row >= 0) {
        const DownloadItem& item = list_.item(row);
        // A row downloaded again, renamed or deleted meanwhile is not judged by an old file.
        if (item.status == ItemStatus::Finished &&
            ItemFilePath(item.folder, item.name, item.type) == path) {
            if (result.state == PdfState::Broken) {
                // The file stays: a re-download replaces it only with a whole new body.
                list_.setText(row, Col::ColSize, kPdfBroken);
                list_.setText(row, Col::ColReceived, QString());
                list_.setText(row, Col::ColPercent, QString());
                list_.setReason(row, QStringLiteral("PDF文件打不开或没有页面"));
                list_.setContentCheck(row, ContentCheck::Broken);
                list_.setStatus(row, ItemStatus::Failed);
            } else {
                // Another paper's metadata would lend the row a stranger's authors.
                if (result.match.verdict != TitleVerdict::Mismatch) {
                    fillCitation(row, result);
                }
                switch (result.match.verdict) {
                case TitleVerdict::Matches:
                    list_.setContentCheck(row, ContentCheck::Matches);
                    break;
                case TitleVerdict::Mismatch:
                    list_.setContentCheck(row, ContentCheck::Mismatch);
                    break;
                case TitleVerdict::Unknown:
                    list_.setContentCheck(row, ContentCheck::Unknown);
                    break;
                }
            }
            written = true;
            Q_EMIT checked(row, result);
        }
    }
    if (const auto it = runs_.find(run); it != runs_.end()) {
        if (written) {
            ++it->tally.files;
            it->tally.suspect +=
                result.state != PdfState::Broken && result.match.verdict == TitleVerdict::Mismatch
                    ? 1
                    : 0;
            it->tally.damaged += result.state == PdfState::Broken ? 1 : 0;
        }
        if (--it->pending == 0) {
            const PdfCheckTally tally = it->tally;
            runs_.erase(it);
            Q_EMIT runEnded(tally);
        }
    }
    if (running_ == 0) {
        Q_EMIT idle();
    }
}

} // namespace quillax
