/*
 * Turns a snapshot of a login page into fill-and-click actions, and maps a finished run to an
 * outcome and its user text. Elements are addressed by their index in the snapshot's list, which
 * ties the actions to the snapshot they were built from. Password fields are found by one exact
 * lower-case name list that both the filler and AsksForPassword use.
 */
#include "core/login/LoginForm.h"

#include <QStringList>

namespace quillax {

namespace {

// Matched against the lower-cased input name with an exact, case-sensitive list lookup, so
// "UserName" matches but "user_name" does not.
const QStringList kAccountNames = {QStringLiteral("userid"), QStringLiteral("user"),
                                   QStringLiteral("username"), QStringLiteral("useruid")};
const QStringList kPasswordNames = {QStringLiteral("pass"), QStringLiteral("password"),
                                    QStringLiteral("passwd")};

bool IsInput(const LoginElement& element) {
    return element.tag.compare(QLatin1String("INPUT"), Qt::CaseInsensitive) == 0;
}

} // namespace

bool HasInputs(const LoginPageSnapshot& page) {
    for (const LoginElement& element : page.elements) {
        if (IsInput(element)) {
            return true;
        }
    }
    return false;
}

QList<LoginAction> AccountLoginActions(const LoginPageSnapshot& page, const QString& account,
                                       const QString& password) {
    QList<LoginAction> actions;
    bool accountFilled = false;
    bool passwordFilled = false;
    // i counts every element, INPUT or not, because actions name elements by their snapshot index.
    // Example: [user, submit, pass, submit] yields SetValue 0, SetValue 2 and Click 3.
    for (int i = 0; i < page.elements.size(); ++i) {
        const LoginElement& input = page.elements.at(i);
        if (!IsInput(input)) {
            continue;
        }
        const QString name = input.name.toLower();
        if (kAccountNames.contains(name)) {
            accountFilled = true;
            actions.append({LoginAction::Kind::SetValue, i, account});
        }
        if (kPasswordNames.contains(name)) {
            passwordFilled = true;
            actions.append({LoginAction::Kind::SetValue, i, password});
        }
        // Only a form that got both the account and the password is sent.
        if (input.type.toLower() == QLatin1String("submit") && accountFilled && passwordFilled) {
            actions.append({LoginAction::Kind::Click, i, {}});
            break;
        }
    }
    return actions;
}

QList<LoginAction> IpLoginActions(const LoginPageSnapshot& page) {
    // Any element with the id counts, whatever its tag; the first one in document order wins.
    for (int i = 0; i < page.elements.size(); ++i) {
        // Ids match as the document matches them: exactly.
        if (page.elements.at(i).id == QLatin1String(kIpLoginButtonId)) {
            return {{LoginAction::Kind::Click, i, {}}};
        }
    }
    return {};
}

bool AsksForPassword(const LoginPageSnapshot& page) {
    for (const LoginElement& input : page.elements) {
        if (IsInput(input) && (input.type.toLower() == QLatin1String("password") ||
                               kPasswordNames.contains(input.name.toLower()))) {
            return true;
        }
    }
    return false;
}

LoginOutcome JudgeLogin(bool opened, bool onLoginSite, bool sent, bool asksForPassword,
                        bool ipLogin) {
    // Checks run in priority order: not opened, still asking, sent, off site, then which kind of
    // login found nothing. Example: a run that opened and sent but whose end page asks for a
    // password gives StillAsksPassword.
    if (!opened) {
        return LoginOutcome::NotOpened;
    }
    // A page that still asks for a password is no login, whatever led to it.
    if (asksForPassword) {
        return LoginOutcome::StillAsksPassword;
    }
    if (sent) {
        return LoginOutcome::LoggedIn;
    }
    // Nothing was sent: success would be a guess.
    if (!onLoginSite) {
        return LoginOutcome::OffSite;
    }
    return ipLogin ? LoginOutcome::NoIpButton : LoginOutcome::NoForm;
}

QString LoginOutcomeText(LoginOutcome outcome) {
    switch (outcome) {
    case LoginOutcome::NotOpened:
        return QStringLiteral("登录失败：登录网址无法打开");
    case LoginOutcome::OffSite:
        return QStringLiteral("登录失败：登录网址转到了其他网站");
    case LoginOutcome::NoForm:
        return QStringLiteral("登录失败：页面上没有找到登录表单");
    case LoginOutcome::NoIpButton:
        return QStringLiteral("登录失败：页面上没有找到IP登录按钮");
    case LoginOutcome::StillAsksPassword:
        return QStringLiteral("登录失败：页面仍要求输入密码");
    case LoginOutcome::LoggedIn:
        break;
    }
    return QStringLiteral("登录成功");
}

} // namespace quillax
