/*
 * Turns user actions into desktop programs started through Shell(). Addresses are checked and
 * encoded by BrowserAddress before xdg-open or a browser sees them. Files are shown by a dbus-send
 * call to the file manager, with the folder as fallback, and text files go to the text/plain
 * default application read from its desktop entry, else to the first common editor on PATH. Each
 * external step reports back in a callback from the event loop, and each fallback runs only when
 * the step before it reported failure. Programs always receive argument lists, never a command
 * string.
 */
#include "platform/DesktopActions.h"

#include "platform/DesktopShell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace quillax {

namespace {

/// A scheme at the start: "https:", "mailto:", "file:".
bool hasScheme(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(text).hasMatch();
}

// Only these schemes must carry a host; "mailto:x" or "file:/tmp" pass without one.
bool needsHost(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("ftp");
}

/// The web browser in a new window, then the distribution's sensible choice of browser.
void openInBrowserWindow(const QString& address) {
    // startDetached returns false when the program is not found, and only then is the second
    // browser tried; whether a browser really shows the page is never checked.
    if (Shell().startDetached(QStringLiteral("x-www-browser"), {address})) {
        return;
    }
    Shell().startDetached(QStringLiteral("sensible-browser"), {address});
}

} // namespace

std::optional<QString> BrowserAddress(const QString& address) {
    const QString text = address.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QUrl url;
    if (hasScheme(text)) {
        url = QUrl(text, QUrl::TolerantMode);
    } else if (!text.contains(QRegularExpression(QStringLiteral("\\s"))) &&
               text.contains(QLatin1Char('.'))) {
        url = QUrl::fromUserInput(text); // "www.example.com/page" is a web address
    }
    if (!url.isValid() || url.scheme().isEmpty() ||
        (needsHost(url.scheme().toLower()) && url.host().isEmpty())) {
        return std::nullopt;
    }
    // Fully encoded, so spaces and non-ASCII characters reach the opener as percent escapes in a
    // single argument.
    return url.toString(QUrl::FullyEncoded);
}

void OpenInBrowser(const QString& address, bool newBrowserWindow) {
    const std::optional<QString> encoded = BrowserAddress(address);
    // A rejected address opens nothing and reports nothing.
    if (!encoded) {
        return;
    }
    if (newBrowserWindow) {
        openInBrowserWindow(*encoded);
        return;
    }
    // The desktop's opener says by its exit status whether anything handles the address;
    // the status arrives later, so the window never waits for it.
    Shell().run(QStringLiteral("xdg-open"), {*encoded}, [target = *encoded](bool opened) {
        // target is captured by value because the callback runs after OpenInBrowser has returned.
        // A non-zero exit or a failed start of xdg-open falls back to the browser, while a zero
        // exit ends it there.
        if (!opened) {
            openInBrowserWindow(target);
        }
    });
}

void ShowFileInFolderAsync(const QString& filePath, std::function<void(bool)> done) {
    // Both paths are made absolute, so the file URL and the fallback folder do not depend on the
    // current directory.
    const QString absolute = QFileInfo(filePath).absoluteFilePath();
    const QString folder = QFileInfo(absolute).absolutePath();
    Shell().run(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--reply-timeout=5000"),
                 QStringLiteral("--dest=org.freedesktop.FileManager1"),
                 QStringLiteral("/org/freedesktop/FileManager1"),
                 QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                 // dbus-send splits array values at commas: a comma in a title is encoded.
                 QStringLiteral("array:string:") +
                     QString::fromUtf8(QUrl::fromLocalFile(absolute).toEncoded())
                         .replace(QLatin1Char(','), QLatin1String("%2C")),
                 QStringLiteral("string:")},
                [folder, done = std::move(done)](bool shown) {
                    // Success means dbus-send exited with zero within the 5000 ms reply timeout.
                    // Otherwise the folder opens through Shell().openUrl, and its result is what
                    // done receives.
                    if (shown) {
                        done(true);
                        return;
                    }
                    done(Shell().openUrl(QUrl::fromLocalFile(folder)));
                });
}

