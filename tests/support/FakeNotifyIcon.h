#pragma once
// A notification-area icon that records what the window shows in it and
// lets a test press its mouse buttons. While alive it takes the place of
// the desktop's icon for every window created.
#include "platform/ui/Application.h"
#include "platform/ui/NotifyIcon.h"

#include <QPointer>

namespace testsupport {

class FakeNotifyIcon : public platform::TNotifyIcon {
public:
    using TNotifyIcon::TNotifyIcon;
    void Add(const QIcon& icon, const QString& tip) override {
        added = true;
        shown = icon;
        this->tip = tip;
    }
    void Modify(const QIcon& icon) override {
        shown = icon;
        history.append(icon.cacheKey());
    }
    void Delete() override {
        deleted = true;
        if (deletions) ++*deletions;
    }
    bool Reachable() const override { return added && !deleted && trayExists; }
    // As the desktop reports a press, through the guard.
    void Press(Qt::MouseButton button) {
        platform::Guarded(this, [&] { emit OnMouseDown(button); });
    }

    bool added = false, deleted = false;
    // False: a desktop without a notification area.
    bool trayExists = true;
    QIcon shown;
    QString tip;
    // The cache keys of the pictures shown by each change, in order.
    QList<qint64> history;
    // Outlives the icon, which goes with its window.
    int* deletions = nullptr;
};

class FakeNotifyIconFactory {
public:
    FakeNotifyIconFactory() {
        platform::SetNotifyIconFactory([this](QObject* parent) {
            last_ = new FakeNotifyIcon(parent);
            last_->deletions = &deletions_;
            return last_.data();
        });
    }
    ~FakeNotifyIconFactory() { platform::SetNotifyIconFactory(nullptr); }
    // The icon the latest window added; null when none did.
    FakeNotifyIcon* Icon() const { return last_; }
    // Icons taken out of the notification area so far.
    int Deletions() const { return deletions_; }

private:
    QPointer<FakeNotifyIcon> last_;
    int deletions_ = 0;
};

} // namespace testsupport
