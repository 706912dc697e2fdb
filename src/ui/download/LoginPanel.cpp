#include "ui/download/LoginPanel.h"

#include "core/download/DownloadOptions.h"
#include "core/login/LoginForm.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/TextUtil.h"
#include "platform/EventLoop.h"
#include "platform/MessageBoxes.h"
#include "platform/SecretStore.h"
#include "platform/WebBrowser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <utility>

namespace quillax {

namespace {

/// The inputs as the form filler's rules read them.
LoginPageSnapshot ReadInputs(const DomDocument& doc, const QList<DomHandle>& inputs) {
    LoginPageSnapshot page;
    page.valid = true;
    for (DomHandle input : inputs) {
        page.elements.append(
            {QStringLiteral("INPUT"), doc.inputName(input), doc.inputType(input), {}, {}, -1});
    }
    return page;
}

const QString kLoggingIn = QStringLiteral("正在登录...");
const QString kKeyringUnavailable = QStringLiteral("系统密钥环不可用，密码不会被记住");

QString SiteSecretKey(const QString& site) {
    return QStringLiteral("login-password:") + site;
}

} // namespace

QString PasswordSecretKey(const QString& loginAddress) {
    const QString site = LoginSite(loginAddress);
    return site.isEmpty() ? QString() : SiteSecretKey(site);
}

/// Notes the method and address of the browser's last top-level request: the keep-alive must
/// not load the answer to a POST again.
class LoginPanel::MainFrameRequests : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame) {
            return;
        }
        const QMutexLocker lock(&mutex_);
        url_ = info.requestUrl().adjusted(QUrl::RemoveFragment);
        post_ = info.requestMethod().toUpper() == "POST";
    }
    /// Whether `shown` is what the last top-level request, a POST, brought. A page reached from
    /// it by a redirect, a link or the page's own script came by another request, or none.
    bool answeredPost(const QUrl& shown) const {
        const QMutexLocker lock(&mutex_);
        return post_ && url_ == shown.adjusted(QUrl::RemoveFragment);
    }

private:
    mutable QMutex mutex_;
    QUrl url_;
    bool post_ = false;
};

/// Marks the panel busy while one of its waits runs, so the window is not deleted under it.
class LoginPanel::Busy {
public:
    explicit Busy(LoginPanel* panel) : panel_(panel) { ++panel_->busy_; }
    ~Busy() {
        if (panel_) {
            --panel_->busy_;
        }
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    QPointer<LoginPanel> panel_;
};

/// Disables buttons while a wait runs, the running one saying what goes on, and puts each back
/// as it was on every way out. Nested waits restore in turn.
class LoginPanel::ButtonsBusy {
public:
    ButtonsBusy(std::initializer_list<QPushButton*> buttons, QPushButton* running = nullptr,
                const QString& runningText = {}) {
        for (QPushButton* button : buttons) {
            saved_.append({button, button->isEnabled(), button->text()});
            button->setEnabled(false);
        }
        if (running != nullptr && !runningText.isEmpty()) {
            running->setText(runningText);
        }
    }
    ~ButtonsBusy() {
        for (const Saved& s : saved_) {
            if (s.button) {
                s.button->setText(s.text);
                s.button->setEnabled(s.enabled);
            }
        }
    }
    ButtonsBusy(const ButtonsBusy&) = delete;
    ButtonsBusy& operator=(const ButtonsBusy&) = delete;

private:
    struct Saved {
        QPointer<QPushButton> button;
        bool enabled;
        QString text;
    };
    QList<Saved> saved_;
};

LoginPanel::LoginPanel(QWidget* parent, const LoginTimeouts& timeouts, SettingsStore* settings)
    : QFrame(parent), timeouts_(timeouts), settings_(settings) {
    setObjectName(QStringLiteral("loginPanel"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("网址："), this), 0, 0);
    addressEdit_ = new QLineEdit(this);
    addressEdit_->setObjectName(QStringLiteral("addressEdit"));
    grid->addWidget(addressEdit_, 0, 1, 1, 5);
    browseButton_ = new QPushButton(QStringLiteral("浏览"), this);
    browseButton_->setObjectName(QStringLiteral("browseButton"));
    grid->addWidget(browseButton_, 0, 6);

    accountLoginOption_ = new QRadioButton(QStringLiteral("帐号登录："), this);
    accountLoginOption_->setObjectName(QStringLiteral("accountLoginOption"));
    accountLoginOption_->setChecked(true);
    accountEdit_ = new QLineEdit(this);
    accountEdit_->setObjectName(QStringLiteral("accountEdit"));
    passwordEdit_ = new QLineEdit(this);
    passwordEdit_->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit_->setEchoMode(QLineEdit::Password); // never shown as typed
    rememberPasswordCheck_ = new QCheckBox(QStringLiteral("记住密码"), this);
    rememberPasswordCheck_->setObjectName(QStringLiteral("rememberPasswordCheck"));
    ipLoginOption_ = new QRadioButton(QStringLiteral("IP登录"), this);
    ipLoginOption_->setObjectName(QStringLiteral("ipLoginOption"));
    grid->addWidget(accountLoginOption_, 1, 0);
    grid->addWidget(accountEdit_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("密码："), this), 1, 2);
    grid->addWidget(passwordEdit_, 1, 3);
    grid->addWidget(rememberPasswordCheck_, 1, 4);
    grid->addWidget(ipLoginOption_, 1, 5);
    testLoginButton_ = new QPushButton(QStringLiteral("测试登录"), this);
    testLoginButton_->setObjectName(QStringLiteral("testLoginButton"));
    grid->addWidget(testLoginButton_, 1, 6);

