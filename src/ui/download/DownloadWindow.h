#pragma once
// The download window: the download options, the download list and the status bar. It shows a
// download session: the program's, which lives on when the window closes, or one of its own.

#include "core/download/DownloadListModel.h"
#include "core/download/DownloadOptions.h"
#include "core/download/ListOperations.h"
#include "core/download/PdfCheckRunner.h"
#include "core/files/DuplicatePolicy.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QMenu;
class QTimer;
class QTreeView;

namespace quillax {

class DownloadScheduler;
class DownloadSession;
class ElidedLabel;
class LoginPanel;
class PdfPreview;
struct LoginTimeouts;
class SettingsStore;
struct AppValues;

class DownloadWindow : public QMainWindow {
    Q_OBJECT
public:
    /// Shows `session`, which outlives the window.
    DownloadWindow(DownloadSession& session, SettingsStore& settings, AppValues& values,
                   QWidget* parent = nullptr, const LoginTimeouts* loginTimeouts = nullptr);
    /// Shows `session` and takes it: it goes with the window.
    DownloadWindow(std::unique_ptr<DownloadSession> session, SettingsStore& settings,
                   AppValues& values, QWidget* parent = nullptr,
                   const LoginTimeouts* loginTimeouts = nullptr);
    /// Shows a session of its own, kept through the active queue keeper, that goes with it.
    DownloadWindow(SettingsStore& settings, AppValues& values, QWidget* parent = nullptr,
                   const DownloadTimeouts& timeouts = DownloadTimeouts(),
                   const LoginTimeouts* loginTimeouts = nullptr);
    ~DownloadWindow() override;

    DownloadSession& session() { return session_; }
    DownloadListModel& list() { return list_; }
    DownloadRunState& state() { return state_; }
    DownloadScheduler& scheduler() { return *scheduler_; }
    /// The window's choices as the scheduler and the engines see them.
    const DownloadOptions& options() const { return options_; }
    QTreeView* listView() const { return listView_; }

    /// The same-name policy chosen by the option buttons.
    DuplicateNamePolicy duplicatePolicy() const;
    void setDuplicatePolicy(DuplicateNamePolicy policy);

    bool decideDownloadNeeded(int row);
    QString renamedSavePath(const QString& folder, const QString& name, const QString& type,
                            QString* newName) const;
    /// Writes the summary into the fourth status panel.
    void showDownloadSummary();
    /// Refreshes the row count label ("12条").
    void refreshRowCount();
    /// The method chosen in the options dialog: the label shows it, the thread-count box is
    /// enabled (set to "1") for method 2 and disabled for method 1.
    void applyDownloadMethod(int method);
    /// Takes up changed options (proxy, size limit) for the next downloads.
    void applyChangedOptions();

    LoginPanel* loginPanel() const { return loginPanel_; }
    /// The download runs: the start timer is on, a single-stream transfer is executing, or a
    /// thread is busy. Operations that reorder or shorten the list refuse then.
    bool downloadRunning();
    /// The start timer is on or an engine writes rows by position.
    bool busyGuard();

    // List operations of the menus, each with its guard and message.
    void clearRows(ListClear kind);
    void shuffleRows();
    void correctStoredTypes();
    /// Checks the selected finished PDFs again.
    void checkPdfContent();
    /// Selects the rows whose PDF may be another paper, and only those.
    void selectSuspectRows();
    /// The preview pane beside the list (hidden until the user opens it).
    PdfPreview* preview() const { return preview_; }
    QAction* previewAction() const { return previewAction_; }
    void correctSelectedTypes();
    void requeueSmallFiles();
    void exportNames(bool unfinishedOnly);
    /// Writes the citations of all items, or of the finished ones, for a reference manager.
    void exportCitations(CitationFormat format, bool finishedOnly);
    /// Asks for the file (and whether to replace it), writes `bytes` to it and says how many
    /// `entries` went to which file.
    void saveExport(const QString& suffix, const QByteArray& bytes, int entries);
    void openFile();
    void openContainingFolder();
    void openAsText();
    void copyNames();
    void replaceAddresses();
    /// A header click: sorts by that column, the order alternating.
    void sortByColumn(int column);
    /// A double-click: opens a finished row's file, queues a failed row again.
    void openOrRetryRow(int row);
    /// A click: the row's key goes to the status bar and the clipboard.
    void showAndCopyRowKey(int row);
    /// Panels 2 and 3 for the current row: its addresses and, when it failed, why; empty for
    /// what it lacks (and for no row).
    void showRowInStatusBar(int row);
    /// The list's right-button menu, enabled as the download state allows.
    QMenu* listMenu() const { return listMenu_; }
    void prepareListMenu();

