#include "platform/media/PictureScaler.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace platform::media {
namespace {

// The format a picture is scaled in: its own when it is YUV that swscale
// writes (so full-range pictures stay full range), else plain 4:2:0.
AVPixelFormat ScalingFormat(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const bool yuv = d && d->nb_components >= 3 && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_HWACCEL));
    return yuv && sws_isSupportedOutput(format) ? format : AV_PIX_FMT_YUV420P;
}

} // namespace

bool TPictureScaler::Convert(const AVFrame& frame, const QSize& size, QImage& image) {
    if (frame.width <= 0 || frame.height <= 0 || size.isEmpty()) return false;
    const AVPixelFormat format = AVPixelFormat(frame.format);
    const uint8_t* const* data = frame.data;
    const int* linesize = frame.linesize;
    AVPixelFormat converting = format;
    if (size != QSize(frame.width, frame.height)) {
        converting = ScalingFormat(format);
        scale_.reset(sws_getCachedContext(scale_.release(), frame.width, frame.height, format, size.width(),
                                          size.height(), converting, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scale_) return false;
        if (!scaled_ || scaled_->width != size.width() || scaled_->height != size.height() ||
            scaled_->format != converting) {
            scaled_ = MakeFrame();
            if (!scaled_) return false;
            scaled_->width = size.width();
            scaled_->height = size.height();
            scaled_->format = converting;
            if (av_frame_get_buffer(scaled_.get(), 0) < 0) {
                scaled_.reset();
                return false;
            }
        }
        sws_scale(scale_.get(), data, linesize, 0, frame.height, scaled_->data, scaled_->linesize);
        data = scaled_->data;
        linesize = scaled_->linesize;
    }
    // Without accurate rounding swscale takes its fast YUV-to-RGB path, which
    // leaves the last pixels of a line unwritten when the width is not a
    // multiple of 8 (a stretched 405-wide picture kept stale pixels at its edge).
    convert_.reset(sws_getCachedContext(convert_.release(), size.width(), size.height(), converting, size.width(),
                                        size.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr,
                                        nullptr, nullptr));
    if (!convert_) return false;
    if (image.size() != size || image.format() != QImage::Format_RGB32) image = QImage(size, QImage::Format_RGB32);
    if (image.isNull()) return false;
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(convert_.get(), data, linesize, 0, size.height(), dst, dstStride);
    return true;
}

} // namespace platform::media
