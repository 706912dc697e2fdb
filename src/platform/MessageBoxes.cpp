/*
 * One global handler pointer receives every message; with none installed, ShowMessage shows
 * nothing and returns each button set's default answer.
 */
#include "platform/MessageBoxes.h"

namespace quillax {

namespace {
// Not owned; SetMessageBoxes returns the old pointer so that a test can put it back.
MessageBoxes* g_handler = nullptr;
}

MsgResult ShowMessage(const QString& text, MsgIcon icon, MsgButtons buttons) {
    if (g_handler != nullptr) {
        return g_handler->show(text, icon, buttons);
    }
    switch (buttons) {
    case MsgButtons::Ok:
        return MsgResult::Ok;
    case MsgButtons::YesNo:
        return MsgResult::No;
    case MsgButtons::YesNoDefaultYes:
        return MsgResult::Yes;
    case MsgButtons::OkCancel:
        break;
    }
    return MsgResult::Cancel;
}

MessageBoxes* SetMessageBoxes(MessageBoxes* handler) {
    MessageBoxes* previous = g_handler;
    g_handler = handler;
    return previous;
}

} // namespace quillax
