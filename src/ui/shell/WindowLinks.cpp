/*
 * Keeps the program-wide settings pointer, falling back to a function-local default store while
 * none is set, and the single WindowLinks and OptionsNotifier objects, each made on first use.
 */
#include "ui/shell/WindowLinks.h"

#include "core/settings/SettingsStore.h"

namespace quillax {

namespace {
SettingsStore* g_settings = nullptr;
} // namespace

SettingsStore& ProgramSettings() {
    if (g_settings != nullptr) {
        return *g_settings;
    }
    static SettingsStore fallback;
    return fallback;
}

void SetProgramSettings(SettingsStore* settings) {
    g_settings = settings;
}

WindowLinks& Links() {
    static WindowLinks links;
    return links;
}

OptionsNotifier& OptionsNotifier::instance() {
    static OptionsNotifier notifier;
    return notifier;
}

} // namespace quillax
