#include "platform/ui/Application.h"

#include "platform/ui/Binding.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Form.h"
#include "platform/system/ProgramEnd.h"
#include "platform/system/ProgramPath.h"

#include <QApplication>
#include <QDialog>
#include <QMetaMethod>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {
TApplication* g_runningApp = nullptr;  // while its message loop runs
} // namespace

TApplication* TApplication::Instance() {
    static QPointer<TApplication> instance;
    if (!instance) instance = new TApplication(qApp);
    return instance;
}

TApplication::TApplication(QObject* parent) : QObject(parent) {
    // Only Terminate ends the program: a hidden or closed window does not.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::SetTitle(const QString& title) {
    title_ = title;
    SetApplicationTitle(title);
    // Not Qt's display name: Qt would append it to every window's and box's
    // own title.
}

// A scalable icon reaches every window as four large images, rendered and
// sent to the display server at each change; the animation changes it every
// 600 ms. Fixed images of the sizes panels and title bars use, made once per
// icon, cost a fifth of that.
QIcon TApplication::FixedImages(const QIcon& icon) {
    if (icon.isNull() || !icon.availableSizes().isEmpty()) return icon;
    auto it = fixed_.find(icon.cacheKey());
    if (it != fixed_.end()) return *it;
    QIcon images;
    for (int side : {16, 22, 24, 32, 48}) images.addPixmap(icon.pixmap(QSize(side, side), 1.0));
    return *fixed_.insert(icon.cacheKey(), images);
}

void TApplication::SetIcon(const QIcon& icon) {
    icon_ = icon;
    QApplication::setWindowIcon(FixedImages(icon));
}

int TApplication::Run() {
    if (terminated_) return 0;
    if (mainForm_) mainForm_->show();
    if (terminated_) return 0;
    static const bool hooked = std::atexit(&TApplication::AbruptExit) == 0;
    (void)hooked;
    running_ = true;
    g_runningApp = this;
    const int rc = QApplication::exec();
    g_runningApp = nullptr;
    running_ = false;
    return rc;
}

void TApplication::AbruptExit() {
    // Reached by exit() from inside the message loop: the platform gave up
    // (Qt's X11 connection does so when the server goes away).
    TApplication* app = g_runningApp;
    if (!app || !app->running_ || app->endingAbruptly_) return;
    app->running_ = false;
    app->endingAbruptly_ = true;
    emit app->OnAbruptEnd();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::Terminate() {
    terminated_ = true;
    MarkProgramEnding();
    // The loop ends after the current message. No window is asked to close
    // first: one whose step is still running stays until that step ends,
    // and must not keep the program from ending then.
    if (running_) {
        QCoreApplication::exit(0);
        return;
    }
    // Before the message loop runs, no loop would end: a box of the
    // start-up is given up instead (its default answer), and a window shown
    // modal is closed as its own close button would, once a step running
    // under it has ended.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->isModal())
            d->reject();
        else if (auto* f = qobject_cast<TForm*>(w); f && f->Modal())
            f->close();
    }
}

void TApplication::Minimize() {
    if (mainForm_) mainForm_->showMinimized();
}

void TApplication::HandleException(QObject* sender, std::exception_ptr e) {
    const ExceptionInfo info = DescribeException(e);
    if (info.silent) return;
    if (isSignalConnected(QMetaMethod::fromSignal(&TApplication::OnException))) {
        // The exception event's own handler is guarded too: what it raises
        // would come back here, and would be told forever. It goes no further.
        static thread_local bool handling = false;
        if (handling) return;
        struct Handling {
            Handling() { handling = true; }
            ~Handling() { handling = false; }
        } scope;
        emit OnException(sender, info);
        return;
    }
    MessageBox(info.message, title_, MB_OK | MB_ICONERROR);
}

namespace {
int g_signalPipe[2] = {-1, -1};

void OnSigTerm(int) {
    // A request on the main thread gives up at once, before the loop sees this.
    MarkProgramEnding();
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[0], &c, 1);
}
} // namespace

void TApplication::InstallEndSessionHandler() {
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
        Bind(notifier, &QSocketNotifier::activated, this, [this] {
            char c;
            [[maybe_unused]] ssize_t n = ::read(g_signalPipe[1], &c, 1);
            EndSession();
        });
        struct sigaction sa {};
        sa.sa_handler = OnSigTerm;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
    }
    if (!sessionConnected_) {
        sessionConnected_ = true;
        Bind(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { EndSession(); });
    }
}

void TApplication::EndSession() {
    // Before any window listens (early in the start-up) the program simply ends.
    if (!isSignalConnected(QMetaMethod::fromSignal(&TApplication::OnEndSession))) {
        Terminate();
        return;
    }
    emit OnEndSession();
}

void TApplication::ResetForTesting() {
    terminated_ = false;
    ClearProgramEndingForTesting();
    mainForm_ = nullptr;
}

} // namespace platform
