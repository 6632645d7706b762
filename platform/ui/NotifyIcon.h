#pragma once
// The program's icon in the desktop's notification area. Windows talk to
// it through this interface, so tests can put a double in its place.
#include <QIcon>
#include <QObject>

#include <functional>

namespace platform {

class TNotifyIcon : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Shows the icon with its tip; where there is no notification area the
    // call does nothing, as the icon could not be shown.
    virtual void Add(const QIcon& icon, const QString& tip) = 0;
    virtual void Modify(const QIcon& icon) = 0;
    virtual void Delete() = 0;
    // The icon shows in a notification area, so a hidden window can be
    // brought back through it.
    virtual bool Reachable() const = 0;
signals:
    // A mouse button went down over the icon. The second press of a double
    // click is not reported.
    void OnMouseDown(Qt::MouseButton button);
};

using NotifyIconFactory = std::function<TNotifyIcon*(QObject* parent)>;
// The desktop's notification-area icon, or what the factory set makes.
TNotifyIcon* CreateNotifyIcon(QObject* parent);
// Tests replace the desktop's icon; an empty factory restores it.
void SetNotifyIconFactory(NotifyIconFactory factory);

} // namespace platform
