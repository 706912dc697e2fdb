#include "ui/download/DownloadWindowHost.h"

#include "core/download/DownloadSession.h"
#include "core/settings/AppValues.h"
#include "core/settings/SettingsStore.h"
#include "ui/download/DownloadWindow.h"
#include "ui/shell/QueueKeeping.h"
#include "ui/shell/StartWindow.h"
#include "ui/shell/WindowHelpers.h"
#include "ui/shell/WindowLinks.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTreeView>

namespace quillax {

namespace {
struct Host {
    QPointer<DownloadWindow> window;
    DownloadSession* program = nullptr;
    /// Without the program's session: the one items went to while no window was open, until a
    /// window takes it. Owned by the application object until then, so it never outlives it.
    QPointer<DownloadSession> spare;
    /// Items were handed over since the last window was made: the next showing makes one.
    bool handedOver = false;
};

Host& host() {
    static Host h;
    return h;
}

DownloadSession* makeSpare() {
    auto* session = new DownloadSession(DownloadTimeouts(), QCoreApplication::instance());
    KeepSessionWith(*session, ActiveQueueKeeper());
    host().spare = session;
    return session;
}

DownloadWindow* makeWindow() {
    Host& h = host();
    if (h.program != nullptr) {
        return new DownloadWindow(*h.program, ProgramSettings(), Values());
    }
    DownloadSession* spare = h.spare != nullptr ? h.spare.data() : makeSpare();
    h.spare = nullptr;
    spare->setParent(nullptr);
    // The keeper may have changed since the items came.
    KeepSessionWith(*spare, ActiveQueueKeeper());
    return new DownloadWindow(std::unique_ptr<DownloadSession>(spare), ProgramSettings(), Values());
}
bool StoredAutoStart() {
    int value = 0;
    ProgramSettings().readSmallInt(settings_keys::kDownload, settings_keys::kAutoStart,
                                   QStringLiteral("0"), value, 0, 1);
    return value == 1;
}
} // namespace

void SetProgramDownloadSession(DownloadSession* session) {
    host().program = session;
}

DownloadSession* ProgramDownloadSession() {
    return host().program;
}

DownloadSession* DownloadSessionForWindows(bool create) {
    Host& h = host();
    if (h.program != nullptr) {
        return h.program;
    }
    if (DownloadWindow* window = LoadedDownloadWindow()) {
        return &window->session();
    }
    if (h.spare != nullptr) {
        return h.spare;
    }
    return create ? makeSpare() : nullptr;
}

DownloadWindow* LoadedDownloadWindow() {
    DownloadWindow* window = host().window;
    // A window that is closing no longer counts, though its object may live a moment longer.
    return window != nullptr && IsWindowOpen(window) ? window : nullptr;
}

DownloadWindow* EnsureDownloadWindow() {
    if (DownloadWindow* window = LoadedDownloadWindow()) {
        return window;
    }
    DownloadWindow* window = makeWindow();
    host().window = window;
    host().handedOver = false;
    // The start window hides while a work window is open and comes back when all are closed.
    if (StartWindow* cover = StartWindow::instance()) {
        cover->registerWorkWindow(window);
    }
    return window;
}

DownloadQueue* DownloadWindowQueue(bool create) {
    DownloadSession* session = DownloadSessionForWindows(create);
    if (session == nullptr) {
        return nullptr;
    }
    if (create && LoadedDownloadWindow() == nullptr) {
        host().handedOver = true;
        // With automatic start the list is worked while the analysis goes on, and the window's
        // monitor and login panel do that: it is made now, hidden, as before the session.
        if (StoredAutoStart()) {
            EnsureDownloadWindow();
        }
    }
    return &session->queue();
}

void ShowDownloadWindow(DownloadWindowShow how) {
    DownloadWindow* window = LoadedDownloadWindow();
    if (window == nullptr && (how == DownloadWindowShow::Raised || host().handedOver)) {
        window = EnsureDownloadWindow();
    }
    if (window == nullptr) {
        return;
    }
    if (how == DownloadWindowShow::Restored || how == DownloadWindowShow::KeepMinimised) {
        window->listView()->viewport()->update();
    }
    if (window->isHidden()) {
        window->show();
    }
    if (how == DownloadWindowShow::Restored && window->isMinimized()) {
        window->showNormal();
    }
    if (how == DownloadWindowShow::Raised) {
        window->raise();
    }
}

} // namespace quillax
