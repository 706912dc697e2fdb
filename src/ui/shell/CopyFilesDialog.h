#pragma once
// The copy files dialog: copies a list of files into one destination folder, with a choice of
// what to do when a file of the same name is already there, and a progress bar. The cache
// viewer hands it the files to copy.

#include <QDialog>
#include <QStringList>
#include <array>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace quillax {

class SettingsStore;

/// Shows the dialog modal over `parent` for copying `files`, captioned with their number.
void ShowCopyFilesDialog(QWidget* parent, const QStringList& files);

class CopyFilesDialog : public QDialog {
    Q_OBJECT
public:
    /// Loads the remembered folders and the stored destination and option. `store` (not owned)
    /// and `folderListPath` replace the user's settings and SaveList.dat when given.
    explicit CopyFilesDialog(QWidget* parent = nullptr, SettingsStore* store = nullptr,
                             const QString& folderListPath = QString());
    ~CopyFilesDialog() override;

    /// Starts a run over `files`, one file per pass of the event loop, and returns; while a run
    /// is under way, stops it instead (the file in hand is still copied). `copyFinished` tells
    /// the end, before the closing message.
    void startCopy();

    /// The source files, filled by the caller; emptied when the dialog closes.
    QStringList files;
    /// The destination folder of the last run, ending in "/".
    QString destinationFolder;
    /// The same-name option, 1 to 5.
    int sameNameOption = 4;
    /// True while a run is under way.
    bool copying = false;

    QComboBox* destinationBox() const { return destinationBox_; }
    QPushButton* startButton() const { return startButton_; }
    QRadioButton* optionButton(int index) const { return sameNameButtons_.at(index - 1); }
    QProgressBar* progressBar() const { return progressBar_; }
    QLabel* currentFileLabel() const { return currentFileLabel_; }
    QPushButton* browseButton() const { return browseButton_; }

Q_SIGNALS:
    /// A file's name is shown (1-based position); the event queue runs before it is copied.
    void fileShown(int position);
    /// The run has ended: every file went, or it was stopped.
    void copyFinished();

protected:
    void done(int result) override;

private:
    struct CopyRun;
    void browse();
    void showNextFile();
    void copyShownFile();
    void finishCopy();

    std::unique_ptr<SettingsStore> ownStore_;
    SettingsStore* store_ = nullptr;
    QString folderListPath_;
    bool running_ = false;
    std::unique_ptr<CopyRun> run_;

    QLabel* destinationLabel_ = nullptr;
    QComboBox* destinationBox_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QGroupBox* sameNameGroup_ = nullptr;
    std::array<QRadioButton*, 5> sameNameButtons_{};
    QLabel* progressLabel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* currentFileCaption_ = nullptr;
    QLabel* currentFileLabel_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
};

} // namespace quillax
