/*
 * Runs a modal dialog that copies a list of files into one destination folder, one file per pass
 * of the event loop, so the window repaints and a stop click gets through between files. startCopy
 * checks and stores the destination and same-name choice, copies the files into a CopyRun and
 * queues showNextFile. showNextFile shows a name and queues copyShownFile, which adds the outcome
 * to the run's tally, and finishCopy reports and clears the run. The copying flag asks a run to go
 * on, while running_ stays set until finishCopy, and done ends any run at once before the dialog
 * closes.
 */
#include "ui/shell/CopyFilesDialog.h"

#include "core/files/CopyFiles.h"
#include "core/files/FileNaming.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/TextUtil.h"
#include "platform/MessageBoxes.h"
#include "ui/shell/FolderListCombo.h"
#include "ui/shell/SaveFolderDialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace quillax {

namespace {

// The start button's caption also serves as the stop caption during a run; startCopy and
// finishCopy switch between these two.
const QString kStart = QStringLiteral("开始");
const QString kStop = QStringLiteral("停止");

} // namespace

// The title counts every file passed in, before startCopy drops the ones that no longer exist;
// exec returns only when the dialog closes, and done empties the list then.
void ShowCopyFilesDialog(QWidget* parent, const QStringList& files) {
    CopyFilesDialog dialog(parent);
    dialog.files = files;
    dialog.setWindowTitle(QStringLiteral("复制文件：") + QString::number(files.size()) +
                          QStringLiteral(" 个文件..."));
    dialog.exec();
}

