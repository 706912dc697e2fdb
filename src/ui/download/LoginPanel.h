#pragma once
// The download window's login panel: a second view on the program's browser profile, so a
// login made here is carried by every download; it fills in and submits the institution's
// login form, presses its IP-login button, and keeps the login alive.

#include "core/login/LoginSite.h"

#include <QFrame>
#include <QStringList>
#include <QTimer>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QUrl;
class QLineEdit;
class QVBoxLayout;
class QPushButton;
class QRadioButton;

namespace quillax {

enum class SecretStatus;
enum class LoginOutcome;
class LoginRun;
class PageWait;
class SettingsStore;
class WebBrowser;

/// The panel's waits; tests shorten them.
struct LoginTimeouts {
    int pageWaitMs = 10'000;  ///< longest wait for the login page or the page after a submit
    int pauseMs = 5'000;      ///< pause at the end of a login run
    int keepAliveMs = 60'000; ///< the login page is loaded this often while keep-alive is on
    int formWaitMs = 3'000;   ///< how long a loaded login page may take to show its form fields
};

/// Where the panel remembers its login between runs: address and account in the settings store,
/// the password only in the desktop's keyring.
namespace login_keys {
inline const QString kSection = QStringLiteral("登录");
inline const QString kAddress = QStringLiteral("网址");
inline const QString kAccount = QStringLiteral("账号");
inline const QString kRememberPassword = QStringLiteral("记住密码");
/// The one keyring entry that held the password before each login site had its own; read
/// once for the remembered address and moved to that site's entry.
inline const QString kOldPasswordSecret = QStringLiteral("login-password");
/// Keyring entries whose removal has not been confirmed, asked again at the next start.
inline const QString kSecretsToRemove = QStringLiteral("待删除的密码");
/// The login page offered when none is remembered.
inline constexpr char kLoginPageVariable[] = "QUILLAX_LOGIN_PAGE";
} // namespace login_keys

/// The keyring entry that holds the password for the login site of `loginAddress`; empty when
/// the address names no site.
QString PasswordSecretKey(const QString& loginAddress);

class LoginPanel : public QFrame {
    Q_OBJECT
public:
    /// With `settings` (not owned, outliving the panel) the address and the account are
    /// restored now and remembered as they change; without, nothing is remembered.
    explicit LoginPanel(QWidget* parent = nullptr, const LoginTimeouts& timeouts = {},
                        SettingsStore* settings = nullptr);
    ~LoginPanel() override;

    /// "浏览": opens the login page; the button stays disabled until it has loaded, at most
    /// `pageWaitMs`.
    void browse();
    /// Starts a login with the account or by the network's address; messages only when the user
    /// asked. Returns at once: `automaticLoginEnded` (for a login without messages) or the
    /// message says how it went.
    void logInAutomatically(bool showMessages);
    /// "网页登录": shows the panel; without keep-alive or automatic login it opens `address`
    /// (the selected item's address) when there is one.
    void showLogin(const QString& address);
    /// "关闭(隐藏)".
    void closePanel();

