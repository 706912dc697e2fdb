/*
 * Keeps the remembered folders in a per-user text file, one per line. Folders are compared by
 * their resolved absolute path, so different spellings of one folder count once. Reading keeps
 * each folder's first spelling and stops at the line limit. Remembering appends a new folder and
 * drops the oldest beyond that limit.
 */
#include "core/settings/FolderList.h"

#include "core/settings/AppValues.h"
#include "core/settings/TextUtil.h"
#include "platform/HttpRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillax {

QString SaveListPath() {
    return ProgramDataFolder() + QStringLiteral("/SaveList.dat");
}

QString ResolvedFolder(const QString& folder) {
    const QString text = TrimSpaces(folder);
    if (text.isEmpty()) {
        return {};
    }
    return QDir::cleanPath(QFileInfo(ExpandHomePath(text)).absoluteFilePath());
}

bool SameFolder(const QString& a, const QString& b) {
    const QString ra = ResolvedFolder(a);
    // An empty or blank text matches nothing, not even another blank text.
    return !ra.isEmpty() && ra == ResolvedFolder(b);
}

bool FolderListContains(const QStringList& folders, const QString& folder) {
    for (const QString& item : folders) {
        if (SameFolder(item, folder)) {
            return true;
        }
    }
    return false;
}

std::optional<QStringList> ReadFolderList(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QStringList folders;
    QStringList resolved;
    int lines = 0;
    // Read line by line: a huge file costs no more than its first hundred folders.
    while (lines < kMaxFolderListLines && !file.atEnd()) {
        // A line longer than this limit comes back in pieces, and each piece is taken as its own
        // line.
        QByteArray raw = file.readLine(64 * 1024);
        while (raw.endsWith('\n') || raw.endsWith('\r')) {
            raw.chop(1);
        }
        const QString line = TrimSpaces(QString::fromUtf8(raw));
        if (line.isEmpty()) {
            continue;
        }
        // Duplicate lines count toward the limit, and empty lines do not.
        ++lines;
        const QString key = ResolvedFolder(line);
        // Only the first spelling is kept: "/tmp/a/" after "/tmp/a" is dropped.
        if (resolved.contains(key)) {
            continue;
        }
        resolved << key;
        folders << line;
    }
    return folders;
}

bool WriteFolderList(const QString& path, const QStringList& folders) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray bytes;
    if (folders.isEmpty()) {
        // An empty list still writes a file, which reads back as an empty list.
        bytes = "\r\n";
    }
    for (const QString& folder : folders) {
        bytes += folder.toUtf8() + "\r\n";
    }
    return WriteBytesToFile(path, bytes);
}

QStringList RememberFolder(const QStringList& folders, const QString& folder) {
    QStringList out = folders;
    if (!TrimSpaces(folder).isEmpty() && !FolderListContains(out, folder)) {
        out << folder;
    }
    // Only the first lines of a file are read: past the limit the oldest give way.
    if (out.size() > kMaxFolderListLines) {
        // For example, 100 kept folders plus a new one make 101, and the first folder is removed.
        out.erase(out.begin(), out.begin() + (out.size() - kMaxFolderListLines));
    }
    return out;
}

} // namespace quillax
