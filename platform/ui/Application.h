#pragma once
// The application object: title, icon, the exception event, the message
// loop, and the guard through which every handler runs.
#include "platform/system/Exceptions.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>

namespace platform {

class TApplication : public QObject {
    Q_OBJECT
public:
    // The one application object; needs a QApplication to exist.
    static TApplication* Instance();

    QString Title() const { return title_; }
    void SetTitle(const QString& title);
    void SetIcon(const QIcon& icon);
    QIcon Icon() const { return icon_; }

    QWidget* MainForm() const { return mainForm_; }
    void SetMainForm(QWidget* form) { mainForm_ = form; }

    // Shows the main form and runs the message loop until Terminate.
    int Run();
    void ProcessMessages();
    void Terminate();
    bool Terminated() const { return terminated_; }
    void Minimize();

    // Hands an escaping exception to the exception event; the silent abort
    // is dropped. Without a receiver the standard error box shows it.
    void HandleException(QObject* sender, std::exception_ptr e);

    // The end of the desktop session: the session manager's request or
    // SIGTERM raise OnEndSession on the main thread, through the guard.
    void InstallEndSessionHandler();
    void EndSession();

    // The platform ends the process on its own when the display goes away
    // (the X server dies): OnAbruptEnd is raised on the way out, while the
    // message loop runs no more. True from then on.
    bool EndingAbruptly() const { return endingAbruptly_; }

    // Tests start a fresh run in the same process.
    void ResetForTesting();

signals:
    void OnException(QObject* Sender, const platform::ExceptionInfo& E);
    void OnEndSession();
    // Only what needs no display may run in its handlers.
    void OnAbruptEnd();

private:
    explicit TApplication(QObject* parent);
    QString title_;
    QIcon FixedImages(const QIcon& icon);
    QIcon icon_;
    QHash<qint64, QIcon> fixed_;
    QPointer<QWidget> mainForm_;
    bool terminated_ = false;
    bool sessionConnected_ = false;
    bool running_ = false;
    bool endingAbruptly_ = false;
    static void AbruptExit();
};

inline TApplication* Application() { return TApplication::Instance(); }

// Runs f; whatever escapes it goes to the application's exception event.
// Returns true when f ended normally.
template <class F>
bool Guarded(QObject* sender, F&& f) {
    try {
        f();
        return true;
    } catch (...) {
        Application()->HandleException(sender, std::current_exception());
        return false;
    }
}

} // namespace platform
