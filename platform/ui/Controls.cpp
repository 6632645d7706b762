/*
 * Implements the controls declared in Controls.h on top of Qt widgets. A few free helpers are
 * shared by every control: converting a layout's picture value to an icon, making the wheel depend
 * on focus, and reading a widget's own visibility. Non-visual components are hidden zero-size
 * widgets. The painted controls (image, image button, shaped skin, panel) draw from QIcon fields
 * that their setters fill, and each setter requests a repaint. The combo box redraws its shown
 * list from its TStrings items and keeps its own selection index, which is the only value the
 * properties read.
 */
#include "platform/ui/Controls.h"

#include "platform/ui/Application.h"
#include "platform/ui/Binding.h"

#include <QBitmap>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QWheelEvent>

namespace platform {

// Checks the variant's exact type. A QPixmap or QImage is wrapped in an icon; any other value goes
// through QVariant's conversion to QIcon, which gives a null icon when it cannot convert.
QIcon PictureOf(const QVariant& v) {
    if (v.metaType() == QMetaType::fromType<QPixmap>()) return QIcon(v.value<QPixmap>());
    if (v.metaType() == QMetaType::fromType<QImage>()) return QIcon(QPixmap::fromImage(v.value<QImage>()));
    return v.value<QIcon>();
}

// StrongFocus takes focus by tab or click but not by wheel, so a wheel passing over the control
// leaves the focus where it was.
void WheelNeedsFocus(QWidget* control) { control->setFocusPolicy(Qt::StrongFocus); }

// Ignoring the event lets Qt pass it on to the parent, for example a scroll area. A false result
// tells the caller to skip its base wheel handling.
bool TakesWheel(QWidget* control, QWheelEvent* event) {
    if (control->hasFocus()) return true;
    event->ignore();
    return false;
}

// isVisibleTo(parent) ignores whether the parent or the window is shown. A top-level widget has no
// parent, so it falls back to isVisible.
bool OwnVisible(const QWidget* w) {
    return w->parentWidget() ? w->isVisibleTo(w->parentWidget()) : w->isVisible();
}

// A zero size and hidden state mean the component never takes space or paints in a layout.
TComponent::TComponent(QWidget* parent) : QWidget(parent) {
    setFixedSize(0, 0);
    hide();
}

TTimer::TTimer(QWidget* parent) : TComponent(parent) {
    Bind(&timer_, &QTimer::timeout, this, [this] { emit OnTimer(); });
    Update();
}

// An equal value returns early, so setting the same value again does not restart the count.
void TTimer::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Update();
}

void TTimer::SetInterval(int ms) {
    if (interval_ == ms) return;
    interval_ = ms;
    Update();
}

// Stops first, then restarts only when enabled with a positive interval. For example, interval 500
// starts a fresh 500 ms count, and interval 0 or -1 leaves the timer stopped.
void TTimer::Update() {
    // Like the original timer: a change restarts the count; interval 0 stops it.
    timer_.stop();
    if (enabled_ && interval_ > 0) timer_.start(interval_);
}

TApplicationEvents::TApplicationEvents(QWidget* parent) : TComponent(parent) {
    Bind(Application(), &TApplication::OnException, this,
         [this](QObject* sender, const ExceptionInfo& e) { emit OnException(sender, e); });
}

TLabel::TLabel(QWidget* parent) : QLabel(parent) {}

// Emits only for a left-button release inside the label, so a press that is dragged off the label
// and released outside emits no OnClick.
void TLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit OnClick();
}

TJvLabel::TJvLabel(QWidget* parent) : TLabel(parent) { setCursor(Qt::PointingHandCursor); }

void TJvLabel::enterEvent(QEnterEvent* event) {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    TLabel::enterEvent(event);
}

void TJvLabel::leaveEvent(QEvent* event) {
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
    TLabel::leaveEvent(event);
}

// The base handler runs first, so an OnClick handler runs before the address is opened. An empty
// Url opens nothing.
void TJvLabel::mouseReleaseEvent(QMouseEvent* event) {
    TLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && !url_.isEmpty()) QDesktopServices::openUrl(QUrl(url_));
}

TcxImage::TcxImage(QWidget* parent) : QLabel(parent) {}

// Without a picture, QLabel paints its own contents. With one, the icon is scaled into the whole
// rect and centred.
void TcxImage::paintEvent(QPaintEvent* event) {
    if (picture_.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    // A disabled image only takes no input; it looks as it always does.
    picture_.paint(&p, rect(), Qt::AlignCenter);
}

TPNGButton::TPNGButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    Bind(this, &QAbstractButton::clicked, this, [this] { emit OnClick(); });
}

