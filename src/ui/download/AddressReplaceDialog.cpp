/*
 * A dialog for replacing a text in the addresses of a download list. The constructor builds a find
 * box, a replace box and two buttons. 替换 runs replaceAll, which checks the find text and hands
 * both texts to ReplaceInAddresses over the list it was given. It then accepts the dialog and
 * reports the counts through AddressReplaceSummary. 取消 rejects without touching the list.
 */
#include "ui/download/AddressReplaceDialog.h"

#include "core/download/DownloadListModel.h"
#include "core/download/ListOperations.h"
#include "core/settings/TextUtil.h"
#include "platform/MessageBoxes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillax {

AddressReplaceDialog::AddressReplaceDialog(DownloadListModel& list, QWidget* parent)
    : QDialog(parent), list_(list) {
    setObjectName(QStringLiteral("addressReplaceDialog"));
    setWindowTitle(QStringLiteral("网址批量替换"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("所有网址中的字符串："), this));
    findBox_ = new QLineEdit(this);
    findBox_->setObjectName(QStringLiteral("findBox"));
    layout->addWidget(findBox_);
    layout->addWidget(new QLabel(QStringLiteral("将被全部替换为字符串："), this));
    replaceBox_ = new QLineEdit(this);
    replaceBox_->setObjectName(QStringLiteral("replaceBox"));
    layout->addWidget(replaceBox_);
    auto* buttons = new QHBoxLayout;
    auto* replaceButton = new QPushButton(QStringLiteral("替换"), this);
    auto* cancelButton = new QPushButton(QStringLiteral("取消"), this);
    buttons->addStretch();
    buttons->addWidget(replaceButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    setMinimumWidth(420);
    connect(replaceButton, &QPushButton::clicked, this, [this] { replaceAll(); });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Example: changed 3 and refused 0 give only the first sentence with 3. Refused 2 adds a second
// line saying 2 items were left unchanged.
QString AddressReplaceSummary(int changed, int refused) {
    QString text = QStringLiteral("全部网址替换完成！共更改%1项的网址。").arg(changed);
    if (refused > 0) {
        text += QStringLiteral("\n%1项替换后与其他项的网址相同，没有更改。").arg(refused);
    }
    return text;
}

bool AddressReplaceDialog::replaceAll() {
    // Only this check trims the find text. Both texts go on to ReplaceInAddresses as typed, so
    // spaces around the find text are searched for. An empty replace text is allowed.
    if (TrimSpaces(findBox_->text()).isEmpty()) {
        ShowMessage(QStringLiteral("请输入字符串！"), MsgIcon::Error);
        return false;
    }
    int refused = 0;
    const int changed = ReplaceInAddresses(list_, findBox_->text(), replaceBox_->text(), &refused);
    // Accepting before the message hides the dialog first, so the summary is shown with the dialog
    // already gone.
    accept();
    ShowMessage(AddressReplaceSummary(changed, refused), MsgIcon::Information);
    return true;
}

} // namespace quillax