// A null store makes the dialog own a fresh SettingsStore in ownStore_. An empty folderListPath
// falls back to SaveListPath, the same list file the save-folder dialog loads and writes.
CopyFilesDialog::CopyFilesDialog(QWidget* parent, SettingsStore* store,
                                 const QString& folderListPath)
    : QDialog(parent), store_(store),
      folderListPath_(folderListPath.isEmpty() ? SaveListPath() : folderListPath) {
    if (store_ == nullptr) {
        ownStore_ = std::make_unique<SettingsStore>();
        store_ = ownStore_.get();
    }
    setObjectName(QStringLiteral("copyFilesDialog"));
    setModal(true);

    destinationLabel_ = new QLabel(QStringLiteral("目的文件夹："), this);
    destinationBox_ = new QComboBox(this);
    destinationBox_->setObjectName(QStringLiteral("destinationBox"));
    destinationBox_->setEditable(true);
    // NoInsert keeps Enter from adding typed text to the list; folders join it only through
    // RememberFolder when a run starts.
    destinationBox_->setInsertPolicy(QComboBox::NoInsert);
    destinationBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    browseButton_ = new QPushButton(QStringLiteral("浏览"), this);
    browseButton_->setObjectName(QStringLiteral("browseButton"));

    sameNameGroup_ = new QGroupBox(QStringLiteral("如果同名文件已经存在"), this);
    sameNameGroup_->setObjectName(QStringLiteral("sameNameGroup"));
    auto* frameLayout = new QVBoxLayout(sameNameGroup_);
    const QStringList captions = {
        QStringLiteral("跳过"), QStringLiteral("覆盖"), QStringLiteral("自动重命名"),
        QStringLiteral("文件大小和修改时间均相同：覆盖；否则：自动重命名"),
        QStringLiteral("文件大小相同：覆盖；否则：自动重命名")};
    for (int i = 0; i < 5; ++i) {
        sameNameButtons_[i] = new QRadioButton(captions.at(i), sameNameGroup_);
        sameNameButtons_[i]->setObjectName(QStringLiteral("sameNameButton%1").arg(i + 1));
        frameLayout->addWidget(sameNameButtons_[i]);
        // Each button maps to option i + 1, so the third button gives 3. Only the button turning
        // on writes, since the one turning off also emits toggled.
        connect(sameNameButtons_[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) {
                sameNameOption = i + 1;
            }
        });
    }

    progressLabel_ = new QLabel(QStringLiteral("进度;"), this);
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    // A range of 0 to 1 at value 0 shows an empty bar until startCopy sets the real range.
    progressBar_->setRange(0, 1);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    currentFileCaption_ = new QLabel(QStringLiteral("当前文件："), this);
    currentFileLabel_ = new QLabel(this);
    currentFileLabel_->setObjectName(QStringLiteral("currentFileLabel"));
    // Plain text keeps a file name with angle brackets or entities from being taken as rich text.
    currentFileLabel_->setTextFormat(Qt::PlainText);
    currentFileLabel_->setMinimumWidth(300);
    startButton_ = new QPushButton(kStart, this);
    startButton_->setObjectName(QStringLiteral("startButton"));
    closeButton_ = new QPushButton(QStringLiteral("关闭"), this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    startButton_->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(destinationLabel_, 0, 0);
    grid->addWidget(destinationBox_, 0, 1);
    grid->addWidget(browseButton_, 0, 2);
    grid->addWidget(sameNameGroup_, 1, 0, 1, 3);
    grid->addWidget(progressLabel_, 2, 0);
    grid->addWidget(progressBar_, 2, 1, 1, 2);
    grid->addWidget(currentFileCaption_, 3, 0);
    grid->addWidget(currentFileLabel_, 3, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(startButton_);
    buttons->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(560, sizeHint().height());

    connect(browseButton_, &QPushButton::clicked, this, [this] { browse(); });
    connect(startButton_, &QPushButton::clicked, this, [this] { startCopy(); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { close(); });

    // The remembered folders and the stored choices.
    using namespace settings_keys;
    LoadFolderList(destinationBox_, folderListPath_);
    const QString downloads =
        WithTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    // Without a stored destination, the default is the user's download folder with a trailing
    // slash.
    destinationFolder = store_->read(kCopyFilesSection, kCopyDestination, downloads);
    int option = kDefaultSameNameOption;
    // The bounds 1 and 5 passed here match the five buttons, which the lookup below indexes with
    // sameNameOption - 1.
    store_->readSmallInt(kCopyFilesSection, kCopySameNameOption, kCopySameNameOptionDefault, option,
                         1, 5);
    sameNameOption = option;
    FitComboDropWidth(destinationBox_);
    destinationBox_->setEditText(destinationFolder);
    // std::array::at throws for an option outside 1 to 5. Checking the button also fires its
    // toggled handler, which writes the same value back.
    sameNameButtons_.at(sameNameOption - 1)->setChecked(true);
}

// One run: the files as they were when it began, and how far it has come.
struct CopyFilesDialog::CopyRun {
    // A copy of the dialog's list, so that closing, which clears the public list, cannot change
    // the run.
    QStringList files;
    SameNameOption option = SameNameOption::Rename;
    QString destination;
    CopyRunTally tally;
    // Index of the file to handle next; finishCopy counts the files from here to the end as not
    // reached.
    qsizetype next = 0;
    bool shown = false; ///< the next file's name is shown; it is copied before anything else
};

CopyFilesDialog::~CopyFilesDialog() = default;

void CopyFilesDialog::browse() {
    destinationBox_->setEditText(BrowseForFolder(this, destinationBox_->currentText(),
                                                 QStringLiteral("请选择要浏览的文件夹:"), false));
}

void CopyFilesDialog::startCopy() {
    // A click while a run is under way is the stop button: nothing else of the run may happen.
    if (copying) {
        // The caption goes back at once, but running_ stays set: the queued step still copies the
        // shown file, then sees copying false and calls finishCopy.
        startButton_->setText(kStart);
        copying = false;
        return;
    }
    if (running_) {
        return; // a stopped run is still finishing its current file
    }
    // The box is set to the result before the check, so a folder that cannot be made leaves the
    // box empty.
    const QString folder = EnsureFolderPath(TrimSpaces(destinationBox_->currentText()));
    destinationBox_->setEditText(folder);
    if (folder.isEmpty()) {
        ShowMessage(QStringLiteral("创建文件夹出错！"), MsgIcon::Error);
        return;
    }
    destinationFolder = WithTrailingSlash(folder);
    using namespace settings_keys;
    // The destination and option are stored before any file is checked, so they are kept even when
    // no file remains to copy.
    store_->write(kCopyFilesSection, kCopyDestination, destinationFolder);
    store_->write(kCopyFilesSection, kCopySameNameOption, QString::number(sameNameOption));

    // The box now holds the made folder, so this remembers that path, trimmed, and writes the list
    // file at once.
    const QString trimmed = TrimSpaces(destinationBox_->currentText());
    RememberFolder(destinationBox_, trimmed);
    destinationBox_->setEditText(trimmed);
    SaveFolderList(destinationBox_, folderListPath_);

    currentFileLabel_->clear();
    // Files that no longer exist are dropped from the public list itself. If none remain, the
    // dialog stays idle with no message.
    files.removeIf([](const QString& path) { return !FileExists(path); });
    if (files.isEmpty()) {
        return;
    }

    startButton_->setText(kStop);
    copying = true;
    running_ = true;
    // The list may change while the run goes on (the dialog closing empties it).
    run_ = std::make_unique<CopyRun>();
    run_->files = files;
    run_->option = static_cast<SameNameOption>(sameNameOption);
    run_->destination = destinationFolder;
    // The range is one more than the file count, and the bar shows next + 1 for each file. With 3
    // files the range is 0 to 4 and the bar steps 1, 2, 3, so it never looks complete before
    // finishCopy resets it to 0.
    progressBar_->setRange(0, static_cast<int>(run_->files.size()) + 1);
    progressBar_->setValue(0);
    // Queued rather than called, so startCopy returns to the event loop before any file is
    // handled.
    QTimer::singleShot(0, this, [this] { showNextFile(); });
}

void CopyFilesDialog::showNextFile() {
    if (run_ == nullptr) {
        return; // ended meanwhile by the dialog closing
    }
    // Both a stop and the end of the list come here; finishCopy runs once per run, since it clears
    // run_.
    if (!copying || run_->next >= run_->files.size()) {
        finishCopy();
        return;
    }
    const qsizetype position = run_->next + 1;
    progressBar_->setValue(static_cast<int>(position));
    const QString& source = run_->files.at(run_->next);
    // A source already in the destination is counted as SameFolder with no name. It is neither
    // shown nor copied, and no fileShown is emitted for it.
    if (SameResolvedFolder(QFileInfo(source).absolutePath(), run_->destination)) {
        run_->tally.add(CopyOutcome::SameFolder, QString());
        ++run_->next;
        QTimer::singleShot(0, this, [this] { showNextFile(); });
        return;
    }
    QString extension;
    QString baseName;
    SplitFilePath(source, &extension, &baseName);
    currentFileLabel_->setText(JoinFileName(baseName, extension));
    run_->shown = true;
    Q_EMIT fileShown(static_cast<int>(position));
    // The name is painted, and a click on 停止 is taken, before the file is copied.
    QTimer::singleShot(0, this, [this] {
        // run_ is checked because done may have finished the run, and shown because done may
        // already have copied this file. Either way this step does nothing and schedules nothing.
        if (run_ != nullptr && run_->shown) {
            copyShownFile();
            QTimer::singleShot(0, this, [this] { showNextFile(); });
        }
    });
}

void CopyFilesDialog::copyShownFile() {
    // Cleared first, so a later done or queued step does not copy the same file twice.
    run_->shown = false;
    const QString& source = run_->files.at(run_->next);
    QString extension;
    QString baseName;
    SplitFilePath(source, &extension, &baseName);
    // A failed file does not stop the run; it is counted and named at the end.
    run_->tally.add(CopyIntoFolder(source, run_->destination, run_->option),
                    JoinFileName(baseName, extension));
    ++run_->next;
}

void CopyFilesDialog::finishCopy() {
    // The tally is copied before run_ is reset. notReached counts the files neither copied nor
    // skipped: stopped with next at 2 of 5, it gives 3.
    CopyRunTally tally = run_->tally;
    tally.notReached = static_cast<int>(run_->files.size() - run_->next);
    run_.reset();
    progressBar_->setValue(0);
    currentFileLabel_->clear();
    startButton_->setText(kStart);
    copying = false;
    running_ = false;
    // copyFinished is emitted with the dialog idle again and before the message is shown.
    Q_EMIT copyFinished();
    ShowMessage(CopyRunMessage(tally, tally.notReached > 0),
                tally.failed > 0 ? MsgIcon::Error : MsgIcon::Information);
}

void CopyFilesDialog::done(int result) {
    // Closing during a run stops it, like 停止: the file shown is still copied, and the run ends
    // here, with its message, since the dialog may be gone by the next pass of the event loop.
    if (run_ != nullptr) {
        copying = false;
        if (run_->shown) {
            copyShownFile();
        }
        finishCopy();
    }
    // The public list is emptied on every close, run or not, so the next exec needs files set
    // again.
    files.clear();
    QDialog::done(result);
}

} // namespace quillax
