#pragma once
// Handlers are bound to events through the guard, on the receiving side:
// whatever a handler raises goes to the application's exception event (the
// silent abort is dropped there) and never travels back through the
// emission, so every other receiver still runs, and a queued call ends in
// the guard too. Emitting sites emit plainly.
#include "platform/ui/Application.h"

#include <QMetaMethod>
#include <QObject>

#include <functional>
#include <type_traits>
#include <utility>

namespace platform {

// Runs a handler bound to signal of sender. An emitting site that must know
// whether its handlers ended normally (a close request that a handler
// refuses with the silent abort) holds a HandlerOutcome while it emits.
void RunHandler(QObject* receiver, const QObject* sender, int signalIndex, const std::function<void()>& handler);

class HandlerOutcome {
public:
    HandlerOutcome(const QObject* sender, const QMetaMethod& signal);
    ~HandlerOutcome();
    HandlerOutcome(const HandlerOutcome&) = delete;
    HandlerOutcome& operator=(const HandlerOutcome&) = delete;
    // A handler of this emission ended by an exception.
    bool Failed() const { return failed_; }

private:
    friend void RunHandler(QObject*, const QObject*, int, const std::function<void()>&);
    const QObject* sender_;
    int signal_;
    bool failed_ = false;
    HandlerOutcome* outer_;
};

// Binds a member function of receiver (a slot or not) to a signal.
template <class Sender, class Signal, class Receiver, class... Args>
QMetaObject::Connection Bind(const Sender* sender, Signal signal, Receiver* receiver, void (Receiver::*handler)(Args...),
                             Qt::ConnectionType type = Qt::AutoConnection) {
    const int index = QMetaMethod::fromSignal(signal).methodIndex();
    return QObject::connect(
        sender, signal, receiver,
        [sender, index, receiver, handler](Args... args) {
            RunHandler(receiver, sender, index, [&] { (receiver->*handler)(args...); });
        },
        type);
}

// A function object called through the guard; it takes as many of the
// signal's arguments as the function does, as Qt finds by trying.
template <class F>
struct GuardedCall {
    QObject* context;
    const QObject* sender;
    int signal;
    F handler;
    template <class... A>
        requires std::is_invocable_v<F&, A&...>
    void operator()(A&&... args) {
        RunHandler(context, sender, signal, [&] { handler(args...); });
    }
};

// Binds a function object that runs for context (and goes with it).
template <class Sender, class Signal, class F,
          std::enable_if_t<!std::is_member_function_pointer_v<std::decay_t<F>>, int> = 0>
QMetaObject::Connection Bind(const Sender* sender, Signal signal, QObject* context, F&& handler,
                             Qt::ConnectionType type = Qt::AutoConnection) {
    const int index = QMetaMethod::fromSignal(signal).methodIndex();
    return QObject::connect(sender, signal, context,
                            GuardedCall<std::decay_t<F>>{context, sender, index, std::forward<F>(handler)}, type);
}

// Binds by name, as a layout names them: signal and slot are normalized
// signatures ("OnClick()", "BAtivarClick()"). False when either is unknown
// or their arguments do not match.
bool BindByName(QObject* sender, const char* signal, QObject* receiver, const char* slot,
                Qt::ConnectionType type = Qt::AutoConnection);

// One connection of a window's layout: objects by name, the window itself
// under its own name.
struct LayoutBinding {
    const char* sender;
    const char* signal;
    const char* receiver;
    const char* slot;
};

// Makes a layout's connections through the guard; raises when one names
// what the window lacks.
void BindLayout(QWidget* form, const LayoutBinding* bindings, std::size_t count);
template <std::size_t N>
void BindLayout(QWidget* form, const LayoutBinding (&bindings)[N]) {
    BindLayout(form, bindings, N);
}

} // namespace platform
