/*
 * Builds the tree view. SetNodeTexts makes one top-level QTreeWidgetItem per text and a TTreeNode
 * for it in the Items collection, so node i pairs with top-level item i. Nodes forward text to
 * column 0 and image changes to ShowImage. An attached TImageList's OnChange redraws every node's
 * picture.
 */
#include "platform/ui/TreeView.h"

#include <QHeaderView>

namespace platform {

TTreeNode::TTreeNode(QTreeWidgetItem* item, TTreeView* tree) : QObject(tree), item_(item), tree_(tree) {}

QString TTreeNode::Text() const { return item_->text(0); }

void TTreeNode::SetText(const QString& text) { item_->setText(0, text); }

void TTreeNode::SetImageIndex(int index) {
    imageIndex_ = index;
    // Shown at once through the tree, which does nothing without an image list.
    tree_->ShowImage(item_, index);
}

TTreeView::TTreeView(QWidget* parent) : QTreeWidget(parent), items_(new TCollection(this)) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setIconSize(QSize(16, 16));
}

QStringList TTreeView::NodeTexts() const {
    QStringList texts;
    for (int i = 0; i < Count(); ++i) texts << Node(i)->Text();
    return texts;
}

void TTreeView::SetNodeTexts(const QStringList& texts) {
    // All items and the old collection go, so indexes stay paired after the rebuild.
    clear();
    delete items_;
    items_ = new TCollection(this);
    for (const QString& t : texts) {
        auto* item = new QTreeWidgetItem(this, QStringList{t});
        items_->Add(new TTreeNode(item, this));
        // Matches the node's default ImageIndex of 0.
        ShowImage(item, 0);
    }
}

void TTreeView::SetImages(TImageList* images) {
    // Drops every connection from the old list to this tree.
    if (images_) images_->disconnect(this);
    images_ = images;
    if (images_) connect(images_, &TImageList::OnChange, this, &TTreeView::ShowAllImages);
    ShowAllImages();
}

void TTreeView::ShowAllImages() {
    // Relies on node i and top-level item i being the same entry.
    for (int i = 0; i < Count(); ++i) ShowImage(topLevelItem(i), Node(i)->ImageIndex());
}

void TTreeView::ShowImage(QTreeWidgetItem* item, int index) {
    // Without a list, icons already set stay as they are.
    if (!images_) return;
    // The same picture when the tree is disabled: the step states must stay readable.
    const QPixmap picture = QPixmap::fromImage(images_->Image(index));
    QIcon icon;
    icon.addPixmap(picture, QIcon::Normal);
    icon.addPixmap(picture, QIcon::Disabled);
    item->setIcon(0, icon);
}

} // namespace platform
