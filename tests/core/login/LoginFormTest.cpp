/*
 * Checks the login helpers that read a LoginPageSnapshot. They decide which fields
 * AccountLoginActions fills and which submit it clicks, which element IpLoginActions clicks, and
 * whether a page asks for a password or has inputs. JudgeLogin maps what a login run saw to an
 * outcome and its user text. Pages are built from compact element strings and actions are compared
 * as short descriptions, so each case fits one line.
 */
#include "core/login/LoginForm.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace quillax;

namespace {

/// A page from compact element descriptions, "TAG name type id form" with "-" for empty.
LoginPageSnapshot Page(std::initializer_list<const char*> elements) {
    // Marked valid with a fixed URL; only the elements differ between cases.
    LoginPageSnapshot page;
    page.valid = true;
    page.url = QStringLiteral("http://lib.example.edu/login");
    for (const char* text : elements) {
        // Missing trailing fields become "-" and every "-" is then cleared. So "INPUT user" has an
        // empty type, id and form, and an empty form becomes -1.
        QStringList f = QString::fromUtf8(text).split(QLatin1Char(' '));
        while (f.size() < 5) {
            f.append(QStringLiteral("-"));
        }
        for (QString& field : f) {
            if (field == QLatin1String("-")) {
                field.clear();
            }
        }
        page.elements.append({f[0], f[1], f[2], f[3], {}, f[4].isEmpty() ? -1 : f[4].toInt()});
    }
    return page;
}

/// The actions as "set0=A set1=P click2".
QString Described(const QList<LoginAction>& actions) {
    // A click shows only its element index, while a set also shows the value. For example,
    // "set0=A" means element 0 gets the account value.
    QStringList out;
    for (const LoginAction& a : actions) {
        out << (a.kind == LoginAction::Kind::Click
                    ? QStringLiteral("click%1").arg(a.element)
                    : QStringLiteral("set%1=%2").arg(a.element).arg(a.value));
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

// Fields are found by exact name in any case over the whole page, not per form, so names like
// user_name or password1 give no action. The click goes to the first submit input after both
// fields, and there is none when either field is missing or no submit follows. Image and button
// inputs, and any BUTTON element, are never the submit.
TEST(AccountLoginActions, FillTheNamedFieldsAndClickTheFirstSubmitAfterBoth) {
    const struct {
        const char* why;
        LoginPageSnapshot page;
        const char* actions;
    } cases[] = {
        {"the usual form",
         Page({"INPUT userid text - 0", "INPUT password password - 0", "INPUT - submit - 0"}),
         "set0=A set1=P click2"},
        {"names and types in any case",
         Page({"INPUT UserName text", "INPUT PassWord password", "INPUT - SUBMIT"}),
         "set0=A set1=P click2"},
        {"no password field", Page({"INPUT userid text", "INPUT - submit"}), "set0=A"},
        {"no account field", Page({"INPUT passwd password", "INPUT - submit"}), "set0=P"},
        {"two account fields, no password", Page({"INPUT user", "INPUT useruid", "INPUT - submit"}),
         "set0=A set1=A"},
        {"the submit comes first and is passed over",
         Page({"INPUT - submit", "INPUT USERNAME", "INPUT PassWord password"}), "set1=A set2=P"},
        {"only the first submit after both is clicked",
         Page({"INPUT user", "INPUT - submit", "INPUT pass password", "INPUT - submit",
               "INPUT - submit"}),
         "set0=A set2=P click3"},
        // Fields are found by name over the whole page, not per form.
        {"two forms, the submit in the second",
         Page({"INPUT userid text - 0", "INPUT password password - 0", "INPUT - submit - 1"}),
         "set0=A set1=P click2"},
        {"two login forms: both filled up to the first submit",
         Page({"INPUT userid - - 0", "INPUT pass password - 0", "INPUT - submit - 0",
               "INPUT userid - - 1", "INPUT pass password - 1", "INPUT - submit - 1"}),
         "set0=A set1=P click2"},
        {"hidden inputs go by their name too",
         Page({"INPUT lt hidden", "INPUT user hidden", "INPUT password hidden", "INPUT - submit"}),
         "set1=A set2=P click3"},
        {"odd types: an e-mail account field, image and button inputs are no submit",
         Page({"INPUT username email", "INPUT passwd text", "INPUT go image", "INPUT go button",
               "INPUT - submit"}),
         "set0=A set1=P click4"},
        {"a name that only resembles one",
         Page({"INPUT user_name", "INPUT password1 password", "INPUT - submit"}), ""},
        {"a button element is no input",
         Page({"INPUT user", "INPUT pass password", "BUTTON password submit submitip"}),
         "set0=A set1=P"},
        {"a page with no form", Page({}), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Described(AccountLoginActions(c.page, QStringLiteral("A"), QStringLiteral("P"))),
                  QString::fromUtf8(c.actions))
            << c.why;
    }
}

// Values are passed unchanged: leading, inner and trailing spaces and non-ASCII characters all
// survive.
TEST(AccountLoginActions, TheValuesGoAsGiven) {
    const QList<LoginAction> actions =
        AccountLoginActions(Page({"INPUT user", "INPUT pass password", "INPUT - submit"}),
                            QStringLiteral("demo"), QStringLiteral("  pa ss 密 "));
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0].value, QStringLiteral("demo"));
    EXPECT_EQ(actions[1].value, QStringLiteral("  pa ss 密 "));
}

// Any tag matches, but only the exact-case id "submitip", and the first in page order wins.
TEST(IpLoginActions, ClickTheFirstElementWithTheButtonsIdExactly) {
    const struct {
        const char* why;
        LoginPageSnapshot page;
        const char* actions;
    } cases[] = {
        {"an input", Page({"INPUT userid", "INPUT - submit submitip"}), "click1"},
        {"any element", Page({"INPUT userid", "A - - submitip"}), "click1"},
        {"the first of two", Page({"BUTTON - - submitip", "INPUT - submit submitip"}), "click0"},
        {"another case is another id", Page({"INPUT - submit SubmitIP"}), ""},
        {"none", Page({"INPUT userid", "INPUT - submit"}), ""},
        {"a page with no form", Page({}), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Described(IpLoginActions(c.page)), QString::fromUtf8(c.actions)) << c.why;
    }
}

// A password type in any case, or a password-like name, counts even on a hidden input, but a
// BUTTON does not. HasInputs ignores tag case, as the lowercase "input" shows.
TEST(AsksForPassword, APasswordTypeOrAPasswordNameAmongTheInputs) {
    const struct {
        const char* why;
        LoginPageSnapshot page;
        bool asks;
    } cases[] = {
        {"a password input", Page({"INPUT secret password"}), true},
        {"the type in capitals", Page({"INPUT secret PASSWORD"}), true},
        {"a field named like one", Page({"INPUT Passwd text"}), true},
        {"a hidden one named like one", Page({"INPUT pass hidden"}), true},
        {"account only", Page({"INPUT userid text", "INPUT - submit"}), false},
        {"not an input", Page({"BUTTON password - submitip"}), false},
        {"nothing", Page({}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsksForPassword(c.page), c.asks) << c.why;
    }
    EXPECT_FALSE(HasInputs(Page({"A - - submitip"})));
    EXPECT_TRUE(HasInputs(Page({"A - - submitip", "input q search"})));
}

// The flags are opened, onSite, sent, asks and ip. Not opened wins over everything, and a page
// still asking for a password wins over being off the site. Otherwise, off the site gives OffSite;
// on it with nothing sent gives NoIpButton or NoForm by the ip flag; and on it with the form sent
// gives LoggedIn.
TEST(JudgeLogin, FromWhatTheRunSawToWhatTheUserIsTold) {
    const struct {
        bool opened, onSite, sent, asks, ip;
        LoginOutcome outcome;
        const char* text;
    } cases[] = {
        {false, true, true, false, false, LoginOutcome::NotOpened, "登录失败：登录网址无法打开"},
        {true, true, true, true, false, LoginOutcome::StillAsksPassword,
         "登录失败：页面仍要求输入密码"},
        {true, false, false, true, true, LoginOutcome::StillAsksPassword,
         "登录失败：页面仍要求输入密码"},
        {true, true, true, false, false, LoginOutcome::LoggedIn, "登录成功"},
        {true, true, true, false, true, LoginOutcome::LoggedIn, "登录成功"},
        {true, false, false, false, false, LoginOutcome::OffSite,
         "登录失败：登录网址转到了其他网站"},
        {true, true, false, false, false, LoginOutcome::NoForm, "登录失败：页面上没有找到登录表单"},
        {true, true, false, false, true, LoginOutcome::NoIpButton,
         "登录失败：页面上没有找到IP登录按钮"},
    };
    for (const auto& c : cases) {
        const LoginOutcome outcome = JudgeLogin(c.opened, c.onSite, c.sent, c.asks, c.ip);
        EXPECT_EQ(outcome, c.outcome) << c.text;
        // The text is checked with each outcome, so the table also fixes the message for every
        // outcome it lists.
        EXPECT_EQ(LoginOutcomeText(outcome), QString::fromUtf8(c.text));
    }
}