    bool automaticLogin() const;
    /// The 自动登录 box.
    QCheckBox* autoLoginCheck() const { return autoLoginCheck_; }
    /// The window is closing: ends the keep-alive refreshes, and a login run or page wait still
    /// going, without a word.
    void stopKeepAlive();
    /// True while a login runs, the page opened by 浏览 loads, or a login's message is up.
    bool busy() const;
    /// The panel's browser, made on first use.
    WebBrowser* browser() { return ensureBrowser(); }
    /// Whether the browser view has been made yet.
    bool hasBrowser() const { return browser_ != nullptr; }

Q_SIGNALS:
    /// The login page's title, for the window's status bar.
    void titleChanged(const QString& title);
    /// An automatic login (one without messages) has ended; `message` says how, in the words
    /// the panel would show.
    void automaticLoginEnded(bool ok, const QString& message);
    /// An automatic login has sent its form and the answer, which asks for no password, has
    /// loaded; it still ends with the pause that lets the page settle, and
    /// `automaticLoginEnded` then says how it went.
    void automaticLoginSent();
    /// An automatic login could not run for want of address, account or password, and
    /// automatic login has been switched off.
    void automaticLoginNotRun();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class BrowserLoginPage;
    QGridLayout* buildControls();
    void connectControls();
    WebBrowser* ensureBrowser();
    /// The browse and test buttons follow the run and the page wait.
    void updateButtons();
    /// Whether address, account and password are there; otherwise says so (or, for an
    /// automatic login, switches it off) and returns false.
    bool readyToLogIn(bool showMessages);
    void onRunSent();
    void onRunEnded(LoginOutcome outcome);
    void restoreLogin();
    /// Stores what changed since the last time: address and account, and the password when
    /// it is to be remembered.
    void rememberLogin();
    void rememberPassword();
    void onRememberPasswordClicked(bool checked);
    void keyringUnavailable();
    /// The password box follows the site the address box names, filled from the keyring when
    /// passwords are remembered. `addressLeft`: the user has just left the address box, and a
    /// password shown for another site goes; otherwise (an address set without the user leaving
    /// the box) the password shown is taken for the site now named.
    void followAddress(bool addressLeft);
    /// A password typed belongs to the site the address box names.
    void onPasswordEdited();
    void switchPasswordSite(const QString& site);
    /// Reads the kept password of the site the password box belongs to; with `oldEntry`, the
    /// entry every address shared before stands in when the site has none of its own.
    void readPassword(bool oldEntry);
    void passwordRead(SecretStatus status, const QString& secret);
    void moveOldPassword(const QString& site, const QString& secret);
    /// Removes a keyring entry; until the keyring confirms it, the settings note it as owed.
    void forgetSecret(const QString& key, bool sayIfUnavailable);
    /// Asks again for the removals still owed.
    void retryRemovals();
    QStringList secretsToRemove() const;
    void noteSecretToRemove(const QString& key, bool owed);
    /// Whether the page shown is the answer to a request sent by POST.
    bool shownByPost() const;
    void onAutoLoginToggled(bool checked);
    void keepAlive();

    LoginTimeouts timeouts_;
    SettingsStore* settings_ = nullptr;
    bool restoring_ = false;
    bool loginEdited_ = false;   ///< address or account changed since they were stored
    bool secretKnown_ = false;   ///< whether storedSecret_ is what the keyring holds
    bool readPending_ = false;   ///< the kept password is being read
    quint64 readGeneration_ = 0; ///< tells the latest read's answer from earlier ones
    int removalsAsked_ = 0;      ///< owed removals asked again and not yet answered
    QString passwordSite_;       ///< the login site the password box belongs to
    QString storedSecret_;
    bool automaticWaiting_ = false; ///< an automatic login asked for while the user's ran
    bool runShowsMessages_ = false; ///< the run going is the user's, who is told how it went
    bool answering_ = false;        ///< the message on a run's outcome is up
    class MainFrameRequests;
    MainFrameRequests* requests_ = nullptr; ///< watches the browser's top-level requests
    WebBrowser* browser_ = nullptr;         ///< made by ensureBrowser(), with the three below
    BrowserLoginPage* loginPage_ = nullptr;
    LoginRun* run_ = nullptr;
    PageWait* browseWait_ = nullptr; ///< the page 浏览 opened
    QVBoxLayout* layout_ = nullptr;
    QLineEdit* addressEdit_ = nullptr;
    QRadioButton* accountLoginOption_ = nullptr;
    QLineEdit* accountEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QCheckBox* rememberPasswordCheck_ = nullptr;
    QLabel* keyringNoteLabel_ = nullptr;
    QRadioButton* ipLoginOption_ = nullptr;
    QCheckBox* autoLoginCheck_ = nullptr;
    QComboBox* autoLoginConditionCombo_ = nullptr;
    QCheckBox* keepAliveCheck_ = nullptr;
    QTimer keepAliveTimer_;
    QPushButton* browseButton_ = nullptr;
    QPushButton* testLoginButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
};

} // namespace quillax
