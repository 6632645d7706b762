/*
 * Shows decoded video pictures in a widget. Receive runs on the producer thread: it keeps only the
 * newest frame under mutex_ and posts at most one queued ShowLatest. ShowLatest runs on the
 * widget's thread: it converts that frame to RGB32 and asks for a repaint. paintEvent fills the
 * widget with color_ and draws the picture centred, either at its own size or stretched to the
 * aspect ratio. When the connection drops and autoClear_ is set, the picture is cleared.
 */
#include "platform/media/ImageDisplay.h"

#include "platform/ui/Controls.h"

#include <QContextMenuEvent>
#include <QMetaObject>
#include <QPainter>

#include <cmath>

namespace platform::media {

TVLImageDisplay::TVLImageDisplay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    input_.SetReceiver([this](const VideoSample& s) { Receive(s); });
    input_.SetConnectionHandler([this](bool connected) {
        if (!connected && autoClear_) Clear();
    });
}

TVLImageDisplay::~TVLImageDisplay() {
    // The handler is removed first so that disconnecting cannot reach Clear while the widget is
    // being destroyed.
    input_.SetConnectionHandler({});
    input_.Disconnect();
}

void TVLImageDisplay::SetStretch(bool stretch) {
    stretch_ = stretch;
    update();
}

void TVLImageDisplay::SetAspectRatio(const QSize& ratio) {
    aspect_ = ratio;
    update();
}

void TVLImageDisplay::SetColor(const QColor& color) {
    color_ = color;
    update();
}

bool TVLImageDisplay::Visible() const { return platform::OwnVisible(this); }

void TVLImageDisplay::Clear() {
    {
        std::lock_guard lock(mutex_);
        latest_.reset();
    }
    image_ = QImage();
    update();
}

// Producer thread: keep only the newest picture and wake the main thread
// once; the producer never waits for painting.
void TVLImageDisplay::Receive(const VideoSample& sample) {
    if (!sample.frame) return;
    {
        std::lock_guard lock(mutex_);
        latest_ = sample.frame;
    }
    ++received_;
    // Only the first frame after a ShowLatest posts a call; later ones just replace latest_ until
    // ShowLatest resets posted_.
    if (!posted_.exchange(true))
        QMetaObject::invokeMethod(this, &TVLImageDisplay::ShowLatest, Qt::QueuedConnection);
}

void TVLImageDisplay::ShowLatest() {
    // Resetting before the swap means a frame arriving afterwards posts a fresh call instead of
    // waiting unseen.
    posted_ = false;
    std::shared_ptr<const AVFrame> frame;
    {
        std::lock_guard lock(mutex_);
        frame.swap(latest_);
    }
    if (!frame || frame->width <= 0 || frame->height <= 0) return;
    // release hands the old context in, since sws_getCachedContext may free it, and reset takes
    // back whichever context comes out.
    sws_.reset(sws_getCachedContext(sws_.release(), frame->width, frame->height,
                                    AVPixelFormat(frame->format), frame->width, frame->height,
                                    AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws_) return;
    QImage image(frame->width, frame->height, QImage::Format_RGB32);
    if (image.isNull()) return;
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws_.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    image_ = std::move(image);
    update();
}

QRect TVLImageDisplay::PictureRect(const QSize& area, const QSize& picture, bool stretch, const QSize& aspect) {
    // Unstretched, a picture larger than the area gets negative offsets and is cropped evenly on
    // both sides.
    if (!stretch) {
        return QRect((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2,
                     picture.width(), picture.height());
    }
    // Example: area 800x600 with aspect 16:9 gives w=800 and h=lround(800*9/16)=450, which fits,
    // so the result is (0,75,800,450).
    if (aspect.width() <= 0 || aspect.height() <= 0) return QRect(QPoint(0, 0), area);
    int w = area.width();
    int h = int(std::lround(double(w) * aspect.height() / aspect.width()));
    if (h > area.height()) {
        h = area.height();
        w = int(std::lround(double(h) * aspect.width() / aspect.height()));
    }
    return QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
}

void TVLImageDisplay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // WA_OpaquePaintEvent means Qt erases nothing, so the whole widget is filled first.
    p.fillRect(rect(), color_);
    if (image_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(PictureRect(size(), image_.size(), stretch_, aspect_), image_);
}

void TVLImageDisplay::contextMenuEvent(QContextMenuEvent* event) {
    if (menu_ && isEnabled()) menu_->popup(event->globalPos());
}

} // namespace platform::media
