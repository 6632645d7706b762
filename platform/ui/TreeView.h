#pragma once
// A tree of nodes with an image each from an image list. The nodes' texts
// come from the layout (NodeTexts) and are reachable for translation as
// Items<n>.Text.
#include "platform/system/Classes.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageList.h"

#include <QStringList>
#include <QTreeWidget>

namespace platform {

class TTreeNode : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
public:
    TTreeNode(QTreeWidgetItem* item, class TTreeView* tree);
    QString Text() const;
    void SetText(const QString& text);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);

private:
    QTreeWidgetItem* item_;
    TTreeView* tree_;
    int imageIndex_ = 0;
};

class TTreeView : public QTreeWidget {
    Q_OBJECT
    Q_PROPERTY(QStringList NodeTexts READ NodeTexts WRITE SetNodeTexts)
    Q_PROPERTY(platform::TCollection* Items READ Items)
public:
    explicit TTreeView(QWidget* parent = nullptr);
    QStringList NodeTexts() const;
    void SetNodeTexts(const QStringList& texts);
    TCollection* Items() { return items_; }
    TTreeNode* Node(int index) const { return qobject_cast<TTreeNode*>(items_->Items(index)); }
    int Count() const { return items_->Count(); }
    void SetImages(TImageList* images);
    TImageList* Images() const { return images_; }

private:
    friend class TTreeNode;
    void ShowImage(QTreeWidgetItem* item, int index);
    void ShowAllImages();
    TCollection* items_;
    TImageList* images_ = nullptr;
};

} // namespace platform
