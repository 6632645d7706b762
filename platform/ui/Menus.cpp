#include "platform/ui/Menus.h"

#include "platform/ui/Application.h"

namespace platform {

TMenuItem::TMenuItem(QWidget* parent) : TComponent(parent), action_(new QAction(this)) {
    connect(action_, &QAction::triggered, this, [this] { Guarded(this, [&] { emit OnClick(); }); });
}

void TMenuItem::Click() {
    if (action_->isEnabled() && action_->isVisible()) action_->trigger();
}

TPopupMenu::TPopupMenu(QWidget* parent) : TComponent(parent) {}

TPopupMenu::~TPopupMenu() { delete menu_; }

QMenu* TPopupMenu::Menu() {
    if (!menu_) {
        menu_ = new QMenu();
        for (TMenuItem* item : findChildren<TMenuItem*>(Qt::FindDirectChildrenOnly)) menu_->addAction(item->Action());
        connect(menu_, &QMenu::aboutToShow, this, [this] { Guarded(this, [&] { emit OnPopup(); }); });
    }
    return menu_;
}

void TPopupMenu::Popup(const QPoint& at) { Menu()->popup(at); }

} // namespace platform