namespace {

/// The keys of the file's [Desktop Entry] group (the first one; keys of action and other groups
/// are not the entry's), the first of each key counting.
QHash<QString, QString> desktopEntryKeys(const QString& entryText) {
    // Example: "[Desktop Entry]\nExec=a\n[Desktop Action x]\nExec=b\nExec=c" gives Exec=a. The
    // action header sets inEntry false while entrySeen stays true, so even a second [Desktop
    // Entry] header later would not reopen the group.
    QHash<QString, QString> keys;
    bool inEntry = false;
    bool entrySeen = false;
    for (const QString& raw : entryText.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = !entrySeen && line == QLatin1String("[Desktop Entry]");
            entrySeen = entrySeen || inEntry;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line without '=', or one starting with it (equals is 0), is skipped.
        if (!inEntry || equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        // Only the first occurrence of a key counts. Localized keys such as Name[de] stay distinct
        // keys, since the bracket is part of the key text.
        if (!keys.contains(key)) {
            keys.insert(key, line.mid(equals + 1).trimmed());
        }
    }
    return keys;
}

} // namespace

std::optional<QStringList> CommandFromDesktopEntry(const QString& entryText, const QString& path) {
    // Terminal= and Hidden= may stand anywhere in the group, after Exec= too: read it all first.
    const QHash<QString, QString> keys = desktopEntryKeys(entryText);
    if (keys.value(QStringLiteral("Terminal")) == QLatin1String("true") ||
        keys.value(QStringLiteral("Hidden")) == QLatin1String("true")) {
        return std::nullopt; // started without a terminal it would show nothing
    }
    const auto exec = keys.constFind(QStringLiteral("Exec"));
    if (exec == keys.constEnd()) {
        return std::nullopt;
    }
    // splitCommand honours quotes, so a quoted program path with spaces stays one word.
    const QStringList words = QProcess::splitCommand(*exec);
    QStringList command;
    bool placed = false;
    for (const QString& word : words) {
        // Exec=editor %U --x gives [editor, path, --x]. Each of these four codes inserts the path,
        // so Exec=a %f %U gives the path twice.
        if (word == QLatin1String("%f") || word == QLatin1String("%F") ||
            word == QLatin1String("%u") || word == QLatin1String("%U")) {
            command << path;
            placed = true;
        } else if (word.size() == 2 && word.startsWith(QLatin1Char('%'))) {
            continue; // other field codes carry nothing we have
        } else {
            command << word;
        }
    }
    // An Exec line made only of field codes leaves nothing to start.
    if (command.isEmpty()) {
        return std::nullopt;
    }
    // Without a file code the path is appended, e.g. Exec=gedit gives [gedit, path].
    if (!placed) {
        command << path;
    }
    return command;
}

QStringList CommonTextEditors() {
    return {QStringLiteral("gnome-text-editor"),
            QStringLiteral("gedit"),
            QStringLiteral("kate"),
            QStringLiteral("kwrite"),
            QStringLiteral("mousepad"),
            QStringLiteral("xed"),
            QStringLiteral("pluma"),
            QStringLiteral("featherpad"),
            QStringLiteral("leafpad")};
}

namespace {

void openWithFirstCommonEditor(const QString& path) {
    for (const QString& editor : CommonTextEditors()) {
        // findExecutable searches PATH, so editors that are not installed are skipped. If none
        // starts, nothing opens and nothing is reported.
        const QString program = QStandardPaths::findExecutable(editor);
        if (!program.isEmpty() && Shell().startDetached(program, {path})) {
            return;
        }
    }
}

} // namespace

void OpenInTextEditor(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The default application for plain text, asked without waiting for the answer.
    auto* query = new QProcess(QCoreApplication::instance());
    QObject::connect(query, &QProcess::finished, query, [query, absolute](int code) {
        const QString entry = QString::fromUtf8(query->readAllStandardOutput()).trimmed();
        query->deleteLater();
        // Only a bare file name ending in ".desktop" is accepted, and locate looks it up in the
        // standard applications folders; a name containing '/' is never used.
        if (code == 0 && entry.endsWith(QLatin1String(".desktop")) &&
            !entry.contains(QLatin1Char('/'))) {
            const QString file =
                QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entry);
            QFile desktop(file);
            if (!file.isEmpty() && desktop.open(QIODevice::ReadOnly)) {
                const std::optional<QStringList> command =
                    CommandFromDesktopEntry(QString::fromUtf8(desktop.read(64 * 1024)), absolute);
                // A returned command is never empty, so first() is the program and the rest are
                // its arguments.
                if (command && Shell().startDetached(command->first(), command->mid(1))) {
                    return;
                }
            }
        }
        openWithFirstCommonEditor(absolute);
    });
    QObject::connect(query, &QProcess::errorOccurred, query,
                     [query, absolute](QProcess::ProcessError e) {
                         // Only FailedToStart is handled here, because finished is not emitted in
                         // that case; after other errors, finished does the cleanup and the
                         // fallback.
                         if (e == QProcess::FailedToStart) {
                             query->deleteLater();
                             openWithFirstCommonEditor(absolute);
                         }
                     });
    query->start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                              QStringLiteral("text/plain")});
}

} // namespace quillax
