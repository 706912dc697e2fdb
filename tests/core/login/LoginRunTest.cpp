/*
 * Drives LoginRun against a scripted FakePage whose loads, reads and actions all answer through
 * the event loop, so each test watches the run's signals and the page's record of what it was
 * asked. The table test gives each case a fresh page, starts a run with short limits, waits for
 * finished, then checks the outcome, how often sent came and how many action lists reached the
 * page. Other tests check the exact actions a form gets, that a cancelled or deleted run says
 * nothing when the page answers late, and that PageWait ends on a completed document or when its
 * time runs out.
 */
#include "core/login/LoginRun.h"
#include "core/login/LoginPage.h"

#include <QMap>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace quillax;

namespace {

// kLogin is the address every request opens; kSent is what a counted click loads in the cases that
// reach the welcome page.
const QString kLogin = QStringLiteral("http://lib.example.edu/login");
const QString kSent = QStringLiteral("http://lib.example.edu/sent");

// The two trailing fields stay empty and zero in every element these tests build; only tag, name,
// type and id vary.
LoginElement Input(const char* name, const char* type = "text", const char* id = "") {
    return {QStringLiteral("INPUT"),
            QString::fromUtf8(name),
            QString::fromUtf8(type),
            QString::fromUtf8(id),
            {},
            0};
}

// Besides url and elements only valid is set; token is left for FakePage to fill in when a load
// completes or a read answers.
LoginPageSnapshot Page(const QString& url, const QList<LoginElement>& elements) {
    LoginPageSnapshot page;
    page.valid = true;
    page.url = url;
    page.elements = elements;
    return page;
}

// Account field, password field and submit button sit at indices 0, 1 and 2, the indices the
// actions test expects in its SetValue and Click actions.
const LoginPageSnapshot kForm =
    Page(kLogin, {Input("userid"), Input("password", "password"), Input("", "submit")});
// A form with only a submit button whose id is submitip, the shape the IP-login cases use.
const LoginPageSnapshot kIpForm = Page(kLogin, {Input("", "submit", "submitip")});
// The welcome page at kSent has no elements at all, so it asks for nothing and offers no button.
const LoginPageSnapshot kWelcome = Page(kSent, {});

/// A page that brings what it is told, keeping the terms a browser page keeps: every answer
/// comes from the event loop and none reaches a context that has gone.
class FakePage : public LoginPage {
public:
    // ok is what documentCompleted carries; never leaves loading true and emits nothing, so only
    // the run's own limit can end that wait.
    struct Document {
        LoginPageSnapshot snapshot;
        bool ok = true;
        bool never = false; ///< the load never completes
    };
    QMap<QString, Document> documents;   ///< what a load of an address brings
    // Each read takes the first entry off this list until it is empty, then reads shown again.
    QList<LoginPageSnapshot> laterReads; ///< read in turn in place of the document, if any
    QString clickLoads;                  ///< what a click loads; empty: nothing
    bool clickAnswer = true;             ///< false: the document was replaced meanwhile
    // The document a completed load put on show; its token is the load count at that moment.
    LoginPageSnapshot shown;
    bool loading = false;
    // Every address loaded, in order, including loads started by a counted click.
    QStringList loads;
    // Each action list handed to act, whether or not the click counted.
    QList<QList<LoginAction>> acted;
    int reads = 0;

