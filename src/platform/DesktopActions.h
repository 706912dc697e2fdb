#pragma once
// Desktop actions behind the desktop shell: opening an address in the user's browser, showing a
// stored file in its folder and opening it in the text editor, none of them making the window
// wait for the desktop.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace quillax {

/// Opens `address` with the desktop's default handler (`xdg-open`); when that ends in failure,
/// or at once when `newBrowserWindow` is set, opens it in the web browser (`x-www-browser`,
/// then `sensible-browser`). Returns at once: the opener's exit status is read later, from the
/// event loop. An address that is no URL opens nothing. Failures are silent.
void OpenInBrowser(const QString& address, bool newBrowserWindow);

/// `address` in the encoded form a browser is given ("a%20b?q=%E4%B8%AD" stays encoded), or
/// nothing when it is not a URL: empty, words with spaces, a web address without a host.
/// A text without a scheme that looks like a host name ("www.example.com/a") is taken as http.
std::optional<QString> BrowserAddress(const QString& address);

/// Asks the file manager over D-Bus to show `filePath` selected; when it does not answer or
/// refuses, opens the folder instead. `done(true)` once either worked, `done(false)` when
/// neither did; called later, from the event loop.
void ShowFileInFolderAsync(const QString& filePath, std::function<void(bool)> done);

/// The program and arguments that a desktop entry's Exec line gives for opening `path`
/// (field codes %f %F %u %U replaced by the path, the others dropped); nothing when the entry
/// has no usable Exec line.
std::optional<QStringList> CommandFromDesktopEntry(const QString& entryText, const QString& path);
/// Editors tried, in this order, when the desktop names no default for text files.
QStringList CommonTextEditors();
/// Opens `path` in the desktop's default application for text/plain, else in the first common
/// editor found on PATH; never through a shell. Returns at once.
void OpenInTextEditor(const QString& path);

} // namespace quillax
