/*
 * Builds the objects behind pop-up menus. A TIconList turns its file list into icons and emits
 * OnChange. Each TMenuItem wraps one QAction that relays triggered as OnClick. A TPopupMenu builds
 * its QMenu once, on the first Menu() or Popup() call, from the TMenuItem objects that are its
 * direct children at that moment. Its image list's OnChange makes each such item fetch its icon
 * again.
 */
#include "platform/ui/Menus.h"

#include "platform/ui/Application.h"

namespace platform {

TIconList::TIconList(QWidget* parent) : TComponent(parent) {}

void TIconList::SetFiles(const QStringList& files) {
    files_ = files;
    icons_.clear();
    // Icons are built once per SetFiles, so Icon() later only indexes the list.
    for (const QString& file : files) icons_.append(QIcon(file));
    emit OnChange();
}

// The default ImageIndex of -1 also lands here and gives a null icon.
QIcon TIconList::Icon(int index) const { return index >= 0 && index < icons_.size() ? icons_[index] : QIcon(); }

TMenuItem::TMenuItem(QWidget* parent) : TComponent(parent), action_(new QAction(this)) {
    connect(action_, &QAction::triggered, this, [this] { emit OnClick(); });
}

void TMenuItem::SetCaption(const QString& caption) {
    caption_ = caption;
    const bool separator = caption == QLatin1String("-");
    // A separator line shows no text.
    action_->setText(separator ? QString() : caption);
    action_->setSeparator(separator);
}

void TMenuItem::SetImageIndex(int index) {
    imageIndex_ = index;
    UpdateImage();
}

void TMenuItem::UpdateImage() {
    // Only an item whose parent is a TPopupMenu with an image list gets a picture; any other item
    // gets a null icon.
    auto* menu = qobject_cast<TPopupMenu*>(parent());
    action_->setIcon(menu && menu->Images() ? menu->Images()->Icon(imageIndex_) : QIcon());
}

void TMenuItem::Click() {
    // trigger() emits triggered, which the constructor relays as OnClick.
    if (action_->isEnabled() && action_->isVisible() && !action_->isSeparator()) action_->trigger();
}

TPopupMenu::TPopupMenu(QWidget* parent) : TComponent(parent) {}

TPopupMenu::~TPopupMenu() { delete menu_; }

QMenu* TPopupMenu::Menu() {
    if (!menu_) {
        // The menu has no Qt parent; the destructor deletes it, and the QPointer becomes null if
        // it is destroyed elsewhere.
        menu_ = new QMenu();
        // Items are read only here, so items made after the first Menu() call are not added.
        for (TMenuItem* item : findChildren<TMenuItem*>(Qt::FindDirectChildrenOnly)) menu_->addAction(item->Action());
        connect(menu_, &QMenu::aboutToShow, this, [this] { emit OnPopup(); });
    }
    return menu_;
}

void TPopupMenu::Popup(const QPoint& at) { Menu()->popup(at); }

void TPopupMenu::SetImages(TIconList* images) {
    // Removes every connection from the old list to this menu, so its changes stop reaching the
    // items.
    if (images_) disconnect(images_, nullptr, this, nullptr);
    images_ = images;
    const auto update = [this] {
        for (TMenuItem* item : findChildren<TMenuItem*>(Qt::FindDirectChildrenOnly)) item->UpdateImage();
    };
    if (images_) connect(images_, &TIconList::OnChange, this, update);
    // Run once now, so the items take their pictures without waiting for a change.
    update();
}

} // namespace platform