    // Records the address and marks the page busy; unless the document never comes, completion
    // follows 5 ms later.
    void load(const QString& address) override {
        loads << address;
        loading = true;
        const Document document = documents.value(address);
        if (document.never) {
            return;
        }
        // The completion is queued with this page as context, not the caller, so it still fires
        // after a run is gone; only the run itself can keep it from reaching it.
        QTimer::singleShot(5, this, [this, document] {
            loading = false;
            shown = document.snapshot;
            // The token becomes the number of loads so far: the login page reads as "1" and the
            // page a click loads as "2", so a snapshot taken before a later load carries an older
            // token.
            shown.token = QString::number(loads.size());
            Q_EMIT documentCompleted(document.ok);
        });
    }
    bool isLoading() const override { return loading; }
    void read(QObject* context, std::function<void(const LoginPageSnapshot&)> done) override {
        ++reads;
        // A scripted later read replaces the shown elements and address but keeps shown's token
        // below, so the run still takes it for the current document.
        LoginPageSnapshot page = laterReads.isEmpty() ? shown : laterReads.takeFirst();
        page.token = shown.token;
        // done is queued on the caller's context, so an answer to a context that has been deleted
        // is dropped, as with a browser page.
        QTimer::singleShot(0, context, [done, page] { done(page); });
    }
    void act(const LoginPageSnapshot& snapshot, const QList<LoginAction>& actions, QObject* context,
             std::function<void(bool)> done) override {
        acted << actions;
        // A click counts only when clickAnswer is set, the snapshot's token matches the shown
        // document and the list holds a Click; a list of SetValue actions alone answers false.
        const bool clicked = clickAnswer && snapshot.token == shown.token &&
                             std::any_of(actions.begin(), actions.end(), [](const LoginAction& a) {
                                 return a.kind == LoginAction::Kind::Click;
                             });
        // The answer to act is queued before any load, so the run hears that the click counted
        // before the next document starts.
        QTimer::singleShot(0, context, [done, clicked] { done(clicked); });
        // An empty clickLoads answers the click as counted yet loads nothing, leaving the run to
        // wait out its limit.
        if (clicked && !clickLoads.isEmpty()) {
            QTimer::singleShot(1, this, [this] { load(clickLoads); });
        }
    }
};

// Small limits so the cases that must run out of time end quickly; the order of the four values is
// LoginRunTimeouts's.
LoginRunTimeouts Short() {
    return {300, 20, 150, 10};
}

LoginRequest ByAccount(const QString& address = kLogin) {
    // The password's spaces stay so the actions test can see it reaches the form unchanged.
    return {address, true, QStringLiteral("demo"), QStringLiteral(" pw ")};
}

} // namespace

