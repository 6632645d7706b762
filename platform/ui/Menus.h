#pragma once
// Pop-up menus: a TPopupMenu holds its TMenuItem children, in layout order,
// as the entries of one Qt menu.
#include "platform/ui/Controls.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QStringList>

namespace platform {

// The pictures a menu shows beside its items, by index. The layout gives
// them as files, so vector artwork stays sharp at the screen's scale.
class TIconList : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QStringList Files READ Files WRITE SetFiles)
public:
    explicit TIconList(QWidget* parent = nullptr);
    QStringList Files() const { return files_; }
    void SetFiles(const QStringList& files);
    int Count() const { return int(icons_.size()); }
    // A null icon for an index outside the list.
    QIcon Icon(int index) const;
signals:
    void OnChange();

private:
    QStringList files_;
    QList<QIcon> icons_;
};

class TMenuItem : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
public:
    explicit TMenuItem(QWidget* parent = nullptr);
    QString Caption() const { return caption_; }
    // The caption "-" makes the item a separator line.
    void SetCaption(const QString& caption);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    bool Enabled() const { return action_->isEnabled(); }
    void SetEnabled(bool enabled) { action_->setEnabled(enabled); }
    bool Visible() const { return action_->isVisible(); }
    void SetVisible(bool visible) { action_->setVisible(visible); }
    bool Checked() const { return action_->isChecked(); }
    void SetChecked(bool checked) {
        action_->setCheckable(true);
        action_->setChecked(checked);
    }
    QAction* Action() const { return action_; }

    // As a choice of the item would: only an enabled, visible item acts.
    void Click();
    // Takes the picture of ImageIndex from the menu's images.
    void UpdateImage();
signals:
    void OnClick();

private:
    QAction* action_;
    QString caption_;
    int imageIndex_ = -1;
};

class TPopupMenu : public TComponent {
    Q_OBJECT
public:
    explicit TPopupMenu(QWidget* parent = nullptr);
    ~TPopupMenu() override;
    // The menu with the items the layout gave it.
    QMenu* Menu();
    void Popup(const QPoint& at);
    TIconList* Images() const { return images_; }
    void SetImages(TIconList* images);
signals:
    void OnPopup();

private:
    QPointer<QMenu> menu_;
    QPointer<TIconList> images_;
};

} // namespace platform
