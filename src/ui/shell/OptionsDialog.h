#pragma once
// The options dialog: download method, proxy server, save-folder prompting and size limit.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace quillax {

class SettingsStore;
struct AppValues;

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    OptionsDialog(SettingsStore& settings, AppValues& values, QWidget* parent = nullptr);

    /// Shows a fresh dialog modally.
    static void showModal(QWidget* parent, SettingsStore& settings, AppValues& values);

    /// 确定: writes every field, pushes the method into the open download window, closes.
    void confirmChoice();

private:
    SettingsStore& settings_;
    AppValues& values_;
    QRadioButton* singleStreamButton_ = nullptr;
    QRadioButton* threadedButton_ = nullptr;
    QCheckBox* useProxyCheck_ = nullptr;
    QLineEdit* proxyAddressEdit_ = nullptr;
    QLineEdit* proxyPortEdit_ = nullptr;
    QCheckBox* promptSaveFolderCheck_ = nullptr;
    QLineEdit* maxFileSizeEdit_ = nullptr;
};

} // namespace quillax