    autoLoginCheck_ = new QCheckBox(QStringLiteral("自动登录"), this);
    autoLoginCheck_->setObjectName(QStringLiteral("autoLoginCheck"));
    autoLoginConditionCombo_ = new QComboBox(this);
    autoLoginConditionCombo_->setObjectName(QStringLiteral("autoLoginConditionCombo"));
    autoLoginConditionCombo_->addItem(QStringLiteral("下载到网页文件(htm/html/asp)文件"));
    autoLoginConditionCombo_->setCurrentIndex(0);
    keepAliveCheck_ = new QCheckBox(QStringLiteral("自动刷新(每分钟)"), this);
    keepAliveCheck_->setObjectName(QStringLiteral("keepAliveCheck"));
    closeButton_ = new QPushButton(QStringLiteral("关闭(隐藏)"), this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    auto* row = new QHBoxLayout;
    row->addWidget(autoLoginCheck_);
    row->addWidget(new QLabel(QStringLiteral("自动登录条件："), this));
    row->addWidget(autoLoginConditionCombo_);
    row->addWidget(keepAliveCheck_);
    row->addStretch();
    row->addWidget(closeButton_);
    grid->addLayout(row, 2, 0, 1, 7);
    // A note about the keyring, shown only when there is something to say.
    keyringNoteLabel_ = new QLabel(this);
    keyringNoteLabel_->setObjectName(QStringLiteral("keyringNoteLabel"));
    keyringNoteLabel_->setTextFormat(Qt::PlainText);
    keyringNoteLabel_->hide();
    grid->addWidget(keyringNoteLabel_, 3, 0, 1, 7);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // The buttons keep their width while they say "正在登录...".
    for (QPushButton* button : {browseButton_, testLoginButton_}) {
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(kLoggingIn) +
                                button->fontMetrics().averageCharWidth() * 4);
    }
    layout->addLayout(grid);

    // The browser view comes when the panel is first shown or a login needs it: until then the
    // download window is a plain widget window, which costs nothing to compose.
    layout_ = layout;

