#pragma once
// The download window of a run: created on first showing, gone once closed. It shows the
// program's download session, which main makes at start and which outlives every window.

#include <memory>

class QWidget;

namespace quillax {

class DownloadQueue;
class DownloadSession;
class DownloadWindow;

/// The program's download session, set by main for the run (nullptr when the run ends). Without
/// one (tests of single windows) each window gets a session of its own that goes with it.
void SetProgramDownloadSession(DownloadSession* session);
DownloadSession* ProgramDownloadSession();
/// The session the next window shows: the program's, or the one items were handed to while no
/// window was open (made then); nullptr when there is neither.
DownloadSession* DownloadSessionForWindows(bool create);

/// The download window while it is loaded (shown or hidden), or nullptr.
DownloadWindow* LoadedDownloadWindow();
/// The loaded download window; one is created, hidden, when there is none.
DownloadWindow* EnsureDownloadWindow();

// What the search window needs of the downloads, without their headers: the queue that takes
// the analysed items, and the window's showing.

/// The session's list as the queue that analysed items are handed to; no window is made for
/// it. `create` false (a search window that closes): only a queue that exists already.
DownloadQueue* DownloadWindowQueue(bool create);

enum class DownloadWindowShow {
    IfHidden,      ///< shown if loaded and hidden; nothing else
    Restored,      ///< the list repainted, shown if hidden, restored if minimised
    KeepMinimised, ///< the list repainted, shown if hidden, a minimised window stays so
    Raised,        ///< made if none is loaded, shown and raised
};
/// Shows the download window as asked. A window is made for items handed over since the last
/// one closed; otherwise none is, except for `Raised`.
void ShowDownloadWindow(DownloadWindowShow how);

} // namespace quillax
