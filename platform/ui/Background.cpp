#include "platform/ui/Background.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <memory>
#include <thread>

namespace platform {

void RunInBackground(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    struct State {
        std::exception_ptr failure;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    std::thread worker([&work, state, app] {
        try {
            work();
        } catch (...) {
            state->failure = std::current_exception();
        }
        // Queued behind the events work raised for this thread, so those
        // are handled before the caller goes on.
        QMetaObject::invokeMethod(app, [state] { state->done = true; }, Qt::QueuedConnection);
    });
    struct Join {
        std::thread& t;
        ~Join() { t.join(); }
    } join{worker};
    // Not a loop of its own: a request to end the program must not cut the
    // work's following steps off.
    while (!state->done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (state->failure) std::rethrow_exception(state->failure);
}

} // namespace platform