    /// Text of status panels 1 to 4.
    QString statusPanelText(int panel) const;
    void setStatusPanelText(int panel, const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DownloadWindow(std::unique_ptr<DownloadSession> own, DownloadSession* shared,
                   SettingsStore& settings, AppValues& values, QWidget* parent,
                   const LoginTimeouts* loginTimeouts);
    /// Ends every connection between the session and this window.
    void leaveSession();
    void buildUi();
    void buildMethodRows(QGridLayout* grid, QWidget* frame);
    void buildAutomaticRows(QGridLayout* grid, QWidget* frame);
    void buildButtonRows(QGridLayout* grid, QWidget* frame);
    QWidget* buildListArea(QWidget* central);
    void buildStatusBar();
    /// Puts the stored choices and placement into the window and starts the scheduler's monitor.
    void restoreStoredChoices();
    void buildMenus();
    void buildListMenu();
    void buildToolsMenu();
    void buildHelpMenu();
    /// The list's clicks, header clicks and current row, and the login button.
    void connectListView();
    void connectScheduler();
    /// What the scheduler and its engines tell goes to status panels 2 and 3.
    void connectStatusNews();
    void switchDownloadMethod();
    /// Widens the size and percent columns to their longest status word.
    void fitStatusWordColumns();
    /// Makes the counts panel as wide as its text (within the screen).
    void fitCountsPanel();
    /// Puts the stored automatic options into their controls.
    void loadAutomaticOptions();
    /// Stores each choice of the window as it changes.
    void connectSettingsSaving();
    void showDownloadMethod();
    /// Copies the controls' current choices into the options object.
    void syncOptions();
    int selectedRow() const;
    /// The selected item's file; empty, after "该文件不存在！", when it has none.
    QString selectedFile();

    SettingsStore& settings_;
    AppValues& values_;
    std::unique_ptr<DownloadSession> ownSession_; ///< set only for a session of its own
    DownloadSession& session_;
    DownloadListModel& list_;
    DownloadRunState& state_;
    DownloadOptions& options_;
    DownloadScheduler* scheduler_;

    QLabel* methodLabel_ = nullptr;
    QPushButton* switchMethodButton_ = nullptr;
    QComboBox* threadCountCombo_ = nullptr;
    QRadioButton* skipOption_ = nullptr;
    QRadioButton* overwriteOption_ = nullptr;
    QRadioButton* renameOption_ = nullptr;
    QComboBox* intervalCombo_ = nullptr;
    QCheckBox* autoRedownloadCheck_ = nullptr;
    QComboBox* autoRedownloadKindCombo_ = nullptr;
    QCheckBox* autoStartCheck_ = nullptr;
    QCheckBox* stopAtFailuresCheck_ = nullptr;
    QCheckBox* soundsCheck_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QLabel* runningLamp_ = nullptr;
    QLabel* rowCountLabel_ = nullptr;
    QTreeView* listView_ = nullptr;
    ElidedLabel* panels_[4] = {};
    LoginPanel* loginPanel_ = nullptr;
    PdfPreview* preview_ = nullptr;
    QAction* previewAction_ = nullptr;
    QPushButton* loginButton_ = nullptr;
    QMenu* listMenu_ = nullptr;
    QAction* clearMenu_ = nullptr;
    QAction* clearAllAction_ = nullptr;
    QAction* selectAllAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    bool sortDescending_ = false;
    bool closing_ = false;
    QAction* startAction_ = nullptr;
    QAction* followDownloadAction_ = nullptr;
};

/// The message after an export: "已导出12项到文件：" and the file on the next line.
QString ExportSummary(int entries, const QString& path);
/// Status panel 2 after 检查PDF内容: "检查完成：3个文件，内容可疑1个，损坏0个".
QString PdfCheckSummary(const PdfCheckTally& tally);

} // namespace quillax
