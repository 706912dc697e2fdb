// quillax-demo-site: the demo library site on 127.0.0.1. The first line it prints is
// "listening http://127.0.0.1:PORT/", so scripts and tests can read the address.

#include "DemoCommandLine.h"
#include "DemoSite.h"
#include "KeptPorts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <signal.h>

using quillax::demo::DemoCommandLine;
using quillax::demo::DemoOptions;
using quillax::demo::DemoPorts;
using quillax::demo::DemoSite;
using quillax::demo::FollowResult;

namespace {

// Keeps the ports in use for the next start, after moving the demo program's addresses of the
// old ports to them. Returns the lines that say what moved. `unreadable`: the kept ports could
// not be read, so the old ports are not known and nothing can follow.
QString keepPorts(const DemoCommandLine& line, const DemoPorts& kept, bool unreadable,
                  const DemoPorts& now) {
    if (line.keepPorts.isEmpty()) {
        return QString();
    }
    const QHash<quint16, quint16> moves = quillax::demo::PortMoves(kept, now);
    QString said;
    if (unreadable) {
        said += QStringLiteral("cannot read the kept ports in %1: the site took new ones, and "
                               "kept rows naming the old ones were not moved\n")
                    .arg(line.keepPorts);
    }
    for (auto it = moves.cbegin(); it != moves.cend(); ++it) {
        said +=
            QStringLiteral("moved 127.0.0.1:%1 to 127.0.0.1:%2\n").arg(it.key()).arg(it.value());
    }
    const FollowResult followed =
        quillax::demo::FollowMovedPorts(line.followQueue, line.followSettings, moves);
    switch (followed.outcome) {
    case FollowResult::Outcome::Moved:
        if (!moves.isEmpty()) {
            said += QStringLiteral("kept rows moved %1, login address %2\n")
                        .arg(followed.rows)
                        .arg(followed.loginAddress ? QStringLiteral("moved")
                                                   : QStringLiteral("unchanged"));
        }
        // Written only when they changed: a start on the kept ports needs no write, so a demo
        // folder that cannot be written does not say that they cannot be kept.
        if (now != kept && !quillax::demo::WriteKeptPorts(line.keepPorts, now)) {
            said += QStringLiteral("cannot keep the ports in %1\n").arg(line.keepPorts);
        }
        break;
    case FollowResult::Outcome::Running:
        // The running program keeps the old addresses, and the kept ports stay those it uses.
        said += QStringLiteral("kept rows not moved: the demo program is running\n");
        break;
    case FollowResult::Outcome::Failed:
        // Kept as they were, so the next start tries again.
        said += QStringLiteral("kept rows not moved: %1\n").arg(followed.error);
        break;
    }
    return said;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillax-demo-site"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The Quillax demo library site: search, result pages, record pages, generated PDFs, a "
        "login gate and faults on chosen records, on 127.0.0.1 only."));
    parser.addHelpOption();
    quillax::demo::AddDemoOptions(parser);
    parser.process(app);
    DemoCommandLine line;
    const QString error = quillax::demo::ReadDemoOptions(parser, &line);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 2;
    }
    const DemoOptions& options = line.options;
    const int port = line.port;

    // A fixed port is that one and the next; otherwise the kept ones, or free ones where those
    // are taken.
    bool unreadable = false;
    const DemoPorts kept = line.keepPorts.isEmpty()
                               ? DemoPorts{}
                               : quillax::demo::ReadKeptPorts(line.keepPorts, &unreadable);
    const DemoPorts wanted =
        port != 0 ? DemoPorts{static_cast<quint16>(port), static_cast<quint16>(port + 1)} : kept;
    DemoSite site(options);
    if (!site.start(wanted.site, wanted.fullText, port == 0)) {
        if (port != 0) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1:%d and 127.0.0.1:%d\n", port,
                         port + 1);
        } else {
            std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        }
        return 1;
    }
    // Said before the login line, which tells the launcher that the program may start: by then
    // the program's files name the ports the site listens on.
    QString notes = keepPorts(line, kept, unreadable, {site.port(), site.fullTextPort()});
    if (!site.writesLog()) {
        notes += QStringLiteral("cannot write the request log in %1\n").arg(options.logTarget);
    }
    std::printf("listening %s\n", site.baseUrl().toUtf8().constData());
    std::printf("full texts %s\n", site.fullTextBaseUrl().toUtf8().constData());
    if (!notes.isEmpty()) {
        std::printf("%s", notes.toUtf8().constData());
    }
    std::printf("login %s account %s password %s gate %s\n", site.loginUrl().toUtf8().constData(),
                options.account.toUtf8().constData(), options.password.toUtf8().constData(),
                options.loginGate ? "on" : "off");
    std::fflush(stdout);

    // Ends with the process that started it, even when that one was killed outright.
    QTimer watch;
    if (line.exitWithPid > 0) {
        const pid_t parent = static_cast<pid_t>(line.exitWithPid);
        QObject::connect(&watch, &QTimer::timeout, &app, [parent] {
            if (::kill(parent, 0) != 0 && errno == ESRCH) {
                QCoreApplication::quit();
            }
        });
        watch.start(500);
    }
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        std::signal(sig, [](int) { std::_Exit(0); });
    }
    return QCoreApplication::exec();
}