    keepAliveTimer_.setInterval(timeouts_.keepAliveMs);
    connect(&keepAliveTimer_, &QTimer::timeout, this, [this] { keepAlive(); });
    connect(keepAliveCheck_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            keepAliveTimer_.start();
        } else {
            keepAliveTimer_.stop();
        }
    });
    connect(autoLoginCheck_, &QCheckBox::clicked, this,
            [this](bool checked) { onAutoLoginToggled(checked); });
    connect(browseButton_, &QPushButton::clicked, this, [this] { browse(); });
    connect(testLoginButton_, &QPushButton::clicked, this, [this] { logInAutomatically(true); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { closePanel(); });

    restoreLogin();
    const auto edited = [this] {
        if (!restoring_) {
            loginEdited_ = true;
        }
    };
    connect(addressEdit_, &QLineEdit::textChanged, this, edited);
    connect(accountEdit_, &QLineEdit::textChanged, this, edited);
    connect(passwordEdit_, &QLineEdit::textChanged, this, [this] { onPasswordEdited(); });
    connect(addressEdit_, &QLineEdit::editingFinished, this, [this] {
        followAddress(true);
        rememberLogin();
    });
    for (QLineEdit* box : {accountEdit_, passwordEdit_}) {
        connect(box, &QLineEdit::editingFinished, this, [this] { rememberLogin(); });
    }
    connect(rememberPasswordCheck_, &QCheckBox::clicked, this,
            [this](bool checked) { onRememberPasswordClicked(checked); });
    hide();
}

LoginPanel::~LoginPanel() = default;

void LoginPanel::restoreLogin() {
    using namespace login_keys;
    restoring_ = true;
    QString remembered;
    if (settings_ != nullptr) {
        remembered = TrimSpaces(settings_->read(kSection, kAddress, QString()));
        accountEdit_->setText(settings_->read(kSection, kAccount, QString()));
    }
    const QString address =
        remembered.isEmpty() ? qEnvironmentVariable(kLoginPageVariable).trimmed() : remembered;
    addressEdit_->setText(address);
    restoring_ = false;
    passwordSite_ = LoginSite(address);
    retryRemovals();
    if (settings_ == nullptr ||
        settings_->read(kSection, kRememberPassword, QStringLiteral("0")) != QLatin1String("1")) {
        return; // the keyring is not asked for a password nobody chose to keep
    }
    rememberPasswordCheck_->setChecked(true);
    // The entry every address shared before belonged to the remembered one.
    readPassword(!remembered.isEmpty());
}

void LoginPanel::readPassword(bool oldEntry) {
    const QString site = passwordSite_;
    if (site.isEmpty()) {
        return;
    }
    readPending_ = true;
    const quint64 generation = ++readGeneration_;
    QPointer<LoginPanel> self(this);
    // An answer for a site left since, or after the user has chosen, is dropped.
    const auto current = [self, generation] {
        return self && self->readPending_ && self->readGeneration_ == generation;
    };
    Secrets().read(SiteSecretKey(site), [self, current, site, oldEntry](SecretStatus status,
                                                                        const QString& secret) {
        if (!current()) {
            return;
        }
        if (status != SecretStatus::NotFound || !oldEntry) {
            self->passwordRead(status, secret);
            return;
        }
        Secrets().read(login_keys::kOldPasswordSecret,
                       [self, current, site](SecretStatus oldStatus, const QString& oldSecret) {
                           if (!current()) {
                               return;
                           }
                           if (oldStatus == SecretStatus::Ok) {
                               self->moveOldPassword(site, oldSecret);
                           }
                           self->passwordRead(oldStatus, oldSecret);
                       });
    });
}

void LoginPanel::passwordRead(SecretStatus status, const QString& secret) {
    readPending_ = false;
    if (status == SecretStatus::Unavailable) {
        keyringUnavailable();
        return;
    }
    secretKnown_ = true;
    storedSecret_ = secret;
    // A password typed meanwhile, or a box unticked meanwhile, wins.
    if (rememberPasswordCheck_->isChecked() && passwordEdit_->text().isEmpty()) {
        passwordEdit_->setText(secret);
    }
}