TEST(LoginRun, FromTheLoginPageToTheOutcome) {
    struct Case {
        const char* why;
        std::function<void(FakePage&)> setUp;
        LoginRequest request;
        LoginOutcome outcome;
        int sent;  ///< times `sent` came
        int acted; ///< times the page was acted on
    };
    // Each case builds its own page through setUp, so no state carries over between cases.
    const Case cases[] = {
        {"the usual form",
         [](FakePage& p) {
             p.documents[kLogin] = {kForm};
             p.documents[kSent] = {kWelcome};
             p.clickLoads = kSent;
         },
         ByAccount(), LoginOutcome::LoggedIn, 1, 1},
        {"wrong password: the answer asks again",
         [](FakePage& p) {
             p.documents[kLogin] = {kForm};
             // The click reloads the login form itself, so the answer still asks for a password
             // and sent never comes.
             p.clickLoads = kLogin;
         },
         ByAccount(), LoginOutcome::StillAsksPassword, 0, 1},
        {"the page never comes",
         [](FakePage& p) {
             // The third field, never, leaves the load pending: the run gives up with NotOpened
             // before ever acting.
             p.documents[kLogin] = {kForm, true, true};
         },
         ByAccount(), LoginOutcome::NotOpened, 0, 0},
        {"the page fails to load",
         [](FakePage& p) {
             p.documents[kLogin] = {kForm, false};
         },
         ByAccount(), LoginOutcome::NotOpened, 0, 0},
        {"redirected to another site",
         [](FakePage& p) {
             // The form shows up on another host; the run reports StillAsksPassword there without
             // acting on it.
             p.documents[kLogin] = {
                 Page(QStringLiteral("http://other.example/login"), kForm.elements)};
         },
         ByAccount(), LoginOutcome::StillAsksPassword, 0, 0},
        {"redirected to another site that asks nothing",
         [](FakePage& p) { p.documents[kLogin] = {Page(QStringLiteral("http://x.example/"), {})}; },
         ByAccount(), LoginOutcome::OffSite, 0, 0},
        {"a form the page's script builds late",
         [](FakePage& p) {
             p.documents[kLogin] = {kForm};
             // Three reads see an empty page at kLogin before the form appears, so the run has to
             // keep reading within its look limit to find it.
             p.laterReads = {Page(kLogin, {}), Page(kLogin, {}), Page(kLogin, {})};
             p.documents[kSent] = {kWelcome};
             p.clickLoads = kSent;
         },
         ByAccount(), LoginOutcome::LoggedIn, 1, 1},
        {"no form by the time the look ends",
         [](FakePage& p) { p.documents[kLogin] = {Page(kLogin, {})}; }, ByAccount(),
         LoginOutcome::NoForm, 0, 0},
        {"the page moves to another site while the form is looked for",
         [](FakePage& p) {
             p.documents[kLogin] = {kForm};
             // While the form is looked for, the page reads empty and then at another host; the
             // run ends without acting.
             p.laterReads = {Page(kLogin, {}), Page(QStringLiteral("http://x.example/"), {})};
         },
         ByAccount(), LoginOutcome::StillAsksPassword, 0, 0},
        {"the document went before the click",
         [](FakePage& p) {
             p.documents[kLogin] = {kForm};
             // act answers false for the click as though the document had been replaced in the
             // meantime.
             p.clickAnswer = false;
         },
         ByAccount(), LoginOutcome::StillAsksPassword, 0, 1},
        {"a click that loads nothing: the wait runs out",
         [](FakePage& p) {
             p.documents[kLogin] = {kForm};
             p.clickLoads.clear();
         },
         ByAccount(), LoginOutcome::StillAsksPassword, 0, 1},
        {"a click whose answer the page's script shows in place",
         [](FakePage& p) {
             p.documents[kLogin] = {kForm};
             // No load follows the click: the first read finds the form and the reads after acting
             // see the welcome page, so the login counts without a new document.
             p.laterReads = {kForm, kWelcome, kWelcome};
         },
         ByAccount(), LoginOutcome::LoggedIn, 1, 1},
        {"IP login",
         [](FakePage& p) {
             p.documents[kLogin] = {kIpForm};
             p.documents[kSent] = {kWelcome};
             p.clickLoads = kSent;
         },
         LoginRequest{kLogin, false, {}, {}}, LoginOutcome::LoggedIn, 1, 1},
        {"no IP-login button", [](FakePage& p) { p.documents[kLogin] = {kWelcome}; },
         LoginRequest{kLogin, false, {}, {}}, LoginOutcome::NoIpButton, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FakePage page;
        c.setUp(page);
        // A fresh run per case over the page the case set up.
        LoginRun run(&page, Short());
        QSignalSpy sent(&run, &LoginRun::sent);
        QSignalSpy finished(&run, &LoginRun::finished);
        run.start(c.request);
        // Still running right after start, so start itself never reaches an outcome.
        EXPECT_TRUE(run.isRunning());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000));
        EXPECT_FALSE(run.isRunning());
        // The outcome is the first argument of the first finished emission.
        EXPECT_EQ(finished.first().first().value<LoginOutcome>(), c.outcome);
        EXPECT_EQ(sent.size(), c.sent);
        EXPECT_EQ(page.acted.size(), c.acted);
        // Waits on so that a late second finished would be counted before asserting exactly one.
        QTest::qWait(50);
        EXPECT_EQ(finished.size(), 1);
    }
}

TEST(LoginRun, TheFormGetsTheRequestsAccountAndPassword) {
    FakePage page;
    // No clickLoads: the click counts but loads nothing; only the one action list matters here.
    page.documents[kLogin] = {kForm};
    LoginRun run(&page, Short());
    QSignalSpy finished(&run, &LoginRun::finished);
    run.start(ByAccount());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000));
    ASSERT_EQ(page.acted.size(), 1);
    // The actions follow kForm's element order: account into 0, password with its spaces into 1,
    // click on 2.
    EXPECT_EQ(page.acted[0], (QList<LoginAction>{{LoginAction::Kind::SetValue, 0, "demo"},
                                                 {LoginAction::Kind::SetValue, 1, " pw "},
                                                 {LoginAction::Kind::Click, 2, {}}}));
}

