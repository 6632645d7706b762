/*
 * Turns a text, a caption and a flag word into a modal Qt message box and returns the answer as
 * one of the ID values. While a hook is set, the hook answers instead and no box is shown. Once
 * the application has terminated, the default answer is returned without a box. ShowMessage is the
 * plain OK case built on MessageBox.
 */
#include "platform/ui/Dialogs.h"

#include "platform/ui/Application.h"

#include <QMessageBox>

namespace platform {
namespace {
MessageBoxHook& Hook() {
    // A function-local static that stays empty until a hook is set, so boxes are shown by default.
    static MessageBoxHook hook;
    return hook;
}
} // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

int MessageBox(const QString& text, const QString& caption, unsigned flags) {
    if (Hook()) return Hook()(text, caption, flags);
    // Once the program is ending nobody answers: no box, the default answer.
    if (Application()->Terminated()) return (flags & 0x0F) == MB_YESNO ? IDNO : IDOK;

    QMessageBox box(Application()->MainForm());
    box.setWindowTitle(caption);
    box.setText(text);
    // The high nibble picks the icon and the low nibble picks the buttons. For example, MB_YESNO |
    // MB_ICONQUESTION is 0x24, which masks to 0x20 here and to MB_YESNO below; any other low
    // nibble gives a lone OK button.
    switch (flags & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    if ((flags & 0x0F) == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

void ShowMessage(const QString& text) { MessageBox(text, Application()->Title(), MB_OK); }

} // namespace platform
