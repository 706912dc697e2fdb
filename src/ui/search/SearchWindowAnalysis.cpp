#include "ui/search/SearchWindow.h"

// The search window's runs: taking result pages into the list, page by page for the add-all
// run, and analysing the list's records into download items.

#include "core/search/SearchCounts.h"
#include "core/settings/AppValues.h"
#include "core/settings/TextUtil.h"
#include "platform/Clock.h"
#include "platform/DomDocument.h"
#include "platform/EventLoop.h"
#include "platform/MessageBoxes.h"
#include "platform/WebBrowser.h"
#include "ui/download/DownloadWindowHost.h"
#include "ui/search/ResultPageReader.h"
#include "ui/shell/SaveFolderDialog.h"
#include "ui/shell/WindowHelpers.h"

#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>

namespace quillax {

QString SearchWindow::addAllCaption(bool idle) {
    return idle ? QStringLiteral("加入全部到列表") : QStringLiteral("停止加入全部");
}

QString SearchWindow::actionFolder() const {
    return values_.PromptSavePath == 1 ? values_.SaveFolder : QString();
}

void SearchWindow::showSaveFolderChooser() {
    YieldGuard guard(this);
    SaveFolderDialog::showModal(this, settings_, values_);
}

void SearchWindow::addThisPage() {
    YieldGuard guard(this);
    TakeTally tally(list_);
    if (values_.PromptSavePath == 1) {
        showSaveFolderChooser();
    }
    ExtractResultPage(browser_->page(), list_, actionFolder());
    fitColumns();
    showNotice(tally.message());
}

void SearchWindow::setAddAllIdle(bool idle) {
    addAllRunning_ = !idle;
    addAllButton_->setText(addAllCaption(idle));
    addAllButton_->setStyleSheet(idle ? QString()
                                      : QStringLiteral("background-color: rgb(255, 0, 0);"));
}

void SearchWindow::addAllPages() {
    if (addAllButton_->text() != addAllCaption(true)) {
        addAllStopAsked_ = true; // the running loop ends at its next check
        fitColumns();
        return;
    }
    YieldGuard guard(this);
    TakeTally tally(list_);
    setAddAllIdle(false);
    addAllStopAsked_ = false;
    addAllPage_ = 1;
    if (values_.PromptSavePath == 1) {
        showSaveFolderChooser();
    }
    do {
        YieldOnce();
        if (addAllStopAsked_ || !goToNextPage()) {
            break;
        }
        YieldOnce();
    } while (!addAllStopAsked_);
    ExtractResultPage(browser_->page(), list_, actionFolder());
    setAddAllIdle(true);
    fitColumns();
    showNotice(tally.message());
}

bool SearchWindow::goToNextPage() {
    YieldGuard guard(this);
    const QString folder = actionFolder();
    ExtractResultPage(browser_->page(), list_, folder);
    const auto finish = [&](bool result) {
        ExtractResultPage(browser_->page(), list_, folder);
        return result;
    };
    const DomDocument doc = browser_->Document();
    if (doc.isNull()) {
        return false;
    }
    const QList<DomHandle> footers =
        doc.getElementsByClassName(kDocumentScope, QStringLiteral("content-footer"));
    if (footers.isEmpty()) {
        return finish(false);
    }
    const QList<DomHandle> links = doc.getElementsByTagName(footers.first(), QStringLiteral("A"));
    DomHandle next = kNoElement;
    for (qsizetype i = links.size() - 1; i >= 0; --i) {
        if (TrimSpaces(doc.innerText(links[i]).toLower()) == QStringLiteral("下一个")) {
            next = links[i];
            break;
        }
    }
    if (next == kNoElement) {
        return finish(false);
    }
    const qint64 start = MonotonicMs();
    pageLoading_ = true;
    if (!doc.click(next)) {
        pageLoading_ = false;
        return finish(false);
    }
    ++addAllPage_;
    showAddAllProgress(-1);
    YieldOnce();
    do {
        if (!browser_->Busy() && !pageLoading_) {
            break;
        }
        YieldOnce();
        if (MonotonicMs() - start > timeouts_.pageLoadMs) {
            return finish(false);
        }
    } while (!addAllStopAsked_);
    const qint64 pauseStart = MonotonicMs();
    const qint64 pause =
        static_cast<qint64>(delayCombo_->currentText().toInt()) * 1000 + timeouts_.pauseExtraMs;
    do {
        const qint64 left = pause - (MonotonicMs() - pauseStart);
        showAddAllProgress((left + 999) / 1000);
        YieldOnce();
        if (MonotonicMs() - pauseStart >= pause) {
            break;
        }
    } while (!addAllStopAsked_);
    return finish(true);
}

QString AddAllProgressText(int page, qint64 secondsLeft) {
    return secondsLeft < 0
               ? QStringLiteral("加入全部：正在打开第%1页").arg(page)
               : QStringLiteral("加入全部：第%1页，%2秒后打开下一页").arg(page).arg(secondsLeft);
}

void SearchWindow::showAddAllProgress(qint64 secondsLeft) {
    if (!addAllRunning_) {
        return;
    }
    const QString text = AddAllProgressText(addAllPage_, std::max<qint64>(-1, secondsLeft));
    if (text != noticePanel_->fullText()) { // set once a second, not at every pass of the wait
        noticePanel_->setFullText(text);
    }
}

bool SearchWindow::handOverRecord(int row) {
    return analyseRow(row) != AnalysisOutcome::Failed;
}

AnalysisOutcome SearchWindow::analyseRow(int row) {
    YieldGuard guard(this);
    // A window closed during the fetch hands over only to a download window that is still open.
    return AnalyseRecordCounted(
        list_, row, [this]() -> DownloadQueue* { return DownloadWindowQueue(!closing_); }, values_);
}

void SearchWindow::runAnalysis(AnalysisRun run) {
    // One run at a time: a second one would hide the panel and stop the first when it ends.
    if (!analysisStopped_) {
        return;
    }
    YieldGuard guard(this);
    analysisStopped_ = false;
    analyseButton_->setEnabled(false);
    progressLabel_->setText(QStringLiteral("正在分析,请稍候..."));
    progressPanel_->setGeometry(0, listPane_->height() - 48, listPane_->width(), 48);
    progressPanel_->show();
    progressPanel_->raise();
    YieldOnce();
    bool go = list_.count() > 0;
    if (go) {
        if (values_.PromptSavePath == 1) {
            values_.SaveFolderCancelled = false;
        } else {
            showSaveFolderChooser();
            go = !values_.SaveFolderCancelled;
        }
    }
    AnalysisTally tally;
    bool stopped = false;
    if (go) {
        const int n = list_.count();
        for (int row = 0; row < n && row < list_.count(); ++row) {
            if (RunVisits(run, list_, row, list_.selectionModel()->isRowSelected(row, {}))) {
                if (RunClearsStatus(run)) {
                    list_.setStatus(row, QString());
                }
                tally.count(analyseRow(row));
                YieldOnce();
            }
            if (analysisStopped_) {
                stopped = row + 1 < n;
                break;
            }
        }
    }
    progressPanel_->hide();
    analysisStopped_ = true;
    analyseButton_->setEnabled(true);
    if (go) {
        showNotice(tally.message(stopped));
    }
    showDownloadWindow(false);
}

void SearchWindow::analyseRecords() {
    YieldGuard guard(this);
    analyseButton_->setEnabled(false);
    if (list_.count() == 0) {
        ShowMessage(QStringLiteral("列表没有数据哦！"), MsgIcon::Information);
    } else if (!list_.selectionModel()->hasSelection()) {
        runAnalysis(AnalysisRun::All);
    } else {
        // The button stays off until the chosen run ends, or the menu closes without a choice.
        analyseMenu_->popup(QCursor::pos());
        return;
    }
    analyseButton_->setEnabled(true);
}

void SearchWindow::showDownloadWindow(bool restore) {
    if (closing_) {
        return;
    }
    ShowDownloadWindow(restore ? DownloadWindowShow::Restored : DownloadWindowShow::KeepMinimised);
}

} // namespace quillax
