#include "platform/ui/Binding.h"

#include "platform/system/Exceptions.h"

#include <QPointer>
#include <QWidget>

namespace platform {

namespace {
thread_local HandlerOutcome* t_outcomes = nullptr;

// The receiving end of a connection made by name: Qt calls it with the
// signal's arguments, and it calls the handler inside the guard.
class GuardedSlot : public QObject {
public:
    GuardedSlot(QObject* receiver, const QObject* sender, int signalIndex, int slotIndex)
        : QObject(receiver), receiver_(receiver), sender_(sender), signal_(signalIndex), slot_(slotIndex) {}

    // The one method of this object, just past QObject's own.
    static int MethodIndex() { return QObject::staticMetaObject.methodCount(); }

    int qt_metacall(QMetaObject::Call call, int id, void** args) override {
        id = QObject::qt_metacall(call, id, args);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
        if (id == 0 && receiver_) {
            QObject* receiver = receiver_;
            RunHandler(receiver, sender_, signal_,
                       [&] { QMetaObject::metacall(receiver, QMetaObject::InvokeMetaMethod, slot_, args); });
        }
        return id - 1;
    }

private:
    QPointer<QObject> receiver_;
    const QObject* sender_;
    int signal_;
    int slot_;
};

QObject* FindInLayout(QWidget* form, const char* name) {
    if (form->objectName() == QLatin1String(name)) return form;
    return form->findChild<QObject*>(QString::fromLatin1(name));
}
} // namespace

HandlerOutcome::HandlerOutcome(const QObject* sender, const QMetaMethod& signal)
    : sender_(sender), signal_(signal.methodIndex()), outer_(t_outcomes) {
    t_outcomes = this;
}

HandlerOutcome::~HandlerOutcome() { t_outcomes = outer_; }

void RunHandler(QObject* receiver, const QObject* sender, int signalIndex, const std::function<void()>& handler) {
    // The exception comes from the component whose event ran the handler,
    // as when it raised the event itself.
    QObject* source = sender ? const_cast<QObject*>(sender) : receiver;
    if (Guarded(source, handler)) return;
    // Told to the emission that waits for it, not to one that merely runs
    // further out (a box's message loop inside another handler).
    for (HandlerOutcome* o = t_outcomes; o; o = o->outer_)
        if (o->sender_ == sender && o->signal_ == signalIndex) {
            o->failed_ = true;
            return;
        }
}

bool BindByName(QObject* sender, const char* signal, QObject* receiver, const char* slot, Qt::ConnectionType type) {
    const QMetaObject* sm = sender->metaObject();
    const QMetaObject* rm = receiver->metaObject();
    const QByteArray signalName = QMetaObject::normalizedSignature(signal);
    const QByteArray slotName = QMetaObject::normalizedSignature(slot);
    const int signalIndex = sm->indexOfSignal(signalName.constData());
    const int slotIndex = rm->indexOfMethod(slotName.constData());
    if (signalIndex < 0 || slotIndex < 0) return false;
    if (!QMetaObject::checkConnectArgs(sm->method(signalIndex), rm->method(slotIndex))) return false;
    auto* guard = new GuardedSlot(receiver, sender, signalIndex, slotIndex);
    if (!QMetaObject::connect(sender, signalIndex, guard, GuardedSlot::MethodIndex(), type)) {
        delete guard;
        return false;
    }
    return true;
}

void BindLayout(QWidget* form, const LayoutBinding* bindings, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const LayoutBinding& b = bindings[i];
        QObject* sender = FindInLayout(form, b.sender);
        QObject* receiver = FindInLayout(form, b.receiver);
        if (!sender || !receiver || !BindByName(sender, b.signal, receiver, b.slot))
            throw Exception(QStringLiteral("The layout of %1 cannot bind %2.%3 to %4.%5")
                                .arg(form->objectName(), QLatin1String(b.sender), QLatin1String(b.signal),
                                     QLatin1String(b.receiver), QLatin1String(b.slot)));
    }
}

} // namespace platform
