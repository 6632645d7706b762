#include "tests/support/TempDir.h"

#include "platform/ui/Dialogs.h"

namespace testsupport {

MessageBoxAnswerer::MessageBoxAnswerer(int answer) {
    platform::SetMessageBoxHook([this, answer](const QString& text, const QString& caption, unsigned flags) {
        boxes_.push_back({text, caption, flags});
        return answer;
    });
}

MessageBoxAnswerer::~MessageBoxAnswerer() { platform::SetMessageBoxHook(nullptr); }

} // namespace testsupport
