#pragma once
// What tests of the windows use: the program folder and waiting, plus
// answering the dialogs a window opens. Engine tests include the
// window-free headers it gathers instead.
#include "tests/support/PrintTo.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

namespace testsupport {

// Answers the next modal dialog of type D once it is up.
template <class D>
void AnswerModal(std::function<void(D*)> act) {
    QTimer::singleShot(0, [act] {
        WaitUntil([] { return qobject_cast<D*>(QApplication::activeModalWidget()) != nullptr; }, 30000);
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) act(d);
    });
}

// Shows the window and handles events until it has been painted once, so
// that what a test measures next is not charged with the first paint.
bool ShowPainted(QWidget& window, int timeoutMs = 10000);

// Answers message boxes while alive and records what they showed.
struct BoxRecord {
    QString text, caption;
    unsigned flags;
};
class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(int answer = 1);
    ~MessageBoxAnswerer();
    const std::vector<BoxRecord>& Boxes() const { return boxes_; }

private:
    std::vector<BoxRecord> boxes_;
};

} // namespace testsupport
