#pragma once
// Every message the program shows goes through here, so that tests can intercept it and the
// logic library needs no widgets. The widget implementation is installed by the program.

#include <QString>

namespace quillax {

enum class MsgIcon { None, Information, Error, Question, Warning };
/// YesNo has No as its default button (Enter answers No); YesNoDefaultYes is for questions whose
/// No throws something away: there Enter, Escape and closing the box all answer Yes.
enum class MsgButtons { Ok, YesNo, OkCancel, YesNoDefaultYes };
enum class MsgResult { Ok, Cancel, Yes, No };

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    /// Shows `text` titled with the product title and returns the button chosen.
    virtual MsgResult show(const QString& text, MsgIcon icon, MsgButtons buttons) = 0;
};

/// Shows a message through the installed handler. Without one (a program part running with no
/// user interface) nothing is shown, and the answer is the default button's: Ok, No for a
/// question, Yes where No would throw something away.
MsgResult ShowMessage(const QString& text, MsgIcon icon, MsgButtons buttons = MsgButtons::Ok);

/// Installs `handler` (not owned) and returns the previous one; nullptr removes it.
MessageBoxes* SetMessageBoxes(MessageBoxes* handler);

} // namespace quillax