// A disabled or hidden button ignores Click, just as the operator could not press it.
void TPNGButton::Click() {
    if (isEnabled() && OwnVisible(this)) click();
}

void TPNGButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (normal_.isNull() && !text().isEmpty()) {
        // A caption without pictures: the style's own push-button face.
        QStyleOptionButton face;
        face.initFrom(this);
        if (isDown()) face.state |= QStyle::State_Sunken;
        if (hover_) face.state |= QStyle::State_MouseOver;
        style()->drawControl(QStyle::CE_PushButtonBevel, &face, &p, this);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignCenter, text());
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    // Takes the first state picture that exists: disabled, then down, then over, with normal as
    // the fallback.
    const QIcon* image = &normal_;
    if (!isEnabled() && !disabled_.isNull())
        image = &disabled_;
    else if (isDown() && !down_.isNull())
        image = &down_;
    else if (hover_ && !over_.isNull())
        image = &over_;
    QRect area = rect();
    // Without pictures of their own, pressing and pointing still show.
    if (isDown() && down_.isNull()) area.translate(0, 1);
    QRect imageRect = area, captionRect = area;
    if (!text().isEmpty() && !image->isNull()) PlaceImageAndCaption(*image, area, imageRect, captionRect);
    if (!image->isNull()) {
        // A disabled button that has no disabled picture shows its normal picture at 40% opacity.
        if (!isEnabled() && image == &normal_) p.setOpacity(0.4);
        image->paint(&p, imageRect);
        p.setOpacity(1.0);
    }
    // Pressing or pointing without an over picture draws a white rounded veil over the picture,
    // with alpha 18 while pressed and 34 while hovered.
    if (isEnabled() && (hover_ || isDown()) && over_.isNull() && !image->isNull()) {
        const qreal radius = qMin(width(), height()) * 0.2;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, isDown() ? 18 : 34));
        p.drawRoundedRect(QRectF(area).adjusted(1.5, 1.5, -1.5, -1.5), radius, radius);
    }
    if (!text().isEmpty()) {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        p.drawText(captionRect, Qt::AlignCenter, text());
    }
}

// Example for pbsImageLeft in a 100×30 button with a 16×16 picture, spacing 4 and a 40×14 caption:
// the group is 60×16 at left 20 and top 7. The picture goes at x 20 and y 6, and the caption at x
// 40 and y 7.
void TPNGButton::PlaceImageAndCaption(const QIcon& image, const QRect& area, QRect& imageRect,
                                      QRect& captionRect) const {
    // For pbsImageBehind both rectangles stay as the caller set them, the whole area.
    if (layout_ == pbsImageBehind) return;
    // The picture at its own size, never larger than the button.
    const QSize picture = image.actualSize(area.size());
    const QSize caption = fontMetrics().size(Qt::TextSingleLine, text());
    const bool across = layout_ == pbsImageLeft || layout_ == pbsImageRight;
    const QSize both = across ? QSize(picture.width() + spacing_ + caption.width(),
                                      qMax(picture.height(), caption.height()))
                              : QSize(qMax(picture.width(), caption.width()),
                                      picture.height() + spacing_ + caption.height());
    QRect group(QPoint(0, 0), both);
    group.moveCenter(area.center());
    // A caption too wide for the middle keeps the picture inside the button.
    group.moveLeft(qMax(group.left(), area.left()));
    imageRect = QRect(QPoint(0, 0), picture);
    captionRect = QRect(QPoint(0, 0), caption);
    switch (layout_) {
    case pbsImageLeft:
        imageRect.moveTopLeft({group.left(), group.center().y() - picture.height() / 2});
        captionRect.moveTopLeft({imageRect.right() + 1 + spacing_, group.center().y() - caption.height() / 2});
        break;
    case pbsImageRight:
        captionRect.moveTopLeft({group.left(), group.center().y() - caption.height() / 2});
        imageRect.moveTopLeft({captionRect.right() + 1 + spacing_, group.center().y() - picture.height() / 2});
        break;
    case pbsImageAbove:
        imageRect.moveTopLeft({group.center().x() - picture.width() / 2, group.top()});
        captionRect.moveTopLeft({group.center().x() - caption.width() / 2, imageRect.bottom() + 1 + spacing_});
        break;
    case pbsImageBelow:
        captionRect.moveTopLeft({group.center().x() - caption.width() / 2, group.top()});
        imageRect.moveTopLeft({group.center().x() - picture.width() / 2, captionRect.bottom() + 1 + spacing_});
        break;
    case pbsImageBehind:
        break;
    }
}

