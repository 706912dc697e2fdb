/*
 * Provides the built-in DesktopShell behind Shell(): it opens URLs through QDesktopServices,
 * starts detached programs, shows a file over the session D-Bus, and runs a program whose success
 * arrives later in a callback. Shell() returns the shell last installed by SetShell, or this
 * built-in one when none is installed. SetShell returns the previous shell, so a caller can
 * restore it.
 */
#include "platform/DesktopShell.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace quillax {

namespace {

class QtDesktopShell final : public DesktopShell {
public:
    bool openUrl(const QUrl& url) override {
        if (!url.isValid()) {
            return false;
        }
        return QDesktopServices::openUrl(url);
    }

    bool startDetached(const QString& program, const QStringList& arguments) override {
        // A program counts as present when PATH has it or the name is itself an executable file;
        // otherwise false is returned without any attempt to start it.
        if (QStandardPaths::findExecutable(program).isEmpty() &&
            !QFileInfo(program).isExecutable()) {
            return false;
        }
        return QProcess::startDetached(program, arguments);
    }

    bool showItemInFolder(const QString& filePath) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.FileManager1"),
                QStringLiteral("/org/freedesktop/FileManager1"),
                QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
            call << QStringList{QUrl::fromLocalFile(filePath).toString()} << QString();
            // Blocks the calling thread for up to 5000 ms while waiting for the file manager's
            // reply.
            const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
            if (reply.type() == QDBusMessage::ReplyMessage) {
                return true;
            }
        }
        // No file manager on the bus: open the folder itself.
        return openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
    }

    void run(const QString& program, const QStringList& arguments,
             std::function<void(bool)> done) override {
        if (QStandardPaths::findExecutable(program).isEmpty() &&
            !QFileInfo(program).isExecutable()) {
            // Even a missing program is reported later from the event loop, never during run, so
            // callers see the same timing in both cases.
            QTimer::singleShot(0, QCoreApplication::instance(),
                               [done = std::move(done)] { done(false); });
            return;
        }
        // No parent: a process still running when the program ends is left alone (an opener
        // may have become the browser itself), never killed with the program.
        auto* process = new QProcess;
        process->setProgram(program);
        process->setArguments(arguments);
        // All three streams go to the null device: the child's output is discarded, and its input
        // is at end of file at once.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        // The callback is shared and cleared on first use, so done runs at most once even if both
        // FailedToStart and finished arrive.
        auto report = std::make_shared<std::function<void(bool)>>(std::move(done));
        const auto finish = [process, report](bool succeeded) {
            if (*report) {
                const auto callback = std::move(*report);
                *report = nullptr;
                callback(succeeded);
            }
            // Called after each finish; the object is freed later from the event loop, not inside
            // its own signal.
            process->deleteLater();
        };
        QObject::connect(process, &QProcess::finished, process,
                         [finish](int exitCode, QProcess::ExitStatus status) {
                             // A crash or any non-zero exit counts as failure.
                             finish(status == QProcess::NormalExit && exitCode == 0);
                         });
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [finish](QProcess::ProcessError error) {
                             // A crash is followed by finished, which reports it, so only a failed
                             // start is handled here.
                             if (error == QProcess::FailedToStart) {
                                 finish(false);
                             }
                         });
        process->start();
    }
};

QtDesktopShell& qtDesktopShell() {
    // Created on first use and kept until the program exits.
    static QtDesktopShell shell;
    return shell;
}

DesktopShell* g_shell = nullptr;

} // namespace

DesktopShell& Shell() {
    // The installed shell is not owned here and must stay alive for as long as it is installed.
    return g_shell != nullptr ? *g_shell : qtDesktopShell();
}

DesktopShell* SetShell(DesktopShell* shell) {
    // Passing nullptr brings back the built-in shell.
    DesktopShell* previous = g_shell;
    g_shell = shell;
    return previous;
}

} // namespace quillax
