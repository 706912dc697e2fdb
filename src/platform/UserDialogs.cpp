/*
 * Gives the program one place to ask the user for files, folders and text. Dialogs() returns
 * whatever SetDialogs installed, or else a built-in implementation over Qt's standard dialogs, so
 * a test can install its own and later restore the previous one from SetDialogs' return value.
 * File dialogs open in the folder given by an installable provider, and ConfirmReplace asks the
 * overwrite question that the save dialog is told not to ask.
 */
#include "platform/UserDialogs.h"

#include "platform/MessageBoxes.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>

namespace quillax {

namespace {

class QtUserDialogs final : public UserDialogs {
public:
    QString saveFileName(QWidget* parent, const QString& filter,
                         const QString& defaultSuffix) override {
        QFileDialog dialog(parent, QString(), DialogStartFolder());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(filter);
        dialog.setDefaultSuffix(defaultSuffix);
        // The dialog would ask about the name as typed, before the suffix is added: the
        // caller asks about the final name instead.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        // A cancelled dialog, or one with nothing selected, returns an empty string, which stands
        // for no choice.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return {};
        }
        return dialog.selectedFiles().first();
    }
    QString openFileName(QWidget* parent, const QString& filter) override {
        return QFileDialog::getOpenFileName(parent, QString(), DialogStartFolder(), filter);
    }
    QString folder(QWidget* parent, const QString& title, const QString& start) override {
        return QFileDialog::getExistingDirectory(parent, title, start);
    }
    std::optional<QString> text(QWidget* parent, const QString& prompt,
                                const QString& title) override {
        bool ok = false;
        const QString answer =
            QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &ok);
        // Cancel gives nullopt, so an accepted empty answer can still be told apart from it.
        if (!ok) {
            return std::nullopt;
        }
        return answer;
    }
};

// Not owned; nullptr means the built-in dialogs are used.
UserDialogs* installed = nullptr;
std::function<QString()>& startFolder() {
    static std::function<QString()> folder;
    return folder;
}

} // namespace

void SetDialogStartFolder(std::function<QString()> folder) {
    startFolder() = std::move(folder);
}

QString DialogStartFolder() {
    const QString folder = startFolder() ? startFolder()() : QString();
    // Falls back to the home folder when no provider is set, when it returns an empty string, or
    // when its path is not an existing folder.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

UserDialogs& Dialogs() {
    static QtUserDialogs desktop;
    return installed != nullptr ? *installed : desktop;
}

UserDialogs* SetDialogs(UserDialogs* dialogs) {
    UserDialogs* previous = installed;
    installed = dialogs;
    return previous;
}

bool ConfirmReplace(const QString& path) {
    if (!QFileInfo::exists(path)) {
        return true;
    }
    return ShowMessage(QFileInfo(path).fileName() + QStringLiteral(" 已存在。\n要替换它吗？"),
                       MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes;
}

} // namespace quillax
