#pragma once
// The controls and components that the windows' layouts hold, with the
// properties and events the windows use under their own names.
#include <QAbstractButton>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QTimer>
#include <QVariant>
#include <QWidget>

class QWheelEvent;

#include "platform/system/Classes.h"
#include "platform/ui/Accessible.h"
#include "platform/system/Exceptions.h"

namespace platform {

// True when the widget itself is set visible, whether or not its window is shown.
bool OwnVisible(const QWidget* w);

// The wheel over a control the operator has not clicked or tabbed into
// changes nothing and goes on to what lies under it (a page scrolls);
// passing over, it gives no focus. A control calls the first in its
// constructor and lets its own wheel handling run only when the second
// says so.
void WheelNeedsFocus(QWidget* control);
bool TakesWheel(QWidget* control, QWheelEvent* event);

// A picture as a layout gives it: an icon (vector art, drawn sharp at the
// screen's scale) or a pixmap. The picture properties take either.
QIcon PictureOf(const QVariant& v);

// Non-visual components sit in the layouts as hidden widgets, so the
// layouts can hold them with their stored properties.
class TComponent : public QWidget {
    Q_OBJECT
public:
    explicit TComponent(QWidget* parent = nullptr);
};

class TTimer : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(int Interval READ Interval WRITE SetInterval)
public:
    explicit TTimer(QWidget* parent = nullptr);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    int Interval() const { return interval_; }
    void SetInterval(int ms);
signals:
    void OnTimer();

private:
    void Update();
    QTimer timer_;
    bool enabled_ = true;
    int interval_ = 1000;
};

class TApplicationEvents : public TComponent {
    Q_OBJECT
public:
    explicit TApplicationEvents(QWidget* parent = nullptr);
signals:
    void OnException(QObject* Sender, const platform::ExceptionInfo& E);
};

class TLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
public:
    explicit TLabel(QWidget* parent = nullptr);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    QString Hint() const { return toolTip(); }
    void SetHint(const QString& hint) { setToolTip(hint); }
    bool Visible() const { return OwnVisible(this); }
    void SetVisible(bool visible) { setVisible(visible); }
signals:
    void OnClick();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A label that opens an address when clicked (hand cursor, hot-tracking).
class TJvLabel : public TLabel {
    Q_OBJECT
    Q_PROPERTY(QString Url READ Url WRITE SetUrl)
public:
    explicit TJvLabel(QWidget* parent = nullptr);
    QString Url() const { return url_; }
    void SetUrl(const QString& url) { url_ = url; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString url_;
};

// An image of the layout. Its picture is an icon, so vector artwork is drawn
// sharp at the screen's scale and the size the control has.
class TcxImage : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QVariant Picture READ PictureVariant WRITE SetPictureVariant)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
public:
    explicit TcxImage(QWidget* parent = nullptr);
    QVariant PictureVariant() const { return QVariant::fromValue(picture_); }
    void SetPictureVariant(const QVariant& v) { SetPicture(PictureOf(v)); }
    QIcon Picture() const { return picture_; }
    void SetPicture(const QIcon& p) {
        picture_ = p;
        update();
    }
    bool Visible() const { return OwnVisible(this); }
    void SetVisible(bool visible) { setVisible(visible); }
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon picture_;
};

// Image button: one picture per state, a hint, and a click event. The
// pictures are icons, drawn sharp at the screen's scale.
class TPNGButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(TButtonLayout ButtonLayout READ ButtonLayout WRITE SetButtonLayout)
    Q_PROPERTY(int Spacing READ Spacing WRITE SetSpacing)
    Q_PROPERTY(QVariant ImageNormal READ ImageNormalVariant WRITE SetImageNormalVariant)
    Q_PROPERTY(QVariant ImageOver READ ImageOverVariant WRITE SetImageOverVariant)
    Q_PROPERTY(QVariant ImageDown READ ImageDownVariant WRITE SetImageDownVariant)
    Q_PROPERTY(QVariant ImageDisabled READ ImageDisabledVariant WRITE SetImageDisabledVariant)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
