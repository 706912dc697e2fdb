/*
 * Shows the download options from AppValues in a modal dialog. On 确定 it writes each field back
 * both to AppValues and to the settings store, then signals the change through OptionsNotifier.
 * The widgets are filled once in the constructor from values_, and nothing is read back until
 * confirmChoice. 关闭 rejects without writing anything.
 */
#include "ui/shell/OptionsDialog.h"

#include "core/settings/AppConfig.h"
#include "core/settings/AppValues.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/TextUtil.h"
#include "platform/MessageBoxes.h"
#include "ui/shell/WindowLinks.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quillax {

// Both references must outlive the dialog, which keeps them and writes through them in
// confirmChoice.
OptionsDialog::OptionsDialog(SettingsStore& settings, AppValues& values, QWidget* parent)
    : QDialog(parent), settings_(settings), values_(values) {
    setObjectName(QStringLiteral("optionsDialog"));
    setWindowTitle(QString::fromUtf8(config::kProductTitle) + QStringLiteral("-设置"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("下载方式："), this));
    singleStreamButton_ =
        new QRadioButton(QStringLiteral("下载方式一 (支持HTTP，单线程，代理服务器下载)"), this);
    singleStreamButton_->setObjectName(QStringLiteral("singleStreamButton"));
    threadedButton_ = new QRadioButton(QStringLiteral("下载方式二 (支持HTTP，多线程下载)"), this);
    threadedButton_->setObjectName(QStringLiteral("threadedButton"));
    layout->addWidget(singleStreamButton_);
    layout->addWidget(threadedButton_);

    useProxyCheck_ = new QCheckBox(QStringLiteral("下载使用代理服务器"), this);
    useProxyCheck_->setObjectName(QStringLiteral("useProxyCheck"));
    layout->addWidget(useProxyCheck_);
    auto* proxy = new QHBoxLayout;
    proxyAddressEdit_ = new QLineEdit(this);
    proxyAddressEdit_->setObjectName(QStringLiteral("proxyAddressEdit"));
    proxyPortEdit_ = new QLineEdit(this);
    proxyPortEdit_->setObjectName(QStringLiteral("proxyPortEdit"));
    proxyPortEdit_->setMaximumWidth(80);
    proxy->addWidget(new QLabel(QStringLiteral("地址："), this));
    proxy->addWidget(proxyAddressEdit_, 1);
    proxy->addWidget(new QLabel(QStringLiteral("端口："), this));
    proxy->addWidget(proxyPortEdit_);
    layout->addLayout(proxy);

    promptSaveFolderCheck_ =
        new QCheckBox(QStringLiteral("提取网页信息时，提示下载保存路径"), this);
    promptSaveFolderCheck_->setObjectName(QStringLiteral("promptSaveFolderCheck"));
    layout->addWidget(promptSaveFolderCheck_);
    auto* size = new QHBoxLayout;
    maxFileSizeEdit_ = new QLineEdit(this);
    maxFileSizeEdit_->setObjectName(QStringLiteral("maxFileSizeEdit"));
    maxFileSizeEdit_->setMaximumWidth(80);
    size->addWidget(new QLabel(QStringLiteral("下载文件大小不超过："), this));
    size->addWidget(maxFileSizeEdit_);
    size->addWidget(new QLabel(QStringLiteral("MB"), this));
    size->addStretch();
    layout->addLayout(size);

    auto* buttons = new QHBoxLayout;
    auto* okButton = new QPushButton(QStringLiteral("确定"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    auto* closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, [this] { confirmChoice(); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    useProxyCheck_->setChecked(values_.ProxyEnabled == 1);
    proxyAddressEdit_->setText(values_.ProxyAddress);
    proxyPortEdit_->setText(values_.ProxyPort);
    // A DownloadMethod other than 1 or 2 leaves both buttons unchecked, and confirmChoice then
    // writes the stored value unchanged.
    singleStreamButton_->setChecked(values_.DownloadMethod == 1);
    threadedButton_->setChecked(values_.DownloadMethod == 2);
    promptSaveFolderCheck_->setChecked(values_.PromptSavePath == 1);
    // The 'g' format with 15 significant digits shows whole sizes without a decimal point, so 100
    // shows as 100 and 2.5 as 2.5.
    maxFileSizeEdit_->setText(QString::number(values_.MaxFileSizeMB, 'g', 15));
}

// The dialog lives on the stack for the length of exec.
void OptionsDialog::showModal(QWidget* parent, SettingsStore& settings, AppValues& values) {
    OptionsDialog dialog(settings, values, parent);
    dialog.exec();
}

void OptionsDialog::confirmChoice() {
    using namespace settings_keys;
    // The checked method is stored in values_ and pushed at once through the notifier, ahead of
    // the rest of the fields.
    if (singleStreamButton_->isChecked()) {
        values_.DownloadMethod = 1;
        Q_EMIT OptionsNotifier::instance().downloadMethodChanged(1);
    } else if (threadedButton_->isChecked()) {
        values_.DownloadMethod = 2;
        Q_EMIT OptionsNotifier::instance().downloadMethodChanged(2);
    }
    settings_.writeNumber(kSettings, kDownloadMethod, values_.DownloadMethod);
    // The proxy fields are trimmed and written before they are checked.
    values_.ProxyEnabled = useProxyCheck_->isChecked() ? 1 : 0;
    settings_.writeNumber(kSettings, kProxyEnabled, values_.ProxyEnabled);
    values_.ProxyAddress = TrimSpaces(proxyAddressEdit_->text());
    settings_.write(kSettings, kProxyAddress, values_.ProxyAddress);
    values_.ProxyPort = TrimSpaces(proxyPortEdit_->text());
    settings_.write(kSettings, kProxyPort, values_.ProxyPort);
    double port = 0;
    // The check only warns. With the proxy on, an empty address or a port that does not parse as a
    // number shows a message, but the values stay written and the dialog still closes.
    if (values_.ProxyEnabled == 1 &&
        (values_.ProxyAddress.isEmpty() || !ParseStoredNumber(values_.ProxyPort, port))) {
        ShowMessage(QStringLiteral("代理服务器网址或者端口格式不对！"), MsgIcon::Error);
    }
    values_.PromptSavePath = promptSaveFolderCheck_->isChecked() ? 1 : 0;
    settings_.writeNumber(kSettings, kPromptSavePath, values_.PromptSavePath);
    // A size that is not a number keeps the previous one.
    double size = 0;
    // A negative size such as -1 is treated like one that is not a number. The limit is always
    // written, so a rejected entry writes the previous value again.
    if (ParseStoredNumber(maxFileSizeEdit_->text(), size) && size >= 0) {
        values_.MaxFileSizeMB = size;
    }
    settings_.writeNumber(kSettings, kMaxFileSize, values_.MaxFileSizeMB);
    // The open download window's next downloads use the new proxy and size limit.
    Q_EMIT OptionsNotifier::instance().optionsChanged();
    // accept closes with a positive result after all writes are done; showModal does not look at
    // that result.
    accept();
}

} // namespace quillax