// A run ended, or its run object deleted, at any step: nothing comes from it afterwards, and
// the page may answer late without reaching it.
TEST(LoginRun, EndedOrDeletedAtAnyStepItSaysNothingMore) {
    struct Step {
        const char* why;
        std::function<void(FakePage&)> setUp;
        // Tells, from the page's record, that the run has reached this step so it can be ended
        // there.
        std::function<bool(const FakePage&)> reached;
    };
    const Step steps[] = {
        {"opening", [](FakePage& p) { p.documents[kLogin] = {kForm}; },
         [](const FakePage& p) { return p.loads.size() == 1; }},
        {"looking for the form", [](FakePage& p) { p.documents[kLogin] = {Page(kLogin, {})}; },
         [](const FakePage& p) { return p.reads >= 2; }},
        {"acting", [](FakePage& p) { p.documents[kLogin] = {kForm}; },
         [](const FakePage& p) { return p.acted.size() == 1; }},
        {"awaiting the answer",
         [](FakePage& p) {
             p.documents[kLogin] = {kForm};
             // The page the click loads never completes, so the second load marks the run waiting
             // for the answer.
             p.documents[kSent] = {kWelcome, true, true};
             p.clickLoads = kSent;
         },
         [](const FakePage& p) { return p.loads.size() == 2; }},
        {"settling", [](FakePage& p) { p.documents[kLogin] = {kWelcome}; },
         [](const FakePage& p) { return p.reads == 1 && !p.loading; }},
    };
    // Every step is tried twice: once with the run cancelled and once with it deleted.
    for (const bool deleteIt : {false, true}) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.why) + (deleteIt ? ", deleted" : ", ended"));
            FakePage page;
            step.setUp(page);
            // Limits larger than Short so each step lasts long enough for the wait to catch it.
            auto run = std::make_unique<LoginRun>(&page, LoginRunTimeouts{300, 100, 150, 10});
            int heard = 0;
            QObject::connect(run.get(), &LoginRun::sent, [&] { ++heard; });
            QObject::connect(run.get(), &LoginRun::finished, [&] { ++heard; });
            run->start(ByAccount());
            ASSERT_TRUE(QTest::qWaitFor([&] { return step.reached(page); }, 10000));
            if (deleteIt) {
                run.reset();
            } else {
                run->cancel();
                EXPECT_FALSE(run->isRunning());
            }
            // Late answers: a document completing, the page read again.
            Q_EMIT page.documentCompleted(true);
            // Longer than every limit given above, so any timer the run left behind has fired.
            QTest::qWait(500);
            EXPECT_EQ(heard, 0);
            if (run) {
                // The next run goes as any other.
                page.documents[kLogin] = {kWelcome};
                QSignalSpy finished(run.get(), &LoginRun::finished);
                run->start(ByAccount());
                ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000));
                EXPECT_EQ(finished.first().first().value<LoginOutcome>(), LoginOutcome::NoForm);
            }
        }
    }
}

TEST(PageWait, EndsOnTheNextDocumentOrWhenTheTimeRunsOut) {
    FakePage page;
    page.documents[kLogin] = {kForm};
    // The second document never completes, so its wait can end only on the limit.
    page.documents[kSent] = {kWelcome, true, true};
    PageWait wait(&page);
    QSignalSpy ended(&wait, &PageWait::ended);
    wait.load(kLogin, 5000);
    EXPECT_TRUE(wait.isWaiting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, 10000));
    // ended carries true for a completed document, and lastLoadOk carries that document's ok.
    EXPECT_TRUE(ended.takeFirst().first().toBool());
    EXPECT_TRUE(wait.lastLoadOk());

    // With a 50 limit and no completion, ended carries false and the wait stops.
    wait.load(kSent, 50); // never comes
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, 10000));
    EXPECT_FALSE(ended.takeFirst().first().toBool());
    EXPECT_FALSE(wait.isWaiting());

    // A document completing while the next is on its way ends nothing.
    wait.expect(200);
    // The page reads as busy, so the completion is taken as one of a document still on its way and
    // ends nothing.
    page.loading = true;
    Q_EMIT page.documentCompleted(false);
    QTest::qWait(20);
    EXPECT_TRUE(ended.isEmpty());
    // The failed completion is still recorded, so lastLoadOk reads false.
    EXPECT_FALSE(wait.lastLoadOk());
    wait.cancel();
    // Waits past the 200 limit: after cancel, not even the timeout ends the wait.
    QTest::qWait(250);
    EXPECT_TRUE(ended.isEmpty());
}
