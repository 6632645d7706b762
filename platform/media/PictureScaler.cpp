#include "platform/media/PictureScaler.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstdlib>
#include <cstring>

namespace platform::media {
namespace {

// The format a picture is scaled in: its own when it is YUV that swscale
// writes (so full-range pictures stay full range), else plain 4:2:0.
AVPixelFormat ScalingFormat(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const bool yuv = d && d->nb_components >= 3 && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_HWACCEL));
    return yuv && sws_isSupportedOutput(format) ? format : AV_PIX_FMT_YUV420P;
}

// swscale's fast YUV-to-RGB path writes whole blocks of pixels: lines are
// converted at a width rounded up to a block, read from and written into
// lines with room for it, and the image shows the true width. (Accurate
// rounding avoids the blocks but takes four to ten times as long.)
constexpr int kBlock = 16;

int Padded(int width) { return (width + kBlock - 1) / kBlock * kBlock; }

// The planes of a picture in format, lines of width pixels, fit in linesize.
bool LinesFit(AVPixelFormat format, int width, const int* linesize) {
    int need[4] = {};
    if (av_image_fill_linesizes(need, format, width) < 0) return false;
    for (int i = 0; i < 4; ++i)
        if (need[i] > linesize[i]) return false;
    return true;
}

// An RGB32 image of size whose lines hold padded pixels, owning its memory.
QImage PaddedImage(const QSize& size, int padded) {
    const qsizetype stride = qsizetype(padded) * 4;
    auto* bits = static_cast<uchar*>(std::malloc(size_t(stride) * size_t(size.height())));
    if (!bits) return {};
    return QImage(bits, size.width(), size.height(), stride, QImage::Format_RGB32, [](void* p) { std::free(p); }, bits);
}

} // namespace

bool TPictureScaler::Convert(const AVFrame& frame, const QSize& size, QImage& image) {
    if (frame.width <= 0 || frame.height <= 0 || size.isEmpty()) return false;
    const AVPixelFormat format = AVPixelFormat(frame.format);
    const uint8_t* const* data = frame.data;
    const int* linesize = frame.linesize;
    AVPixelFormat converting = format;
    const int padded = Padded(size.width());
    if (size != QSize(frame.width, frame.height)) {
        converting = ScalingFormat(format);
        scale_.reset(sws_getCachedContext(scale_.release(), frame.width, frame.height, format, size.width(),
                                          size.height(), converting, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scale_) return false;
        if (!scaled_ || scaled_->width != padded || scaled_->height != size.height() || scaled_->format != converting) {
            scaled_ = MakeFrame();
            if (!scaled_) return false;
            scaled_->width = padded;
            scaled_->height = size.height();
            scaled_->format = converting;
            if (av_frame_get_buffer(scaled_.get(), 0) < 0) {
                scaled_.reset();
                return false;
            }
            // The columns past the shown width are converted and never shown;
            // they hold zeros rather than whatever the memory held.
            for (AVBufferRef* b : scaled_->buf)
                if (b) std::memset(b->data, 0, b->size);
        }
        sws_scale(scale_.get(), data, linesize, 0, frame.height, scaled_->data, scaled_->linesize);
        data = scaled_->data;
        linesize = scaled_->linesize;
    }
    const bool fast = LinesFit(converting, padded, linesize);
    const int width = fast ? padded : size.width();
    convert_.reset(sws_getCachedContext(convert_.release(), width, size.height(), converting, width, size.height(),
                                        AV_PIX_FMT_RGB32, fast ? SWS_BILINEAR : SWS_BILINEAR | SWS_ACCURATE_RND,
                                        nullptr, nullptr, nullptr));
    if (!convert_) return false;
    if (image.size() != size || image.format() != QImage::Format_RGB32 || image.bytesPerLine() < qsizetype(padded) * 4)
        image = PaddedImage(size, padded);
    if (image.isNull()) return false;
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(convert_.get(), data, linesize, 0, size.height(), dst, dstStride);
    return true;
}

} // namespace platform::media
