#include "ui/download/LoginPanel.h"
#include "ui/download/DownloadWindow.h"

#include "TestHttpServer.h"
#include "TestSupport.h"

#include "core/settings/AppValues.h"
#include "core/settings/SettingsStore.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace quillax;
using namespace quillax::test;

namespace {

/// A login page whose script builds its form well after loading, a form whose answer never
/// comes, and a form whose answer comes at once.
void AddLoginPages(TestHttpServer& server) {
    Route never;
    never.delayHeadersMs = -1;
    server.route("/never", never);
    server.route("/late", Serve(R"(<html><body><div id="box"></div><script>
setTimeout(function() {
  document.getElementById('box').innerHTML = '<form action="/sent" method="post">' +
    '<input name="userid"><input name="password" type="password">' +
    '<input type="submit" value="go"></form>';
}, 3000);
</script></body></html>)",
                                "text/html"));
    const auto form = [](const char* action) {
        return Serve(QByteArray(R"(<html><body><form action=")") + action +
                         R"(" method="post"><input name="userid"><input name="password"
type="password"><input type="submit" value="go"></form></body></html>)",
                     "text/html");
    };
    server.route("/hang", form("/never"));
    server.route("/form", form("/sent"));
    server.route("/sent", Serve("<html><body>welcome</body></html>", "text/html"));
}

} // namespace

/// Whether `done` holds within `ms`, the event loop running freely meanwhile as the browser's
/// pages need it.
bool WaitUntil(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// A panel or a window that goes while a login runs: the run ends with it, nothing it started
// (the wait for the login page, the look for the form, the wait for the answer, the pause)
// reaches it afterwards, and no signal comes. A closed window goes at once, not when the run's
// waits would have run out.
TEST(LoginPanelGoing, MidLoginNothingIsCalledIntoIt) {
    struct Step {
        const char* why;
        const char* page;
        const char* reachedAt; ///< the request that shows the run has got there
    };
    const Step steps[] = {
        {"waiting for the login page", "/never", "/never"},
        {"looking for the form", "/late", "/late"},
        {"waiting for the answer", "/hang", "/never"},
        {"pausing on the answer", "/form", "/sent"},
    };
    enum class Going { PanelDeleted, WindowClosed, WindowDeleted };
    const AppValues saved = Values();
    QTemporaryDir tmp;
    SettingsStore settings(tmp.path() + QStringLiteral("/s.ini"));
    RecordingMessageBoxes boxes;
    LoginTimeouts timeouts;
    timeouts.pageWaitMs = 60'000;
    timeouts.formWaitMs = 60'000;
    timeouts.pauseMs = 60'000;
    for (const Going going : {Going::PanelDeleted, Going::WindowClosed, Going::WindowDeleted}) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.why) + ", case " + std::to_string(int(going)));
            TestHttpServer server;
            AddLoginPages(server);
            QPointer<DownloadWindow> window;
            QPointer<LoginPanel> panel;
            if (going == Going::PanelDeleted) {
                panel = new LoginPanel(nullptr, timeouts);
                panel->show();
            } else {
                window = new DownloadWindow(settings, Values(), nullptr, {}, &timeouts);
                window->show();
                panel = window->loginPanel();
                panel->showLogin(QString());
            }
            panel->findChild<QLineEdit*>("addressEdit")->setText(server.url(step.page));
            panel->findChild<QLineEdit*>("accountEdit")->setText(QStringLiteral("demo"));
            panel->findChild<QLineEdit*>("passwordEdit")->setText(QStringLiteral("pw"));
            int heard = 0;
            QObject::connect(panel, &LoginPanel::automaticLoginEnded, [&] { ++heard; });
            QObject::connect(panel, &LoginPanel::automaticLoginSent, [&] { ++heard; });
            QObject::connect(panel, &LoginPanel::automaticLoginNotRun, [&] { ++heard; });
            panel->logInAutomatically(false);
            ASSERT_TRUE(panel->busy());
            ASSERT_TRUE(WaitUntil([&] { return server.requestCount(step.reachedAt) > 0; }, 30000));
            const int sent = server.requestCount("/sent");
            if (going == Going::PanelDeleted) {
                delete panel;
            } else if (going == Going::WindowDeleted) {
                delete window;
            } else {
                window->close();
                EXPECT_TRUE(WaitUntil([&] { return window.isNull(); }, 5000));
            }
            EXPECT_TRUE(panel.isNull());
            // The page's own script and every wait the run had started come due meanwhile.
            QTest::qWait(3500);
            EXPECT_EQ(heard, 0);
            EXPECT_EQ(server.requestCount("/sent"), sent);
            delete window;
        }
    }
    Values() = saved;
}
