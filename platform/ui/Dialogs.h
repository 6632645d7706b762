#pragma once
// Message boxes by the flags the windows pass, with a hook by which tests
// answer them.
#include <QString>

#include <functional>

namespace platform {

enum : unsigned {
    MB_OK = 0x00,
    MB_YESNO = 0x04,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Modal box; runs a nested message loop, so timers keep running.
int MessageBox(const QString& text, const QString& caption, unsigned flags);
// The plain box: the application's title as caption, no icon, OK.
void ShowMessage(const QString& text);

using MessageBoxHook = std::function<int(const QString& text, const QString& caption, unsigned flags)>;
// While set, boxes are not shown: the hook answers them.
void SetMessageBoxHook(MessageBoxHook hook);

} // namespace platform
