#include "ui/download/LoginPanel.h"

#include "core/download/DownloadOptions.h"
#include "core/login/LoginForm.h"
#include "core/login/LoginPage.h"
#include "core/login/LoginRun.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/TextUtil.h"
#include "platform/MessageBoxes.h"
#include "platform/PageScript.h"
#include "platform/SecretStore.h"
#include "platform/WebBrowser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

const QString kLoggingIn = QStringLiteral("正在登录...");
const QString kTestLogin = QStringLiteral("测试登录");
const QString kKeyringUnavailable = QStringLiteral("系统密钥环不可用，密码不会被记住");

QString SiteSecretKey(const QString& site) {
    return QStringLiteral("login-password:") + site;
}

QString ReadScript() {
    return QStringLiteral(
               "(function(){ try {"
               "var els = Array.prototype.slice.call("
               "document.querySelectorAll('input, [id=\"%1\"]'));"
               "var forms = Array.prototype.slice.call(document.forms);"
               "var token = String(Math.random()).slice(2) + '.' + Date.now();"
               "window.__quillaxLogin = {token: token, els: els};"
               "function text(v){ return v == null ? '' : String(v); }"
               "return {url: document.URL, token: token, forms: forms.length,"
               " elements: els.map(function(e){ return {tag: text(e.tagName), name: text(e.name),"
               " type: text(e.type), id: text(e.id), value: text(e.value),"
               " form: e.form ? forms.indexOf(e.form) : -1}; })};"
               "} catch (err) { return null; } })()")
        .arg(QLatin1String(kIpLoginButtonId));
}

LoginPageSnapshot SnapshotFrom(const QVariant& value) {
    const QVariantMap map = value.toMap();
    LoginPageSnapshot page;
    if (map.isEmpty()) {
        return page; // the page could not be read: no fields, no address
    }
    page.valid = true;
    page.url = map.value(QStringLiteral("url")).toString();
    page.token = map.value(QStringLiteral("token")).toString();
    page.formCount = map.value(QStringLiteral("forms")).toInt();
    for (const QVariant& item : map.value(QStringLiteral("elements")).toList()) {
        const QVariantMap e = item.toMap();
        const auto text = [&e](const char* key) { return e.value(QLatin1String(key)).toString(); };
        page.elements.append({text("tag"), text("name"), text("type"), text("id"), text("value"),
                              e.value(QStringLiteral("form"), -1).toInt()});
    }
    return page;
}

