#pragma once
// The dialog that replaces a text in every download address of the list.

#include <QDialog>

class QLineEdit;

namespace quillax {

class DownloadListModel;

class AddressReplaceDialog : public QDialog {
    Q_OBJECT
public:
    AddressReplaceDialog(DownloadListModel& list, QWidget* parent = nullptr);
    /// 替换: false, and the dialog stays, when there is nothing to find.
    bool replaceAll();
    QLineEdit* findBox() const { return findBox_; }
    QLineEdit* replaceBox() const { return replaceBox_; }

private:
    DownloadListModel& list_;
    QLineEdit* findBox_ = nullptr;
    QLineEdit* replaceBox_ = nullptr;
};

/// The message after 替换: how many items' addresses changed, and how many were kept because
/// the new addresses were another item's.
QString AddressReplaceSummary(int changed, int refused);

} // namespace quillax
