#pragma once
// Turns decoded pictures into screen images at the size they are shown.
// Scaling happens in YUV, which has half the samples of RGB, and the colour
// conversion then works on the shown size only; every buffer is reused.
#include "platform/media/FFmpeg.h"

#include <QImage>
#include <QSize>

namespace platform::media {

class TPictureScaler {
public:
    // Draws frame into image at size (pixels), as RGB32. The image is
    // reallocated only when its size or format differs. False when the
    // frame or the size cannot be used.
    bool Convert(const AVFrame& frame, const QSize& size, QImage& image);

private:
    SwsPtr scale_;    // YUV to YUV at the new size
    SwsPtr convert_;  // YUV to RGB at the same size
    FramePtr scaled_;
};

} // namespace platform::media