public:
    // Where a picture of its own size goes beside the caption, the pair
    // centred in the button; pbsImageBehind (the default) makes the picture
    // the button's face, sized to it, with the caption written on it.
    enum TButtonLayout { pbsImageBehind, pbsImageLeft, pbsImageRight, pbsImageAbove, pbsImageBelow };
    Q_ENUM(TButtonLayout)

    explicit TPNGButton(QWidget* parent = nullptr);
    TButtonLayout ButtonLayout() const { return layout_; }
    void SetButtonLayout(TButtonLayout layout) { layout_ = layout; update(); }
    // Pixels between the picture and the caption.
    int Spacing() const { return spacing_; }
    void SetSpacing(int spacing) { spacing_ = spacing; update(); }
    QIcon ImageNormal() const { return normal_; }
    void SetImageNormal(const QIcon& p) { normal_ = p; update(); }
    QVariant ImageNormalVariant() const { return QVariant::fromValue(normal_); }
    void SetImageNormalVariant(const QVariant& v) { SetImageNormal(PictureOf(v)); }
    QIcon ImageOver() const { return over_; }
    void SetImageOver(const QIcon& p) { over_ = p; update(); }
    QVariant ImageOverVariant() const { return QVariant::fromValue(over_); }
    void SetImageOverVariant(const QVariant& v) { SetImageOver(PictureOf(v)); }
    QIcon ImageDown() const { return down_; }
    void SetImageDown(const QIcon& p) { down_ = p; update(); }
    QVariant ImageDownVariant() const { return QVariant::fromValue(down_); }
    void SetImageDownVariant(const QVariant& v) { SetImageDown(PictureOf(v)); }
    QIcon ImageDisabled() const { return disabled_; }
    void SetImageDisabled(const QIcon& p) { disabled_ = p; update(); }
    QVariant ImageDisabledVariant() const { return QVariant::fromValue(disabled_); }
    void SetImageDisabledVariant(const QVariant& v) { SetImageDisabled(PictureOf(v)); }
    QString Hint() const { return toolTip(); }
    void SetHint(const QString& hint) { setToolTip(hint); NameAfterCaptionOrHint(this); }
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); NameAfterCaptionOrHint(this); }
    bool Visible() const { return OwnVisible(this); }
    void SetVisible(bool visible) { setVisible(visible); }
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

    // As a press and release of the mouse would.
    void Click();
signals:
    void OnClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Where the picture and the caption go in area.
    void PlaceImageAndCaption(const QIcon& image, const QRect& area, QRect& imageRect, QRect& captionRect) const;

    QIcon normal_, over_, down_, disabled_;
    bool hover_ = false;
    TButtonLayout layout_ = pbsImageBehind;
    int spacing_ = 4;
};

// The skin of a shaped window: its picture gives the window its look and,
// through the picture's transparency, its shape; the window can be dragged
// by any point of it. The picture is an icon, drawn sharp at the screen's
// scale; a picture of one size gives the control that size.
class TdxfShapedForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QVariant Picture READ PictureVariant WRITE SetPictureVariant)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(bool AlwaysMove READ AlwaysMove WRITE SetAlwaysMove)
public:
    explicit TdxfShapedForm(QWidget* parent = nullptr);
    QIcon Picture() const { return picture_; }
    void SetPicture(const QIcon& p);
    QVariant PictureVariant() const { return QVariant::fromValue(picture_); }
    void SetPictureVariant(const QVariant& v) { SetPicture(PictureOf(v)); }
    bool Active() const { return active_; }
    void SetActive(bool active);
    bool AlwaysMove() const { return alwaysMove_; }
    void SetAlwaysMove(bool on) { alwaysMove_ = on; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void ApplyShape();
    QIcon picture_;
    bool active_ = false;
    bool alwaysMove_ = true;
    QPoint dragOffset_;
};

class TPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
public:
    explicit TPanel(QWidget* parent = nullptr);
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption) { caption_ = caption; update(); }
    bool Visible() const { return OwnVisible(this); }
    void SetVisible(bool visible) { setVisible(visible); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};

// The settings of a combo box: its items and its change event.
class TcxComboBoxProperties : public QObject {
    Q_OBJECT
    Q_PROPERTY(platform::TStrings* Items READ Items)
public:
    explicit TcxComboBoxProperties(QObject* parent = nullptr) : QObject(parent) {}
    TStrings* Items() { return &items_; }
signals:
    // Raised on every change of the selection, also one the program makes.
    void OnChange();

private:
    TStrings items_;
};

// A drop-down list whose entries can only be chosen from its items. The
// wheel changes the choice only once the list has the focus; before that it
// scrolls the page under it.
class TcxComboBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(platform::TcxComboBoxProperties* Properties READ Properties)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
public:
    explicit TcxComboBox(QWidget* parent = nullptr);
    TcxComboBoxProperties* Properties() { return &properties_; }
    // -1: nothing selected.
    int ItemIndex() const { return itemIndex_; }
    // A position outside the items selects nothing.
    void SetItemIndex(int index);
    bool Visible() const { return OwnVisible(this); }
    void SetVisible(bool visible) { setVisible(visible); }

protected:
    void wheelEvent(QWheelEvent* e) override;

private:
    void ItemsChanged();
    TcxComboBoxProperties properties_;
    int itemIndex_ = -1;
};

} // namespace platform
