/*
 * Declares the demo site's command-line options on a QCommandLineParser and, after the parser has
 * read the arguments, checks their values and copies them into a DemoCommandLine. AddDemoOptions
 * must run before parsing and ReadDemoOptions after it. Whole numbers go through ReadInt, each
 * with its own range; the other options are taken as text. Reading stops at the first bad value
 * and returns a message that names the option. An integer option that is left out keeps whatever
 * its field already held.
 */
#include "DemoCommandLine.h"

#include <QCommandLineParser>
#include <limits>

namespace quillax::demo {

namespace {

/// A whole number from `minimum` to `maximum`, or the fallback when the option is not given.
bool ReadInt(const QCommandLineParser& parser, const QString& name, int minimum, int maximum,
             int* value, QString* error) {
    // Not given on the command line: the caller's value stays as it is and no error is set, so the
    // field must already hold its default. isSet does not count the default value declared in
    // AddDemoOptions.
    if (!parser.isSet(name)) {
        return true;
    }
    bool ok = false;
    // Text that is not a whole number, or does not fit in an int, leaves ok false and lands in the
    // error branch below.
    const int read = parser.value(name).toInt(&ok);
    // A maximum of INT_MAX means no upper bound, so the message names only the minimum. For
    // example, --per-page 0 gives "--per-page: expected a whole number of at least 1", and --port
    // 70000 gives "--port: expected a whole number from 0 to 65534".
    if (!ok || read < minimum || read > maximum) {
        *error = maximum == std::numeric_limits<int>::max()
                     ? QStringLiteral("--%1: expected a whole number of at least %2")
                           .arg(name)
                           .arg(minimum)
                     : QStringLiteral("--%1: expected a whole number from %2 to %3")
                           .arg(name)
                           .arg(minimum)
                           .arg(maximum);
        // On failure *value is left untouched and only *error is written.
        return false;
    }
    *value = read;
    return true;
}

} // namespace

// Every option here takes a value. The fourth element of an entry is the default that value()
// returns and the help text shows. keep-ports, follow-queue, follow-settings, log and
// exit-with-pid have no default, so value() gives an empty string for them when they are left out.
void AddDemoOptions(QCommandLineParser& parser) {
    // Built only to print its field defaults in the help text, so the help and the struct agree.
    const DemoOptions defaults;
    parser.addOptions({
        {QStringLiteral("port"),
         QStringLiteral("Port of the site; the full-text server listens on the next one, N+1 "
                        "(0: free ports, or the kept ones with --keep-ports)."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("keep-ports"),
         QStringLiteral("Keep the two ports in FILE: the next start listens on them again, and "
                        "on new ones only when they are taken."),
         QStringLiteral("FILE")},
        {QStringLiteral("follow-queue"),
         QStringLiteral("The demo program's kept queue (queue.sqlite): when a kept port is "
                        "replaced, its addresses of the old port are moved to the new one, "
                        "unless the program runs."),
         QStringLiteral("FILE")},
        {QStringLiteral("follow-settings"),
         QStringLiteral("The demo program's settings file: its login address follows the ports "
                        "in the same way."),
         QStringLiteral("FILE")},
        {QStringLiteral("records"), QStringLiteral("Number of records."), QStringLiteral("N"),
         QString::number(defaults.records)},
        {QStringLiteral("per-page"), QStringLiteral("Results per page."), QStringLiteral("N"),
         QString::number(defaults.perPage)},
        {QStringLiteral("login"),
         QStringLiteral("Login gate in front of the full texts: on or off."),
         QStringLiteral("on|off"), QStringLiteral("on")},
        {QStringLiteral("account"), QStringLiteral("Demo account."), QStringLiteral("NAME"),
         defaults.account},
        {QStringLiteral("password"), QStringLiteral("Demo password."), QStringLiteral("TEXT"),
         defaults.password},
        {QStringLiteral("log"),
         QStringLiteral("Log every request: a folder (requests.log is written there) or - for "
                        "standard output. Each line: date and time to the millisecond, the "
                        "server that answered (127.0.0.1:PORT), method, path, status, and "
                        "retry-after=S when the answer asked to wait."),
         QStringLiteral("DIR|-")},
        {QStringLiteral("slow-ms"),
         QStringLiteral("How long the slow record page takes to answer, in milliseconds."),
         QStringLiteral("MS"), QString::number(defaults.slowRecordMs)},
        {QStringLiteral("drip-ms"),
         QStringLiteral("Pause between the pieces of the slow PDF, in milliseconds."),
         QStringLiteral("MS"), QString::number(defaults.dripIntervalMs)},
        {QStringLiteral("notice"),
         QStringLiteral("Version number in the update notice /Quillax/newver.txt (the "
                        "program's own unless given, so no update is announced; empty: none, "
                        "404)."),
         QStringLiteral("A.B.C"), defaults.notice},
        {QStringLiteral("throttle"),
         QStringLiteral("At most N PDFs a minute per client address on each of the site's two "
                        "servers, evenly spaced (one every "
                        "60/N s, no burst); an earlier one gets 429 with a Retry-After, rounded "
                        "up to whole seconds, after which the next one passes (0: no limit)."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("session-minutes"),
         QStringLiteral("A login lasts M minutes; then PDFs get the login page (0: for ever)."),
         QStringLiteral("M"), QStringLiteral("0")},
        {QStringLiteral("flaky"),
         QStringLiteral("A fraction P (0 to 1) of PDF requests is answered 503 with "
                        "Retry-After: 1."),
         QStringLiteral("P"), QStringLiteral("0")},
        {QStringLiteral("seed"),
         QStringLiteral("Seed of the flaky answers: the same seed, the same answers in order."),
         QStringLiteral("K"), QString::number(defaults.seed)},
        {QStringLiteral("exit-with-pid"),
         QStringLiteral("Exit when the process with this id has ended."), QStringLiteral("PID")},
    });
}

// The integer checks run in the order written, and the || chain stops at the first failure. Only
// that option's message is returned, and the fields after it keep their old values. The text
// options are copied only once every check has passed.
QString ReadDemoOptions(const QCommandLineParser& parser, DemoCommandLine* line) {
    constexpr int kAny = std::numeric_limits<int>::max();
    DemoOptions& options = line->options;
    QString error;
    // The seed goes through an int so that ReadInt can check its range. Only 0 to INT_MAX is
    // accepted; the value is then widened back to quint32.
    int seed = static_cast<int>(options.seed);
    // records may be 0, but per-page must be at least 1 because pages are counted by dividing by
    // it. exit-with-pid must be at least 1 when given; leaving it out keeps 0, which means none.
    if (!ReadInt(parser, QStringLiteral("records"), 0, kAny, &options.records, &error) ||
        !ReadInt(parser, QStringLiteral("per-page"), 1, kAny, &options.perPage, &error) ||
        !ReadInt(parser, QStringLiteral("slow-ms"), 0, kAny, &options.slowRecordMs, &error) ||
        !ReadInt(parser, QStringLiteral("drip-ms"), 0, kAny, &options.dripIntervalMs, &error) ||
        !ReadInt(parser, QStringLiteral("throttle"), 0, kAny, &options.throttlePerMinute, &error) ||
        !ReadInt(parser, QStringLiteral("session-minutes"), 0, kAny, &options.sessionMinutes,
                 &error) ||
        !ReadInt(parser, QStringLiteral("seed"), 0, kAny, &seed, &error) ||
        // The full-text server takes the port after the site's.
        !ReadInt(parser, QStringLiteral("port"), 0, 65534, &line->port, &error) ||
        !ReadInt(parser, QStringLiteral("exit-with-pid"), 1, kAny, &line->exitWithPid, &error)) {
        return error;
    }
    options.seed = static_cast<quint32>(seed);
    // value() falls back to the declared default "on". The comparison is exact, so "ON" or "yes"
    // is refused.
    const QString login = parser.value(QStringLiteral("login"));
    if (login != QLatin1String("on") && login != QLatin1String("off")) {
        return QStringLiteral("--login: expected on or off");
    }
    options.loginGate = login == QLatin1String("on");
    // Read only when given; otherwise options.flaky keeps its prior value. The range test also
    // refuses infinities, because they fall outside 0 to 1.
    if (parser.isSet(QStringLiteral("flaky"))) {
        bool ok = false;
        const double flaky = parser.value(QStringLiteral("flaky")).toDouble(&ok);
        // Written so that "nan", which reads as a number, is turned away too.
        if (!ok || !(flaky >= 0 && flaky <= 1)) {
            return QStringLiteral("--flaky: expected a fraction from 0 to 1");
        }
        options.flaky = flaky;
    }
    // These values are not checked. An empty account or password given on the command line is
    // taken as is, and the login form then matches only empty fields.
    options.account = parser.value(QStringLiteral("account"));
    options.password = parser.value(QStringLiteral("password"));
    options.logTarget = parser.value(QStringLiteral("log"));
    // The notice may be empty on purpose; the site then answers /Quillax/newver.txt with 404.
    options.notice = parser.value(QStringLiteral("notice"));
    // Each of these is empty when not given, which means no ports file and no followed files.
    line->keepPorts = parser.value(QStringLiteral("keep-ports"));
    line->followQueue = parser.value(QStringLiteral("follow-queue"));
    line->followSettings = parser.value(QStringLiteral("follow-settings"));
    // An empty string tells the caller that every value was good.
    return QString();
}

} // namespace quillax::demo
