/*
 * Shows video pictures that arrive on a sink pin from a producer thread. Receive keeps only the
 * newest frame under a mutex and queues one ShowLatest call on the main thread. ShowLatest moves
 * that frame into shown_ and schedules a repaint. paintEvent calls Render, which converts shown_
 * to an image at the drawn size only when needed, and fills everything around the picture with the
 * background colour. PictureRect decides where the picture lands.
 */
#include "platform/media/components/ImageDisplay.h"

#include "platform/ui/Controls.h"

#include <QContextMenuEvent>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace platform::media {

TVLImageDisplay::TVLImageDisplay(QWidget* parent) : QWidget(parent) {
    // paintEvent fills every area it is asked for itself, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Runs on the producer's thread.
    input_.SetReceiver([this](const VideoSample& s) { Receive(s); });
    input_.SetConnectionHandler([this](bool connected) {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex so Receive, holding the same lock, drops any picture that comes
            // after the unplugging.
            plugged_ = connected;
        }
        if (!connected && autoClear_) Clear();
    });
}

TVLImageDisplay::~TVLImageDisplay() {
    // The handler is cleared before Release so releasing the pin cannot run it against a widget
    // being destroyed.
    input_.SetConnectionHandler({});
    input_.Release();
}

void TVLImageDisplay::SetStretch(bool stretch) {
    // Each setter repaints only when the value really changes.
    if (stretch == stretch_) return;
    stretch_ = stretch;
    update();
}

void TVLImageDisplay::SetAspectRatio(const QSize& ratio) {
    if (ratio == aspect_) return;
    aspect_ = ratio;
    update();
}

void TVLImageDisplay::SetColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

bool TVLImageDisplay::Visible() const { return platform::OwnVisible(this); }

void TVLImageDisplay::Clear() {
    {
        std::lock_guard lock(mutex_);
        // latest_ is shared with the producer and needs the lock; shown_ and image_ are touched
        // only on the main thread.
        latest_.reset();
    }
    shown_.reset();
    image_ = QImage();
    update();
}

// Producer thread: keep only the newest picture and wake the main thread
// once; the producer never waits for painting.
void TVLImageDisplay::Receive(const VideoSample& sample) {
    if (!sample.frame) return;
    {
        std::lock_guard lock(mutex_);
        if (!plugged_) return;
        latest_ = sample.frame;
    }
    ++received_;
    // Only the first picture since the last ShowLatest queues a call. If three pictures arrive
    // before the main thread runs, one call shows the third.
    if (!posted_.exchange(true))
        QMetaObject::invokeMethod(this, &TVLImageDisplay::ShowLatest, Qt::QueuedConnection);
}

// Conversion waits for the paint: a hidden display, or several pictures
// between two paints, cost nothing.
void TVLImageDisplay::ShowLatest() {
    // Cleared before latest_ is taken, so a picture arriving after the swap queues a new call
    // instead of being lost.
    posted_ = false;
    std::shared_ptr<const AVFrame> frame;
    {
        std::lock_guard lock(mutex_);
        frame.swap(latest_);
    }
    // A frame without a size is ignored, and the previous picture stays on show.
    if (!frame || frame->width <= 0 || frame->height <= 0) return;
    // A picture of the same size lands where the last one was: only that
    // area needs painting, not the bars around it.
    const bool sameSize = shown_ && converted_ && shown_->width == frame->width && shown_->height == frame->height;
    shown_ = std::move(frame);
    converted_ = false;
    if (sameSize) update(PictureRect(size(), QSize(shown_->width, shown_->height), stretch_, aspect_));
    else update();
}

QRect TVLImageDisplay::Render() {
    if (!shown_) return {};
    const QRect target = PictureRect(size(), QSize(shown_->width, shown_->height), stretch_, aspect_);
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(target.size()) * dpr).toSize();
    // Conversion is done at device pixels. For example, a 320x240 target at ratio 1.5 gives a
    // 480x360 image; a failed conversion returns an empty rect, so paintEvent fills the whole area
    // with the colour.
    if (!converted_ || image_.size() != pixels) {
        converted_ = scaler_.Convert(*shown_, pixels, image_);
        if (!converted_) {
            image_ = QImage();
            return {};
        }
    }
    image_.setDevicePixelRatio(dpr);
    return target;
}

QRect TVLImageDisplay::PictureRect(const QSize& area, const QSize& picture, bool stretch, const QSize& aspect) {
    if (!stretch) {
        // At its own size the picture is centred; a picture larger than the widget gets negative
        // offsets and is cropped on all sides.
        return QRect((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2,
                     picture.width(), picture.height());
    }
    if (aspect.width() <= 0 || aspect.height() <= 0) return QRect(QPoint(0, 0), area);
    int w = area.width();
    // The width is fitted first, then the height. In an 800x500 area at 4:3, h is 600, which
    // exceeds 500, so h becomes 500 and w becomes 667, giving the rect (66, 0, 667, 500).
    int h = int(std::lround(double(w) * aspect.height() / aspect.width()));
    if (h > area.height()) {
        h = area.height();
        w = int(std::lround(double(h) * aspect.width() / aspect.height()));
    }
    return QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
}

void TVLImageDisplay::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect target = Render();
    // Only the asked-for area outside the picture is filled, so the picture is not painted twice.
    for (const QRect& r : event->region() - target) p.fillRect(r, color_);
    if (target.isEmpty()) return;
    // Already at the drawn size: a plain copy.
    p.drawImage(target, image_);
}

void TVLImageDisplay::contextMenuEvent(QContextMenuEvent* event) {
    // menu_ is a QPointer, so a menu that has been deleted reads as null here.
    if (menu_ && isEnabled()) menu_->popup(event->globalPos());
}

} // namespace platform::media