void LoginPanel::moveOldPassword(const QString& site, const QString& secret) {
    QPointer<LoginPanel> self(this);
    Secrets().write(SiteSecretKey(site), secret, [self](SecretStatus status, const QString&) {
        if (!self) {
            return;
        }
        // The old entry goes only once the site's own holds the password.
        if (status == SecretStatus::Ok) {
            self->forgetSecret(login_keys::kOldPasswordSecret, false);
        } else {
            self->keyringUnavailable();
        }
    });
}

void LoginPanel::followAddress(bool addressLeft) {
    const QString site = LoginSite(addressEdit_->text());
    if (site == passwordSite_) {
        return;
    }
    // A password typed before the address named any site is taken for it; another site's is
    // not offered to this one.
    const bool fromOtherSite = addressLeft && !passwordSite_.isEmpty();
    switchPasswordSite(site);
    if (fromOtherSite) {
        passwordEdit_->clear();
    }
    if (rememberPasswordCheck_->isChecked() && rememberPasswordCheck_->isEnabled() &&
        passwordEdit_->text().isEmpty()) {
        readPassword(false);
    }
}

void LoginPanel::onPasswordEdited() {
    const QString site = LoginSite(addressEdit_->text());
    if (site != passwordSite_) {
        switchPasswordSite(site);
    }
}

void LoginPanel::switchPasswordSite(const QString& site) {
    passwordSite_ = site;
    secretKnown_ = false;
    storedSecret_.clear();
    readPending_ = false; // an answer for the site left behind is dropped
}

void LoginPanel::rememberLogin() {
    using namespace login_keys;
    followAddress(false);
    if (settings_ != nullptr && loginEdited_) {
        loginEdited_ = false;
        settings_->write(kSection, kAddress, TrimSpaces(addressEdit_->text()));
        settings_->write(kSection, kAccount, TrimSpaces(accountEdit_->text()));
    }
    rememberPassword();
}

void LoginPanel::rememberPassword() {
    // Until the kept password has come, an empty box means "not read yet", not "forget it";
    // a password for no site has nothing to be kept under yet.
    if (!rememberPasswordCheck_->isChecked() || !rememberPasswordCheck_->isEnabled() ||
        readPending_ || passwordSite_.isEmpty()) {
        return;
    }
    const QString password = passwordEdit_->text();
    if (secretKnown_ && password == storedSecret_) {
        return;
    }
    // Taken as stored at once, so that the same password is not sent again while the keyring
    // works; a keyring that fails is not used again anyway.
    secretKnown_ = true;
    storedSecret_ = password;
    const QString key = SiteSecretKey(passwordSite_);
    if (password.isEmpty()) {
        forgetSecret(key, true);
        return;
    }
    QPointer<LoginPanel> self(this);
    Secrets().write(key, password, [self, key](SecretStatus status, const QString&) {
        if (!self) {
            return;
        }
        if (status == SecretStatus::Unavailable) {
            self->keyringUnavailable();
            return;
        }
        // Kept again: a removal still owed would take the new password.
        self->noteSecretToRemove(key, false);
    });
}

void LoginPanel::onRememberPasswordClicked(bool checked) {
    if (settings_ != nullptr) {
        settings_->write(login_keys::kSection, login_keys::kRememberPassword,
                         checked ? QStringLiteral("1") : QStringLiteral("0"));
    }
    followAddress(false);
    if (checked && passwordEdit_->text().isEmpty()) {
        // Nothing typed: the site's kept password, if there is one, is offered.
        if (!readPending_) {
            readPassword(false);
        }
        return;
    }
    readPending_ = false; // the user's choice overrides what the keyring will answer
    if (checked) {
        secretKnown_ = false; // whatever the keyring holds, the password shown replaces it
        rememberPassword();
        return;
    }
    secretKnown_ = true;
    storedSecret_.clear();
    if (!passwordSite_.isEmpty()) {
        forgetSecret(SiteSecretKey(passwordSite_), true);
    }
}

