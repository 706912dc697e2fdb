#include "ui/download/DownloadWindowHost.h"

#include "core/settings/AppValues.h"
#include "core/settings/SettingsStore.h"
#include "ui/download/DownloadWindow.h"
#include "ui/shell/StartWindow.h"
#include "ui/shell/WindowHelpers.h"

#include <QPointer>
#include <QTreeView>

namespace quillax {

namespace {
QPointer<DownloadWindow>& current() {
    static QPointer<DownloadWindow> window;
    return window;
}
} // namespace

DownloadWindow* LoadedDownloadWindow() {
    DownloadWindow* window = current();
    // A window that is closing no longer counts, though its object may live a moment longer.
    return window != nullptr && IsWindowOpen(window) ? window : nullptr;
}

DownloadWindow* EnsureDownloadWindow() {
    if (DownloadWindow* window = LoadedDownloadWindow()) {
        return window;
    }
    static SettingsStore settings;
    auto* window = new DownloadWindow(settings, Values());
    current() = window;
    // The start window hides while a work window is open and comes back when all are closed.
    if (StartWindow* cover = StartWindow::instance()) {
        cover->registerWorkWindow(window);
    }
    return window;
}

DownloadQueue* DownloadWindowQueue(bool create) {
    DownloadWindow* window = create ? EnsureDownloadWindow() : LoadedDownloadWindow();
    return window != nullptr ? &window->list() : nullptr;
}

void ShowDownloadWindow(DownloadWindowShow how) {
    DownloadWindow* window =
        how == DownloadWindowShow::Raised ? EnsureDownloadWindow() : LoadedDownloadWindow();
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
