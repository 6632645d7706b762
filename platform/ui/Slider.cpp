/*
 * Implements the slider. The constructor ties valueChanged to a repaint plus OnChange, so changes
 * made by the program are reported as well. A left press sets tracking_ and jumps to PositionAt.
 * Moves while tracking step on with OnTrack, and the left release clears tracking_ and sends
 * OnTrackEnd. Painting maps the value into the channel that the thumb's centre can travel.
 */
#include "platform/ui/Slider.h"

#include "platform/ui/Application.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace platform {

TMMSlider::TMMSlider(QWidget* parent) : QAbstractSlider(parent) {
    setOrientation(Qt::Horizontal);
    setRange(0, 100);
    setCursor(Qt::PointingHandCursor);
    // No focus, so the keyboard never moves it.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractSlider::valueChanged, this, [this] {
        update();
        emit OnChange();
    });
}

void TMMSlider::SetThumbWidth(int w) {
    // At least 1, so ChannelWidth and the thumb keep a size.
    thumbW_ = qMax(1, w);
    update();
}

void TMMSlider::SetThumbHeight(int h) {
    thumbH_ = qMax(1, h);
    update();
}

int TMMSlider::PositionAt(int x) const {
    // The thumb's middle goes to the pointer.
    const int w = ChannelWidth();
    // With width 107 and thumb 7, the channel is 100. A press at x 53 gives p = 53 - 4 = 49, so
    // value 49 over 0..100. Presses left of the thumb's half give the minimum and presses past the
    // channel give the maximum.
    const int p = qBound(0, x - (thumbW_ + 1) / 2, w);
    // lround rounds halves away from zero. ChannelWidth is never below 1, so there is no division
    // by zero.
    return minimum() + int(std::lround(double(p) * (maximum() - minimum()) / w));
}

void TMMSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractSlider::mousePressEvent(event);
    // Only a left press starts tracking; moves and releases without it go to QAbstractSlider.
    tracking_ = true;
    setSliderDown(true);
    setValue(PositionAt(qRound(event->position().x())));
    // Sent even if the value did not change; moves send OnTrack only on a change.
    emit OnTrack();
    event->accept();
}

void TMMSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_) return QAbstractSlider::mouseMoveEvent(event);
    const int p = PositionAt(qRound(event->position().x()));
    if (p != value()) {
        setValue(p);
        emit OnTrack();
    }
    event->accept();
}

void TMMSlider::mouseReleaseEvent(QMouseEvent* event) {
    // A release of another button while tracking leaves the track running.
    if (!tracking_ || event->button() != Qt::LeftButton) return QAbstractSlider::mouseReleaseEvent(event);
    tracking_ = false;
    setSliderDown(false);
    emit OnTrackEnd();
    event->accept();
}

void TMMSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal cy = height() / 2.0;
    const qreal half = thumbW_ / 2.0;
    const int range = maximum() - minimum();
    // x is the thumb's centre. A range of 0 parks it at the left end.
    const qreal x = half + (range > 0 ? qreal(value() - minimum()) * ChannelWidth() / range : 0);

    // The groove, lit up to the thumb.
    const QRectF groove(half, cy - 2, width() - thumbW_, 4);
    p.setPen(QColor(12, 14, 16));
    p.setBrush(QColor(30, 34, 40));
    p.drawRoundedRect(groove, 2, 2);
    // The lit stripe is drawn only once the thumb is past the minimum.
    if (x > half) {
        QLinearGradient lit(0, cy - 2, 0, cy + 2);
        lit.setColorAt(0, QColor(120, 220, 255));
        lit.setColorAt(1, QColor(20, 130, 190));
        p.setPen(Qt::NoPen);
        p.setBrush(lit);
        p.drawRoundedRect(QRectF(half, cy - 1.5, x - half, 3), 1.5, 1.5);
    }

    // The thumb: a brushed-metal key.
    const QRectF thumb(x - half, cy - thumbH_ / 2.0, thumbW_, thumbH_);
    QLinearGradient metal(thumb.topLeft(), thumb.topRight());
    metal.setColorAt(0, QColor(250, 252, 255));
    metal.setColorAt(0.5, QColor(170, 176, 186));
    metal.setColorAt(1, QColor(110, 116, 126));
    p.setPen(QColor(40, 44, 50));
    // A disabled slider shows a flat grey thumb.
    p.setBrush(isEnabled() ? QBrush(metal) : QBrush(QColor(90, 94, 100)));
    p.drawRoundedRect(thumb.adjusted(0.5, 0.5, -0.5, -0.5), 1.5, 1.5);
}

} // namespace platform