QString ActScript(const QString& token, const QList<LoginAction>& actions) {
    QJsonArray list;
    for (const LoginAction& action : actions) {
        list.append(QJsonObject{{QStringLiteral("i"), action.element},
                                {QStringLiteral("click"), action.kind == LoginAction::Kind::Click},
                                {QStringLiteral("v"), action.value}});
    }
    const QJsonArray tokenText{token};
    // The click runs just after the answer, so the navigation it may start cannot swallow it.
    return QStringLiteral(
               "(function(){ try {"
               "var s = window.__quillaxLogin; var token = %1[0];"
               "if (!s || s.token !== token) return false;"
               "var clicked = false;"
               "%2.forEach(function(a){ var e = s.els[a.i]; if (!e) return;"
               " if (!a.click) { e.value = a.v; return; }"
               " if (e.click) { setTimeout(function(){ e.click(); }, 0); clicked = true; } });"
               "return clicked;"
               "} catch (err) { return false; } })()")
        .arg(QString::fromUtf8(QJsonDocument(tokenText).toJson(QJsonDocument::Compact)),
             QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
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

/// The login run's page: the panel's browser, read and acted on by script in the isolated
/// world. A reading leaves its elements with the document under a fresh token; actions carry
/// the token and do nothing in a document that has since been replaced, or read again.
class LoginPanel::BrowserLoginPage : public LoginPage {
public:
    BrowserLoginPage(WebBrowser* browser, QObject* parent) : LoginPage(parent), browser_(browser) {
        connect(browser, &WebBrowser::documentCompleted, this,
                [this](const QString&, bool ok) { Q_EMIT documentCompleted(ok); });
    }
    void load(const QString& address) override {
        if (browser_) {
            browser_->navigate(address);
        }
    }
    bool isLoading() const override { return browser_ && browser_->Busy(); }
    void read(QObject* context, std::function<void(const LoginPageSnapshot&)> done) override {
        RunJavaScriptAsync(page(), ReadScript(), context,
                           [done](const QVariant& value) { done(SnapshotFrom(value)); });
    }
    void act(const LoginPageSnapshot& snapshot, const QList<LoginAction>& actions, QObject* context,
             std::function<void(bool)> done) override {
        RunJavaScriptAsync(page(), ActScript(snapshot.token, actions), context,
                           [done](const QVariant& value) { done(value.toBool()); });
    }

private:
    QWebEnginePage* page() const { return browser_ ? browser_->page() : nullptr; }
    QPointer<WebBrowser> browser_;
};

LoginPanel::LoginPanel(QWidget* parent, const LoginTimeouts& timeouts, SettingsStore* settings)
    : QFrame(parent), timeouts_(timeouts), settings_(settings) {
    setObjectName(QStringLiteral("loginPanel"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(buildControls());
    // The browser view comes when the panel is first shown or a login needs it: until then the
    // download window is a plain widget window, which costs nothing to compose.
    layout_ = layout;
    connectControls();
    restoreLogin();
    hide();
}

LoginPanel::~LoginPanel() {
    // The run and the waits go before the browser they drive, so that nothing they started
    // answers into a panel being taken apart.
    delete run_;
    delete browseWait_;
    delete loginPage_;
    // The boxes still emit while QWidget takes the panel apart (a box losing the focus says its
    // editing finished), when this is no longer a LoginPanel: they are deaf to it from here.
    for (QObject* child : findChildren<QObject*>()) {
        QObject::disconnect(child, nullptr, this, nullptr);
    }
}

QGridLayout* LoginPanel::buildControls() {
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
    testLoginButton_ = new QPushButton(kTestLogin, this);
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
    return grid;
}

void LoginPanel::connectControls() {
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
}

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
    loginPage_ = new BrowserLoginPage(browser_, this);
    run_ = new LoginRun(loginPage_,
                        {timeouts_.pageWaitMs, timeouts_.pauseMs, timeouts_.formWaitMs, 100}, this);
    browseWait_ = new PageWait(loginPage_, this);
    connect(run_, &LoginRun::sent, this, [this] { onRunSent(); });
    connect(run_, &LoginRun::finished, this, [this](LoginOutcome outcome) { onRunEnded(outcome); });
    connect(browseWait_, &PageWait::ended, this, [this] { updateButtons(); });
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

bool LoginPanel::busy() const {
    return (run_ != nullptr && run_->isRunning()) ||
           (browseWait_ != nullptr && browseWait_->isWaiting()) || answering_;
}

void LoginPanel::stopKeepAlive() {
    keepAliveTimer_.stop();
    // The window is closing: a login or a page wait still going ends here, without a word.
    automaticWaiting_ = false;
    if (run_ != nullptr) {
        run_->cancel();
    }
    if (browseWait_ != nullptr) {
        browseWait_->cancel();
    }
    updateButtons();
}

void LoginPanel::updateButtons() {
    const bool running = run_ != nullptr && run_->isRunning();
    const bool browsing = browseWait_ != nullptr && browseWait_->isWaiting();
    browseButton_->setEnabled(!running && !browsing);
    testLoginButton_->setEnabled(!running);
    closeButton_->setEnabled(!running);
    testLoginButton_->setText(running ? kLoggingIn : kTestLogin);
}

void LoginPanel::browse() {
    rememberLogin();
    const QString address = TrimSpaces(addressEdit_->text());
    if (address.isEmpty()) {
        return;
    }
    ensureBrowser();
    browseWait_->load(address, timeouts_.pageWaitMs);
    updateButtons();
}

bool LoginPanel::shownByPost() const {
    return browser_ != nullptr && requests_ != nullptr && requests_->answeredPost(browser_->url());
}

void LoginPanel::keepAlive() {
    if (busy() || ensureBrowser()->Busy()) {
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

bool LoginPanel::readyToLogIn(bool showMessages) {
    QString missing;
    if (TrimSpaces(addressEdit_->text()).isEmpty()) {
        missing = QStringLiteral("必须先设置登录网址！");
    } else if (accountLoginOption_->isChecked() && (TrimSpaces(accountEdit_->text()).isEmpty() ||
                                                    TrimSpaces(passwordEdit_->text()).isEmpty())) {
        // Trimming only decides whether a field is empty: the password is filled in as typed.
        missing = QStringLiteral("帐号登录,必须先设置登录帐号和登录密码！");
    } else {
        return true;
    }
    if (showMessages) {
        ShowMessage(missing, MsgIcon::Error);
    }
    // An automatic login that cannot run turns itself off without a word.
    autoLoginCheck_->setChecked(false);
    if (!showMessages) {
        Q_EMIT automaticLoginNotRun();
    }
    return false;
}

void LoginPanel::logInAutomatically(bool showMessages) {
    if (!readyToLogIn(showMessages)) {
        return;
    }
    ensureBrowser();
    if (run_->isRunning()) {
        // A login is running already (the user's own): the list takes its outcome.
        if (!showMessages) {
            automaticWaiting_ = true;
        }
        return;
    }
    rememberLogin();
    browseWait_->cancel(); // the login page replaces the page being browsed to
    runShowsMessages_ = showMessages;
    LoginRequest request;
    // The address the credentials belong to, as it was when the run began.
    request.address = TrimSpaces(addressEdit_->text());
    request.byAccount = accountLoginOption_->isChecked();
    request.account = TrimSpaces(accountEdit_->text());
    request.password = passwordEdit_->text();
    run_->start(request);
    updateButtons();
}

void LoginPanel::onRunSent() {
    if (!runShowsMessages_ || automaticWaiting_) {
        // The session cookie has come with the answer: the waiting rows need not sit out the
        // pause as well.
        Q_EMIT automaticLoginSent();
    }
}

void LoginPanel::onRunEnded(LoginOutcome outcome) {
    // Taken now: whoever hears the signal may start the next run.
    const bool showMessages = runShowsMessages_;
    if (!showMessages) {
        updateButtons();
    } else {
        // The message comes from the event loop, not from inside the page's answer; the window
        // is not deleted while it is up.
        answering_ = true;
        QTimer::singleShot(0, this, [this, outcome] {
            updateButtons();
            ShowMessage(LoginOutcomeText(outcome),
                        outcome == LoginOutcome::LoggedIn ? MsgIcon::Information : MsgIcon::Error);
            answering_ = false;
        });
    }
    // The download list waits for this answer: after a failed login it starts nothing new.
    if (std::exchange(automaticWaiting_, false) || !showMessages) {
        Q_EMIT automaticLoginEnded(outcome == LoginOutcome::LoggedIn, LoginOutcomeText(outcome));
    }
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
