/*
 * Shows a window and waits, with events handled, until a paint event reaches it.
 * MessageBoxAnswerer installs a hook that records each message box and returns a fixed answer, and
 * clears the hook when destroyed.
 */
#include "tests/support/TempDir.h"

#include "platform/ui/Dialogs.h"

#include <QEvent>
#include <QWidget>

namespace testsupport {

bool ShowPainted(QWidget& window, int timeoutMs) {
    struct PaintSeen : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* e) override {
            seen |= e->type() == QEvent::Paint;
            // Returning false lets the paint go on to the window.
            return false;
        }
    } paint;
    window.installEventFilter(&paint);
    window.show();
    const bool painted = WaitUntil([&] { return paint.seen; }, timeoutMs);
    window.removeEventFilter(&paint);
    return painted;
}

MessageBoxAnswerer::MessageBoxAnswerer(int answer) {
    platform::SetMessageBoxHook([this, answer](const QString& text, const QString& caption, unsigned flags) {
        boxes_.push_back({text, caption, flags});
        return answer;
    });
}

MessageBoxAnswerer::~MessageBoxAnswerer() { platform::SetMessageBoxHook(nullptr); }

} // namespace testsupport