void LoginPanel::forgetSecret(const QString& key, bool sayIfUnavailable) {
    // Noted before asking: a keyring that does not answer in time, or a program that ends
    // first, leaves the removal to the next start.
    noteSecretToRemove(key, true);
    QPointer<LoginPanel> self(this);
    Secrets().remove(key, [self, key, sayIfUnavailable](SecretStatus status, const QString&) {
        if (!self) {
            return;
        }
        if (status == SecretStatus::Ok) {
            self->noteSecretToRemove(key, false);
        } else if (sayIfUnavailable) {
            self->keyringUnavailable();
        }
    });
}

void LoginPanel::retryRemovals() {
    if (removalsAsked_ > 0) {
        return;
    }
    QPointer<LoginPanel> self(this);
    for (const QString& key : secretsToRemove()) {
        ++removalsAsked_;
        // Quietly: the user is told about the keyring when a password is to be kept or read.
        Secrets().remove(key, [self, key](SecretStatus status, const QString&) {
            if (!self) {
                return;
            }
            --self->removalsAsked_;
            if (status == SecretStatus::Ok) {
                self->noteSecretToRemove(key, false);
            }
        });
    }
}

QStringList LoginPanel::secretsToRemove() const {
    if (settings_ == nullptr) {
        return {};
    }
    // Entry names hold no spaces.
    return settings_->read(login_keys::kSection, login_keys::kSecretsToRemove, QString())
        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void LoginPanel::noteSecretToRemove(const QString& key, bool owed) {
    if (settings_ == nullptr) {
        return;
    }
    QStringList keys = secretsToRemove();
    if (keys.contains(key) == owed) {
        return;
    }
    if (owed) {
        keys.append(key);
    } else {
        keys.removeAll(key);
    }
    settings_->write(login_keys::kSection, login_keys::kSecretsToRemove,
                     keys.join(QLatin1Char(' ')));
}

void LoginPanel::keyringUnavailable() {
    // Said once, in the panel; the login works on without a remembered password. The stored
    // choice stays, so a later session with a keyring restores the password again.
    rememberPasswordCheck_->setChecked(false);
    rememberPasswordCheck_->setEnabled(false);
    rememberPasswordCheck_->setToolTip(kKeyringUnavailable);
    keyringNoteLabel_->setText(kKeyringUnavailable);
    keyringNoteLabel_->show();
}

WebBrowser* LoginPanel::ensureBrowser() {
    if (browser_ != nullptr) {
        return browser_;
    }
    browser_ = new WebBrowser(this);
    browser_->setObjectName(QStringLiteral("browser"));
    layout_->addWidget(browser_, 1);
    browser_->setSilent(true);
    requests_ = new MainFrameRequests(this);
    browser_->browserPage()->setUrlRequestInterceptor(requests_);
    // Only the top-level document's completion ends a wait; the browser keeps pop-ups in itself
    // and refuses to be closed by a page.
    connect(browser_, &WebBrowser::documentCompleted, this, [this](const QString&, bool ok) {
        lastLoadOk_ = ok;
        pageLoading_ = false;
    });
    connect(browser_, &WebBrowser::pageTitleChanged, this, [this](const QString& title) {
        if (TrimSpaces(title).toLower() != QLatin1String("about:blank")) {
            Q_EMIT titleChanged(title);
        }
    });
    browser_->navigate(QStringLiteral("about:blank"));
    return browser_;
}

void LoginPanel::showEvent(QShowEvent* event) {
    retryRemovals();
    ensureBrowser();
    QFrame::showEvent(event);
}

void LoginPanel::hideEvent(QHideEvent* event) {
    // Closing the panel or the window keeps what was typed.
    rememberLogin();
    QFrame::hideEvent(event);
}

bool LoginPanel::automaticLogin() const {
    return autoLoginCheck_->isChecked();
}

bool LoginPanel::waitForPage(qint64 startMs) {
    do {
        YieldOnce();
    } while ((ensureBrowser()->Busy() || pageLoading_) &&
             MonotonicMs() - startMs <= timeouts_.pageWaitMs);
    return !ensureBrowser()->Busy() && !pageLoading_;
}

bool LoginPanel::openPage(const QString& address) {
    if (address.isEmpty()) {
        return false;
    }
    Busy busy(this);
    ButtonsBusy buttons({browseButton_});
    const qint64 start = MonotonicMs();
    pageLoading_ = true;
    lastLoadOk_ = true;
    ensureBrowser()->navigate(address);
    return waitForPage(start);
}

bool LoginPanel::browse() {
    rememberLogin();
    return openPage(TrimSpaces(addressEdit_->text()));
}

bool LoginPanel::shownByPost() const {
    return browser_ != nullptr && requests_ != nullptr && requests_->answeredPost(browser_->url());
}

void LoginPanel::keepAlive() {
    if (busy_ > 0 || ensureBrowser()->Busy()) {
        return; // a login run, a page wait or the user is loading a page already
    }
    // The page the user browses stays where it is; only the answer to the login form is
    // replaced by the login page, as reloading it would post the credentials again.
    const QUrl target =
        KeepAliveTarget(ensureBrowser()->url(), shownByPost(), addressEdit_->text());
    if (!target.isEmpty()) {
        ensureBrowser()->navigate(target.toString(QUrl::FullyEncoded));
    }
}

void LoginPanel::onAutoLoginToggled(bool checked) {
    if (!checked) {
        return;
    }
    if (TrimSpaces(addressEdit_->text()).isEmpty()) {
        ShowMessage(QStringLiteral("必须先设置登录网址！"), MsgIcon::Error);
        autoLoginCheck_->setChecked(false);
    } else if (accountLoginOption_->isChecked() && (TrimSpaces(accountEdit_->text()).isEmpty() ||
                                                    TrimSpaces(passwordEdit_->text()).isEmpty())) {
        ShowMessage(QStringLiteral("帐号登录,必须先设置登录帐号和登录密码！"), MsgIcon::Error);
        autoLoginCheck_->setChecked(false);
    }
}

void LoginPanel::logInAutomatically(bool showMessages) {
    if (TrimSpaces(addressEdit_->text()).isEmpty()) {
        if (showMessages) {
            ShowMessage(QStringLiteral("必须先设置登录网址！"), MsgIcon::Error);
        }
        // An automatic login that cannot run turns itself off without a word.
        autoLoginCheck_->setChecked(false);
        if (!showMessages) {
            Q_EMIT automaticLoginNotRun();
        }
        return;
    }
    // Trimming only decides whether a field is empty: the password is filled in as typed.
    if (accountLoginOption_->isChecked() && (TrimSpaces(accountEdit_->text()).isEmpty() ||
                                             TrimSpaces(passwordEdit_->text()).isEmpty())) {
        if (showMessages) {
            ShowMessage(QStringLiteral("帐号登录,必须先设置登录帐号和登录密码！"), MsgIcon::Error);
        }
        autoLoginCheck_->setChecked(false);
        if (!showMessages) {
            Q_EMIT automaticLoginNotRun();
        }
        return;
    }
    if (!testLoginButton_->isEnabled()) {
        // A login is running already (the user's own): the list takes its outcome.
        if (!showMessages) {
            automaticWaiting_ = true;
        }
        return;
    }
    Busy busy(this);
    QPointer<LoginPanel> self(this);
    // Lets the window live for `ms`; the panel may go meanwhile (then `self` is null).
    const auto pauseFor = [&self](qint64 ms) {
        const qint64 start = MonotonicMs();
        while (self && MonotonicMs() - start <= ms) {
            YieldOnce();
        }
    };
    rememberLogin();
    LoginOutcome outcome = LoginOutcome::NotOpened;
    {
        ButtonsBusy buttons({browseButton_, testLoginButton_, closeButton_}, testLoginButton_,
                            kLoggingIn);
        // The address the credentials belong to, as it was when the run began.
        const QString loginAddress = TrimSpaces(addressEdit_->text());
        const bool loaded = openPage(loginAddress);
        if (!self) {
            return;
        }
        const bool opened = loaded && lastLoadOk_;
        const DomDocument doc = ensureBrowser()->Document();
        // A wait that ran out leaves whatever page was there before, and a redirect may have
        // led to another site: neither gets the credentials or the click. The elements are
        // taken before the address is checked; they belong to their own document and do
        // nothing in a later one.
        const bool onLoginSite = opened && IsOnLoginSite(QUrl(doc.URL()), loginAddress);
        bool sent = false;
        const auto clickAndWait = [&](DomHandle element) {
            const qint64 start = MonotonicMs();
            pageLoading_ = true;
            if (!doc.click(element)) {
                pageLoading_ = false;
                return;
            }
            sent = true;
            waitForPage(start);
        };
        if (accountLoginOption_->isChecked()) {
            QList<DomHandle> inputs;
            // A form that the page's script builds after loading, or a document still being
            // put in place on a busy machine, shows no fields at first: look again a while.
            // Each look takes the fields first and then checks the address again, as above.
            const qint64 lookStart = MonotonicMs();
            for (int look = 0; onLoginSite && self; ++look) {
                inputs = doc.getElementsByTagName(kDocumentScope, QStringLiteral("INPUT"));
                if (look > 0 && !IsOnLoginSite(QUrl(doc.URL()), loginAddress)) {
                    inputs.clear();
                    break;
                }
                if (!inputs.isEmpty() || MonotonicMs() - lookStart > timeouts_.formWaitMs) {
                    break;
                }
                pauseFor(100);
            }
            if (!self) {
                return;
            }
            const LoginPageSnapshot page = ReadInputs(doc, inputs);
            const QList<LoginAction> actions =
                AccountLoginActions(page, TrimSpaces(accountEdit_->text()), passwordEdit_->text());
            for (const LoginAction& action : actions) {
                if (action.kind == LoginAction::Kind::Click) {
                    clickAndWait(inputs.at(action.element));
                } else {
                    doc.setInputValue(inputs.at(action.element), action.value);
                }
            }
        } else if (ipLoginOption_->isChecked() && onLoginSite) {
            const DomHandle ip = doc.getElementById(QStringLiteral("submitip"));
            if (ip != kNoElement) {
                clickAndWait(ip);
            }
        }
        if (sent && (!showMessages || automaticWaiting_)) {
            // The session cookie has come with the answer: the waiting rows need not sit out
            // the pause as well.
            Q_EMIT automaticLoginSent();
        }
        pauseFor(timeouts_.pauseMs);
        if (!self) {
            return;
        }
        // Judged on the page the run ends on, after the pause has let it settle.
        outcome = judge(opened, onLoginSite, sent);
    }
    // The download list waits for this answer: after a failed login it starts nothing new.
    if (std::exchange(automaticWaiting_, false) || !showMessages) {
        Q_EMIT automaticLoginEnded(outcome == LoginOutcome::LoggedIn, LoginOutcomeText(outcome));
    }
    if (!showMessages) {
        return;
    }
    ShowMessage(LoginOutcomeText(outcome),
                outcome == LoginOutcome::LoggedIn ? MsgIcon::Information : MsgIcon::Error);
}

LoginOutcome LoginPanel::judge(bool opened, bool onLoginSite, bool sent) {
    const bool asks = opened && pageAsksForPassword();
    return JudgeLogin(opened, onLoginSite, sent, asks, ipLoginOption_->isChecked());
}

bool LoginPanel::pageAsksForPassword() {
    const DomDocument doc = ensureBrowser()->Document();
    return AsksForPassword(
        ReadInputs(doc, doc.getElementsByTagName(kDocumentScope, QStringLiteral("INPUT"))));
}

void LoginPanel::showLogin(const QString& address) {
    show();
    raise();
    if (!keepAliveCheck_->isChecked() && !autoLoginCheck_->isChecked() && !address.isEmpty()) {
        ensureBrowser()->navigate(address);
    }
}

void LoginPanel::closePanel() {
    hide();
    if (!keepAliveCheck_->isChecked() && browser_ != nullptr) {
        browser_->navigate(QStringLiteral("about:blank"));
    }
}

} // namespace quillax
