#pragma once
// The login form filler as rules over a snapshot of the login page: which inputs get the
// account and the password, what is clicked, and how a run that ended is judged. The browser
// side only takes the snapshot and carries the actions out.

#include <QList>
#include <QString>

namespace quillax {

/// One element of the page as the filler sees it: an `INPUT`, or the element the IP-login
/// button is looked up by. Texts are the element's properties as the page has them.
struct LoginElement {
    QString tag; ///< "INPUT", "BUTTON", ... as the document names it
    QString name;
    QString type;
    QString id;
    QString value;
    int form = -1; ///< the element's form among the document's forms; -1 for none
};

/// A login page as read at one moment. `token` names the document and the reading: actions
/// carry it, and a page that has been replaced since does nothing with them.
struct LoginPageSnapshot {
    bool valid = false; ///< false when the page could not be read (gone, loading, failed)
    QString url;        ///< the document's address
    QString token;
    int formCount = 0;
    /// Every `INPUT` and every element with the IP-login button's id, in document order.
    QList<LoginElement> elements;
};

/// What the filler does to an element of the snapshot it read.
struct LoginAction {
    enum class Kind { SetValue, Click };
    Kind kind = Kind::SetValue;
    int element = -1; ///< index into the snapshot's elements
    QString value;    ///< for SetValue
    friend bool operator==(const LoginAction&, const LoginAction&) = default;
};

/// The id of the button that logs in by the network's address.
inline constexpr char kIpLoginButtonId[] = "submitip";

/// Whether the page shows any `INPUT` yet: a form the page's script builds after loading shows
/// none at first.
bool HasInputs(const LoginPageSnapshot& page);

/// Account login: every input named like an account field (userid, user, username, useruid)
/// gets `account`, every input named like a password field (pass, password, passwd) gets
/// `password` (names in any case, whatever the input's type); then the first submit input met
/// after both were filled is clicked. A submit met before that is passed over, and with no such
/// submit the fields are filled and nothing is sent.
QList<LoginAction> AccountLoginActions(const LoginPageSnapshot& page, const QString& account,
                                       const QString& password);

/// IP login: a click on the page's element with the id `kIpLoginButtonId` (the first one, as
/// the document finds it by id), or nothing.
QList<LoginAction> IpLoginActions(const LoginPageSnapshot& page);

/// Whether the page still asks for a password: an input of type password, or one named like a
/// password field.
bool AsksForPassword(const LoginPageSnapshot& page);

/// How a login run ended.
enum class LoginOutcome { NotOpened, OffSite, NoForm, NoIpButton, StillAsksPassword, LoggedIn };

/// The run's outcome: `opened` the login page loaded, `onLoginSite` it was on the login site,
/// `sent` a click went out, `asksForPassword` the page the run ended on still asks for one.
LoginOutcome JudgeLogin(bool opened, bool onLoginSite, bool sent, bool asksForPassword,
                        bool ipLogin);

/// The outcome in the words the user is shown.
QString LoginOutcomeText(LoginOutcome outcome);

} // namespace quillax
