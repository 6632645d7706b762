#pragma once
// Pop-up menus: a TPopupMenu holds its TMenuItem children, in layout order,
// as the entries of one Qt menu.
#include "platform/ui/Controls.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace platform {

class TMenuItem : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
public:
    explicit TMenuItem(QWidget* parent = nullptr);
    QString Caption() const { return action_->text(); }
    void SetCaption(const QString& caption) { action_->setText(caption); }
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index) { imageIndex_ = index; }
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
signals:
    void OnClick();

private:
    QAction* action_;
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
signals:
    void OnPopup();

private:
    QPointer<QMenu> menu_;
};

} // namespace platform
