#pragma once
// The search window: the embedded browser above, the analysis list below, the buttons that take
// result pages into the list and turn records into download items.

#include "core/search/AnalysisListModel.h"
#include "core/search/RecordAnalysis.h"
#include "core/search/SearchCounts.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTreeView;

namespace quillax {

class ElidedLabel;
class SettingsStore;
class WebBrowser;
struct AppValues;

/// Limits of the search window's waits; tests shorten them.
struct SearchTimeouts {
    int pageLoadMs = 60'000;  ///< a next page that takes longer ends the add-all run
    int pauseExtraMs = 1'000; ///< added to the chosen delay between two pages
};

class SearchWindow : public QMainWindow {
    Q_OBJECT
public:
    SearchWindow(SettingsStore& settings, AppValues& values, QWidget* parent = nullptr,
                 const SearchTimeouts& timeouts = SearchTimeouts());
    ~SearchWindow() override;

    /// Shows the window and opens the search home page.
    void showAndOpenHome();

    AnalysisListModel& list() { return list_; }
    WebBrowser* browser() const { return browser_; }
    QTreeView* listView() const { return listView_; }

    // The window's procedures.
    void addThisPage();
    /// Starts the add-all run, or stops the one in progress.
    void addAllPages();
    bool goToNextPage();
    bool handOverRecord(int row);
    void runAnalysis(AnalysisRun run);
    void analyseRecords();
    void stopAnalysis() { analysisStopped_ = true; }
    void showDownloadWindow(bool restore);
    void clearRows(ClearKind kind);
    void exportRecords();
    void savePageAs();
    void openSearchHome();
    void openAddress();
    bool addressListed(const QString& address) const;
    /// Opens what the user typed into the address box, or says why it cannot.
    void openTypedAddress();

    bool addAllRunning() const { return addAllRunning_; }
    bool analysing() const { return !analysisStopped_; }
    /// Text of status panel 1, 2 or 3 (3: what the window's last action or page load did).
    QString statusPanelText(int panel) const;

Q_SIGNALS:
    /// The window has closed (it may still be waiting for its yielding calls to return).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class YieldGuard;
    void buildUi();
    void buildMenus();
    void connectBrowser();
    void load();
    void layoutPanes();
    void showSaveFolderChooser();
    QString actionFolder() const;
    void refreshCount();
    void fitColumns();
    void setAddAllIdle(bool idle);
    /// Panel 3 during an add-all run: the page it is on and the seconds until it moves on
    /// (`secondsLeft` -1 while the page loads).
    void showAddAllProgress(qint64 secondsLeft);
    /// The add-all button's caption while no run goes on, or while one does.
    static QString addAllCaption(bool idle);
    AnalysisOutcome analyseRow(int row);
    void showNotice(const QString& text);
    void showAddress();
    void addPageToHistory(const QString& title);
    bool isMakerAddress(const QString& address) const;
    void deleteWhenIdle();

    SettingsStore& settings_;
    AppValues& values_;
    SearchTimeouts timeouts_;
    AnalysisListModel list_;

    bool addAllStopAsked_ = true;
    bool pageLoading_ = false;
    bool analysisStopped_ = true;
    bool addAllRunning_ = false;
    int addAllPage_ = 1;   ///< the run's page, the one it started on being 1
    int yieldingCalls_ = 0; ///< procedures of this window that yield and have not returned
    bool closing_ = false;  ///< closed: deleted once `yieldingCalls_` is back to 0
    bool deleting_ = false;
    bool askingToClose_ = false;
    bool panesShared_ = false;     ///< the panes got their first shares
    bool pageFailedShown_ = false; ///< panel 3 tells of a page that could not be opened

    WebBrowser* browser_ = nullptr;
    QComboBox* addressCombo_ = nullptr;
    QPushButton* clearHistoryButton_ = nullptr;
    QCheckBox* silentCheck_ = nullptr;
    QSplitter* paneSplitter_ = nullptr;
    QWidget* browserPane_ = nullptr;
    QWidget* listPane_ = nullptr;
    QTreeView* listView_ = nullptr;
    QLabel* listCaptionLabel_ = nullptr;
    QLabel* rowCountLabel_ = nullptr;
    QPushButton* addPageButton_ = nullptr;
    QPushButton* addAllButton_ = nullptr;
    QLabel* delayLabel_ = nullptr;
    QComboBox* delayCombo_ = nullptr;
    QPushButton* analyseButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QFrame* progressPanel_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QPushButton* stopAnalysisButton_ = nullptr;
    QLabel* titlePanel_ = nullptr;
    ElidedLabel* browserStatusPanel_ = nullptr;
    ElidedLabel* noticePanel_ = nullptr;
    QMenu* analyseMenu_ = nullptr;
    QMenu* clearMenu_ = nullptr;
};

/// Counts the window's procedures that yield to the event queue: the window is deleted only
/// once none of them is on the stack.
class SearchWindow::YieldGuard {
public:
    explicit YieldGuard(SearchWindow* w);
    ~YieldGuard();
    YieldGuard(const YieldGuard&) = delete;
    YieldGuard& operator=(const YieldGuard&) = delete;

private:
    QPointer<SearchWindow> window_;
};

/// Panel 3 of the search window during an add-all run: "加入全部：正在打开第2页" while page 2
/// loads (`secondsLeft` -1), "加入全部：第2页，5秒后打开下一页" during the pause after it.
QString AddAllProgressText(int page, qint64 secondsLeft);

/// The search window while it is loaded, or nullptr.
SearchWindow* LoadedSearchWindow();
/// Shows the search window, creating and opening it when none is loaded.
SearchWindow* OpenSearchWindow();

} // namespace quillax