// hover_ selects the over picture and the veil; update() repaints so the change shows at once.
void TPNGButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TPNGButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

TdxfShapedForm::TdxfShapedForm(QWidget* parent) : QWidget(parent) {}

void TdxfShapedForm::SetPicture(const QIcon& p) {
    picture_ = p;
    // Vector pictures have no size of their own; the layout's size stays.
    const QList<QSize> sizes = p.availableSizes();
    // Only a picture with exactly one available size resizes the control. The shape is then cut
    // again because the size may have changed.
    if (sizes.size() == 1) resize(sizes.front());
    ApplyShape();
    update();
}

void TdxfShapedForm::SetActive(bool active) {
    active_ = active;
    ApplyShape();
}

// Does nothing while inactive, without a picture, with an empty size, or when the control is
// itself the window.
void TdxfShapedForm::ApplyShape() {
    QWidget* win = window();
    if (!active_ || picture_.isNull() || win == this || size().isEmpty()) return;
    // The frameless flag is set only while the window is hidden, because changing the flags of a
    // shown window hides it.
    if (!win->isVisible()) win->setWindowFlag(Qt::FramelessWindowHint, true);
    // The shape is cut in the window's own units, whatever the screen's scale.
    const QBitmap mask = picture_.pixmap(size(), 1.0).mask();
    // A picture without transparency has a null mask, so the whole rect becomes the shape.
    win->setMask(mask.isNull() ? QRegion(rect()) : QRegion(mask));
}

void TdxfShapedForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    picture_.paint(&p, rect());
}

void TdxfShapedForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ApplyShape();
}

// Stores the offset of the cursor from the window frame's top-left corner. Moving keeps that
// offset, so the grabbed point stays under the cursor.
void TdxfShapedForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && alwaysMove_)
        dragOffset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void TdxfShapedForm::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && alwaysMove_)
        window()->move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}

TPanel::TPanel(QWidget* parent) : QWidget(parent) {}

// An empty caption paints nothing at all, not even a background.
void TPanel::paintEvent(QPaintEvent*) {
    if (caption_.isEmpty()) return;
    QPainter p(this);
    p.drawText(rect(), Qt::AlignCenter, caption_);
}

// A single added item is inserted without a rebuild, and itemIndex_ is applied again so the shown
// selection does not shift. The operator's choices go through SetItemIndex so that they raise
// OnChange.
TcxComboBox::TcxComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    WheelNeedsFocus(this);
    Bind(properties_.Items(), &TStrings::OnChange, this, &TcxComboBox::ItemsChanged);
    Bind(properties_.Items(), &TStrings::OnAdd, this, [this](int index) {
        const QSignalBlocker block(this);
        insertItem(index, properties_.Items()->Strings(index));
        setCurrentIndex(itemIndex_);
    });
    Bind(this, qOverload<int>(&QComboBox::activated), this, [this](int index) { SetItemIndex(index); });
}

// Out-of-range values become -1; for example, 5 with three items selects nothing. The blocker
// stops QComboBox signals, and OnChange fires only when the index actually changes.
void TcxComboBox::SetItemIndex(int index) {
    if (index < 0 || index >= properties_.Items()->Count()) index = -1;
    {
        const QSignalBlocker block(this);
        setCurrentIndex(index);
    }
    if (index == itemIndex_) return;
    itemIndex_ = index;
    emit properties_.OnChange();
}

void TcxComboBox::wheelEvent(QWheelEvent* e) {
    if (TakesWheel(this, e)) QComboBox::wheelEvent(e);
}

// A selection beyond the new count drops to -1 without raising OnChange. For example, index 4
// becomes -1 after the items shrink to three.
void TcxComboBox::ItemsChanged() {
    // The shown list follows the items; the selection stays where it was
    // while it still exists, and adding items never selects one.
    const QSignalBlocker block(this);
    clear();
    TStrings* items = properties_.Items();
    for (int i = 0; i < items->Count(); ++i) addItem(items->Strings(i));
    if (itemIndex_ >= items->Count()) itemIndex_ = -1;
    setCurrentIndex(itemIndex_);
}

} // namespace platform
