#pragma once
// The search window: the embedded browser above, the analysis list below, the buttons that take
// result pages into the list and turn records into download items.

#include "core/search/AddAllWalk.h"
#include "core/search/AnalysisListModel.h"
#include "core/search/RecordAnalysis.h"
#include "core/search/SearchCounts.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTreeView;

namespace quillax {

class AnalysisWalk;
class BrowserResultPage;
class ElidedLabel;
class SettingsStore;
class WebBrowser;
struct AppValues;

/// Limits of the search window's waits; tests shorten them.
using SearchTimeouts = AddAllTimings;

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

    // The window's procedures. The takes and the analysis run on from the event loop and say
    // when they are over.
    void addThisPage();
    /// Starts the add-all run, or stops the one in progress.
    void addAllPages();
    void runAnalysis(AnalysisRun run);
    void analyseRecords();
    void stopAnalysis();
    void showDownloadWindow(bool restore);
    void clearRows(ClearKind kind);
    void exportRecords();
    /// Reads the page's source, then asks where to save it.
    void savePageAs();
    void openSearchHome();
    void openAddress();
    bool addressListed(const QString& address) const;
    /// Opens what the user typed into the address box, or says why it cannot.
    void openTypedAddress();

    bool addAllRunning() const { return addAllRunning_; }
    bool analysing() const { return analysing_; }
    /// Text of status panel 1, 2 or 3 (3: what the window's last action or page load did).
    QString statusPanelText(int panel) const;

Q_SIGNALS:
    /// The window has closed; it is deleted from the event loop.
    void closed();
    /// A take of this page or of every page is over, its count in the status bar.
    void takeFinished();
    /// An analysis run is over (or did not start: an empty list, a cancelled chooser).
    void analysisFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void buildBrowserPane();
    void buildListPane();
    QHBoxLayout* buildButtonRow();
    void buildProgressPanel();
    void buildStatusBar();
    void connectControls();
    void buildMenus();
    void connectBrowser();
    void load();
    void layoutPanes();
    /// False when the window went while the chooser showed.
    bool showSaveFolderChooser();
    QString actionFolder() const;
    void refreshCount();
    void fitColumns();
    void setAddAllIdle(bool idle);
    void addAllEnded();
    /// Panel 3 during an add-all run: the page it is on and the seconds until it moves on
    /// (`secondsLeft` -1 while the page loads).
    void showAddAllProgress(int page, qint64 secondsLeft);
    void analysisEnded(bool stopped);
    /// Ends the runs at once: nothing of theirs comes back to the window.
    void dropRuns();
    /// Asks, when rows wait for analysis, whether the window may close.
    bool mayClose();
    void saveSource(const QString& source);
    /// The add-all button's caption while no run goes on, or while one does.
    static QString addAllCaption(bool idle);
    void showNotice(const QString& text);
    void showAddress();
    void addPageToHistory(const QString& title);
    bool isMakerAddress(const QString& address) const;

    SettingsStore& settings_;
    AppValues& values_;
    SearchTimeouts timeouts_;
    AnalysisListModel list_;

    BrowserResultPage* resultPage_ = nullptr;
    AddAllWalk* addAll_ = nullptr;
    std::unique_ptr<TakeTally> addAllTally_;
    bool addAllRunning_ = false;
    AnalysisWalk* analysis_ = nullptr;
    bool analysing_ = false; ///< from the run's start (its chooser included) to its end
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

/// Panel 3 of the search window during an add-all run: "加入全部：正在打开第2页" while page 2
/// loads (`secondsLeft` -1), "加入全部：第2页，5秒后打开下一页" during the pause after it.
QString AddAllProgressText(int page, qint64 secondsLeft);

/// The search window while it is loaded, or nullptr.
SearchWindow* LoadedSearchWindow();
/// Shows the search window, creating and opening it when none is loaded.
SearchWindow* OpenSearchWindow();

} // namespace quillax
