#include "ui/search/SearchWindow.h"

// The search window's runs: taking result pages into the list, page by page for the add-all
// run, and analysing the list's records into download items. The runs go on from the event
// loop; the window only starts them, shows how they go and what they did.

#include "core/search/AnalysisWalk.h"
#include "core/search/SearchCounts.h"
#include "core/settings/AppValues.h"
#include "platform/MessageBoxes.h"
#include "ui/download/DownloadWindowHost.h"
#include "ui/search/ResultPageReader.h"
#include "ui/shell/SaveFolderDialog.h"
#include "ui/shell/WindowHelpers.h"

#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace quillax {

QString SearchWindow::addAllCaption(bool idle) {
    return idle ? QStringLiteral("加入全部到列表") : QStringLiteral("停止加入全部");
}

QString SearchWindow::actionFolder() const {
    return values_.PromptSavePath == 1 ? values_.SaveFolder : QString();
}

bool SearchWindow::showSaveFolderChooser() {
    const QPointer<SearchWindow> self(this);
    SaveFolderDialog::showModal(this, settings_, values_);
    return !self.isNull();
}

void SearchWindow::addThisPage() {
    if (values_.PromptSavePath == 1 && !showSaveFolderChooser()) {
        return;
    }
    // Counts what this take adds, however many other takes run meanwhile.
    auto tally = std::make_shared<TakeTally>(list_);
    resultPage_->read(this, [this, tally, folder = actionFolder()](const ResultPageSnapshot& page) {
        AddResultEntries(page, folder, list_);
        fitColumns();
        showNotice(tally->message());
        Q_EMIT takeFinished();
    });
}

void SearchWindow::setAddAllIdle(bool idle) {
    addAllRunning_ = !idle;
    addAllButton_->setText(addAllCaption(idle));
    addAllButton_->setStyleSheet(idle ? QString()
                                      : QStringLiteral("background-color: rgb(255, 0, 0);"));
}

void SearchWindow::addAllPages() {
    if (addAllRunning_) {
        if (addAll_ != nullptr) {
            addAll_->stop(); // the run takes the page shown once more, then ends
        }
        fitColumns();
        return;
    }
    setAddAllIdle(false);
    if (values_.PromptSavePath == 1 && !showSaveFolderChooser()) {
        return;
    }
    addAllTally_ = std::make_unique<TakeTally>(list_);
    addAll_ = new AddAllWalk(
        *resultPage_, list_, actionFolder(), [this] { return delayCombo_->currentData().toInt(); },
        timeouts_, this);
    connect(addAll_, &AddAllWalk::progress, this,
            [this](int page, qint64 secondsLeft) { showAddAllProgress(page, secondsLeft); });
    connect(addAll_, &AddAllWalk::finished, this, [this] { addAllEnded(); });
    addAll_->start();
}

void SearchWindow::addAllEnded() {
    std::exchange(addAll_, nullptr)->deleteLater();
    setAddAllIdle(true);
    fitColumns();
    if (addAllTally_) {
        showNotice(addAllTally_->message());
        addAllTally_.reset();
    }
    Q_EMIT takeFinished();
}

QString AddAllProgressText(int page, qint64 secondsLeft) {
    return secondsLeft < 0
               ? QStringLiteral("加入全部：正在打开第%1页").arg(page)
               : QStringLiteral("加入全部：第%1页，%2秒后打开下一页").arg(page).arg(secondsLeft);
}

void SearchWindow::showAddAllProgress(int page, qint64 secondsLeft) {
    if (!addAllRunning_) {
        return;
    }
    const QString text = AddAllProgressText(page, std::max<qint64>(-1, secondsLeft));
    if (text != noticePanel_->fullText()) {
        noticePanel_->setFullText(text);
    }
}

void SearchWindow::runAnalysis(AnalysisRun run) {
    // One run at a time: a second one would hide the panel and stop the first when it ends.
    if (analysing_) {
        return;
    }
    analysing_ = true;
    analyseButton_->setEnabled(false);
    progressLabel_->setText(QStringLiteral("正在分析,请稍候..."));
    progressPanel_->setGeometry(0, listPane_->height() - 48, listPane_->width(), 48);
    progressPanel_->show();
    progressPanel_->raise();
    bool go = list_.count() > 0;
    if (go) {
        if (values_.PromptSavePath == 1) {
            values_.SaveFolderCancelled = false;
        } else if (!showSaveFolderChooser()) {
            return;
        } else {
            go = !values_.SaveFolderCancelled;
        }
    }
    if (!go) {
        analysisEnded(false);
        return;
    }
    // A record's item goes to the download list once its page is in.
    analysis_ = new AnalysisWalk(
        list_, run, []() -> DownloadQueue* { return DownloadWindowQueue(true); }, values_, this);
    connect(analysis_, &AnalysisWalk::finished, this,
            [this](bool stopped) { analysisEnded(stopped); });
    analysis_->start();
}

void SearchWindow::stopAnalysis() {
    if (analysis_ != nullptr) {
        analysis_->stop();
    }
}

void SearchWindow::analysisEnded(bool stopped) {
    progressPanel_->hide();
    analysing_ = false;
    analyseButton_->setEnabled(true);
    // A run that did not start (an empty list, a cancelled chooser) has nothing to tell.
    if (analysis_ != nullptr) {
        showNotice(analysis_->tally().message(stopped));
        std::exchange(analysis_, nullptr)->deleteLater();
    }
    showDownloadWindow(false);
    Q_EMIT analysisFinished();
}

void SearchWindow::analyseRecords() {
    analyseButton_->setEnabled(false);
    if (list_.count() == 0) {
        const QPointer<SearchWindow> self(this);
        ShowMessage(QStringLiteral("列表没有数据哦！"), MsgIcon::Information);
        if (self.isNull()) {
            return;
        }
    } else if (!list_.selectionModel()->hasSelection()) {
        runAnalysis(AnalysisRun::All);
        return; // the run gives the button back when it ends
    } else {
        // The button stays off until the chosen run ends, or the menu closes without a choice.
        analyseMenu_->popup(QCursor::pos());
        return;
    }
    analyseButton_->setEnabled(true);
}

void SearchWindow::showDownloadWindow(bool restore) {
    if (!IsWindowOpen(this)) {
        return;
    }
    ShowDownloadWindow(restore ? DownloadWindowShow::Restored : DownloadWindowShow::KeepMinimised);
}

} // namespace quillax
