/*
 * Lets the user pick the download save folder and how saved files are named, writing the choice
 * into AppValues and the settings store. BrowseStartFolder and BrowseForFolder turn typed text
 * into a folder dialog's start point and turn its answer back into a path; the copy dialog uses
 * BrowseForFolder too. The constructor fills the box from the shared folder list and the stored
 * folder. confirmChoice expands, makes and stores the folder and keeps the dialog open on failure,
 * while cancelChoice only marks the choice as cancelled.
 */
#include "ui/shell/SaveFolderDialog.h"

#include "core/files/FileNaming.h"
#include "core/settings/AppValues.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/TextUtil.h"
#include "platform/MessageBoxes.h"
#include "platform/UserDialogs.h"
#include "ui/shell/FolderListCombo.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace quillax {

QString BrowseStartFolder(const QString& start) {
    // Blank or spaces-only input opens on the home folder.
    if (TrimSpaces(start).isEmpty()) {
        return QDir::homePath() + QLatin1Char('/');
    }
    QString folder = start;
    if (folder.startsWith(QLatin1String("~/"))) {
        folder = QDir::homePath() + folder.mid(1);
    }
    // Searching from size - 2 skips a trailing slash, so the slash found is the one before the
    // last part. Text with no slash is kept as it is.
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'), folder.size() - 2);
    if (slash >= 0) {
        folder = folder.left(slash + 1); // the parent: /data/Papers/2023/ opens on /data/Papers/
    }
    // A parent that is not an existing folder, or slash-free text that names no folder, falls back
    // to home.
    if (!QFileInfo(folder).isDir()) {
        folder = QDir::homePath() + QLatin1Char('/');
    }
    return folder;
}

QString BrowseForFolder(QWidget* owner, const QString& start, const QString& title,
                        bool includeFiles) {
    Q_UNUSED(includeFiles); // the desktop's folder dialog shows the files it needs
    QString result = Dialogs().folder(owner, title, BrowseStartFolder(start));
    // A cancelled dialog returns an empty string, which keeps the start text; either way the
    // result gets a trailing slash.
    if (result.isEmpty()) {
        result = start;
    }
    return WithTrailingSlash(result);
}

SaveFolderDialog::SaveFolderDialog(SettingsStore& settings, AppValues& values, QWidget* parent)
    : QDialog(parent), settings_(settings), values_(values) {
    setObjectName(QStringLiteral("saveFolderDialog"));
    setWindowTitle(QStringLiteral("选择下载保存路径－岚舟软件"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("保存到文件夹："), this), 0, 0);
    folderBox_ = new QComboBox(this);
    folderBox_->setObjectName(QStringLiteral("folderBox"));
    folderBox_->setEditable(true);
    folderBox_->setInsertPolicy(QComboBox::NoInsert);
    folderBox_->setMinimumWidth(320);
    grid->addWidget(folderBox_, 0, 1);
    auto* browseButton = new QPushButton(QStringLiteral("..."), this);
    browseButton->setObjectName(QStringLiteral("browseButton"));
    browseButton->setMaximumWidth(36);
    grid->addWidget(browseButton, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("保存文件名为："), this), 1, 0);
    auto* names = new QHBoxLayout;
    originalNameButton_ = new QRadioButton(QStringLiteral("原文件名"), this);
    originalNameButton_->setObjectName(QStringLiteral("originalNameButton"));
    titleNameButton_ = new QRadioButton(QStringLiteral("文章标题名称"), this);
    titleNameButton_->setObjectName(QStringLiteral("titleNameButton"));
    // The title name is the default; the stored choice can override it just below.
    titleNameButton_->setChecked(true);
    names->addWidget(originalNameButton_);
    names->addWidget(titleNameButton_);
    names->addStretch();
    grid->addLayout(names, 1, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    auto* okButton = new QPushButton(QStringLiteral("确定"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    auto* cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    grid->addLayout(buttons, 2, 0, 1, 3);
    // Enter in the folder box means 确定; "..." came first and would otherwise take it.
    okButton->setDefault(true);
    connect(browseButton, &QPushButton::clicked, this, [this] { browse(); });
    connect(okButton, &QPushButton::clicked, this, [this] { confirmChoice(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelChoice(); });

    if (values_.UseOriginalFileName) {
        originalNameButton_->setChecked(true);
    }
    LoadFolderList(folderBox_, SaveListPath());
    // The stored folder is read into values_ here, on construction, whether the user confirms or
    // not.
    values_.SaveFolder =
        settings_.read(settings_keys::kSettings, settings_keys::kSaveFolder, DefaultSaveFolder());
    folderBox_->setEditText(values_.SaveFolder);
    FitComboDropWidth(folderBox_);
}

void SaveFolderDialog::showModal(QWidget* parent, SettingsStore& settings, AppValues& values) {
    SaveFolderDialog dialog(settings, values, parent);
    dialog.exec();
}

void SaveFolderDialog::browse() {
    folderBox_->setEditText(BrowseForFolder(this, folderBox_->currentText(),
                                            QStringLiteral("请选择要浏览的文件夹:"), false));
}

bool SaveFolderDialog::confirmChoice() {
    // The naming choice is stored first, so it takes effect even when the folder check below
    // fails.
    values_.UseOriginalFileName = originalNameButton_->isChecked();
    QString folder = TrimSpaces(folderBox_->currentText());
    // With home /home/u, ~/dl becomes /home/u/dl, and a relative dl also becomes /home/u/dl; an
    // absolute path is kept.
    if (folder.startsWith(QLatin1String("~/"))) {
        folder = QDir::homePath() + folder.mid(1);
    } else if (!folder.isEmpty() && QDir::isRelativePath(folder)) {
        folder = QDir::homePath() + QLatin1Char('/') + folder; // relative to the home folder
    }
    // Empty input skips EnsureFolderPath and goes straight to the error.
    const QString made = folder.isEmpty() ? QString() : EnsureFolderPath(WithTrailingSlash(folder));
    if (made.isEmpty()) {
        // What the user typed stays, to be corrected, and the message says what is wrong.
        const QString why = FolderCreateProblem(folder);
        ShowMessage(QStringLiteral("文件夹设置错误！") +
                        (why.isEmpty() ? QString() : QLatin1Char('\n') + why),
                    MsgIcon::Error);
        // Returning false without accept keeps the dialog open, and SaveFolderCancelled is left as
        // it was.
        return false;
    }
    folderBox_->setEditText(made);
    values_.SaveFolder = WithTrailingSlash(made);
    settings_.write(settings_keys::kSettings, settings_keys::kSaveFolder, values_.SaveFolder);
    values_.SaveFolderCancelled = false;
    // The folder is remembered, and the shared list file written, only after the folder was made.
    RememberFolder(folderBox_, TrimSpaces(made));
    SaveFolderList(folderBox_, SaveListPath());
    accept();
    return true;
}

void SaveFolderDialog::cancelChoice() {
    // The flag tells the caller that no folder was chosen; nothing is written.
    values_.SaveFolderCancelled = true;
    reject();
}

} // namespace quillax
