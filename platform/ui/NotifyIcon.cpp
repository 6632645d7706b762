/*
 * Hands out the notification-area icon. CreateNotifyIcon returns what the factory set by
 * SetNotifyIconFactory makes, or, when no factory is set, a TSystemNotifyIcon that drives a
 * QSystemTrayIcon. That class turns tray activations into OnMouseDown with the matching mouse
 * button.
 */
#include "platform/ui/NotifyIcon.h"

#include "platform/ui/Application.h"

#include <QSystemTrayIcon>

namespace platform {
namespace {

class TSystemNotifyIcon : public TNotifyIcon {
public:
    explicit TSystemNotifyIcon(QObject* parent) : TNotifyIcon(parent), icon_(this) {
        connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Trigger and Context come on the press; a double click's second
            // press arrives as DoubleClick and is left out.
            Qt::MouseButton button = Qt::NoButton;
            switch (reason) {
            case QSystemTrayIcon::Trigger: button = Qt::LeftButton; break;
            case QSystemTrayIcon::Context: button = Qt::RightButton; break;
            case QSystemTrayIcon::MiddleClick: button = Qt::MiddleButton; break;
            // DoubleClick and Unknown activations end here, so no OnMouseDown is sent for them.
            default: return;
            }
            emit OnMouseDown(button);
        });
    }
    void Add(const QIcon& icon, const QString& tip) override {
        icon_.setIcon(icon);
        icon_.setToolTip(tip);
        icon_.show();
    }
    void Modify(const QIcon& icon) override { icon_.setIcon(icon); }
    void Delete() override { icon_.hide(); }
    // False while the icon is hidden (before Add or after Delete), or when the desktop offers no
    // tray.
    bool Reachable() const override { return icon_.isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }

private:
    QSystemTrayIcon icon_;
};

NotifyIconFactory& Factory() {
    // Function-local static, built on first use and shared by both functions below.
    static NotifyIconFactory factory;
    return factory;
}

} // namespace

TNotifyIcon* CreateNotifyIcon(QObject* parent) {
    // An empty std::function tests false, so the system icon is made.
    if (Factory()) return Factory()(parent);
    return new TSystemNotifyIcon(parent);
}

void SetNotifyIconFactory(NotifyIconFactory factory) { Factory() = std::move(factory); }

} // namespace platform
