/*
 * Converts decoded sound frames to interleaved S16 through one cached swresample context. Both
 * Convert overloads resolve the frame's layout with ChannelLayoutOf and pass it to ConvertFrom.
 * ConvertFrom clones frames already in the wanted form and otherwise converts through Prepare.
 * Prepare rebuilds the context only when the input rate, format or either layout differs from the
 * last successful build.
 */
#include "platform/media/SoundConverter.h"

#include <algorithm>

namespace platform::media {
namespace {

// Owns a layout filled by the FFmpeg calls.
struct Layout {
    // Freed on scope exit, so every early return in Convert releases the layout.
    AVChannelLayout value{};
    ~Layout() { av_channel_layout_uninit(&value); }
};

} // namespace

bool SameChannelLayout(const AVChannelLayout& a, const AVChannelLayout& b) {
    return av_channel_layout_compare(&a, &b) == 0;
}

void ChannelLayoutOf(const AVFrame* frame, AVChannelLayout* out) {
    // A zero channel count gives the default layout for one channel.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || !av_channel_layout_check(&frame->ch_layout))
        av_channel_layout_default(out, std::max(frame->ch_layout.nb_channels, 1));
    else
        av_channel_layout_copy(out, &frame->ch_layout);
}

SoundConverter::~SoundConverter() {
    av_channel_layout_uninit(&inLayout_);
    av_channel_layout_uninit(&outLayout_);
}

FramePtr SoundConverter::Convert(const AVFrame* in) {
    if (!in) return nullptr;
    Layout layout;
    ChannelLayoutOf(in, &layout.value);
    // The resolved input layout is also the wanted output layout, so only the format changes.
    return ConvertFrom(in, layout.value, in->sample_rate, layout.value);
}

FramePtr SoundConverter::Convert(const AVFrame* in, int rate, const AVChannelLayout& layout) {
    if (!in) return nullptr;
    Layout inLayout;
    ChannelLayoutOf(in, &inLayout.value);
    return ConvertFrom(in, inLayout.value, rate, layout);
}

FramePtr SoundConverter::ConvertFrom(const AVFrame* in, const AVChannelLayout& inLayout, int rate,
                                     const AVChannelLayout& layout) {
    if (in->nb_samples <= 0 || in->sample_rate <= 0 || rate <= 0) return nullptr;
    // Already in the wanted form: shared, not copied.
    if (in->format == AV_SAMPLE_FMT_S16 && in->sample_rate == rate && SameChannelLayout(in->ch_layout, layout))
        return FramePtr(av_frame_clone(in));
    if (!Prepare(in, inLayout, rate, layout)) return nullptr;

    FramePtr out = MakeFrame();
    if (!out) return nullptr;
    out->format = AV_SAMPLE_FMT_S16;
    out->sample_rate = rate;
    if (av_channel_layout_copy(&out->ch_layout, &layout) < 0) return nullptr;
    // swr_get_out_samples gives an upper bound that includes samples buffered from earlier frames.
    // The count swr_convert returns replaces it below.
    out->nb_samples = swr_get_out_samples(swr_.get(), in->nb_samples);
    if (out->nb_samples <= 0 || av_frame_get_buffer(out.get(), 0) < 0) return nullptr;
    const int n = swr_convert(swr_.get(), out->data, out->nb_samples,
                              const_cast<const uint8_t**>(in->extended_data), in->nb_samples);
    if (n <= 0) return nullptr;
    out->nb_samples = n;
    // pts is copied unchanged from in, without rescaling.
    out->pts = in->pts;
    return out;
}

bool SoundConverter::Prepare(const AVFrame* in, const AVChannelLayout& inLayout, int rate,
                             const AVChannelLayout& layout) {
    if (swr_ && inRate_ == in->sample_rate && inFormat_ == in->format && outRate_ == rate &&
        SameChannelLayout(inLayout_, inLayout) && SameChannelLayout(outLayout_, layout))
        return true;
    // The old context is dropped first, so a failed build leaves none, and the next call tries
    // again.
    swr_.reset();
    SwrContext* ctx = nullptr;
    // FFmpeg 5.1 takes the layouts as non-const though it only reads them.
    if (swr_alloc_set_opts2(&ctx, const_cast<AVChannelLayout*>(&layout), AV_SAMPLE_FMT_S16, rate,
                            const_cast<AVChannelLayout*>(&inLayout), AVSampleFormat(in->format), in->sample_rate, 0,
                            nullptr) < 0)
        return false;
    swr_.reset(ctx);
    if (swr_init(ctx) < 0) {
        swr_.reset();
        return false;
    }
    // The cached key is replaced only after swr_init succeeded.
    av_channel_layout_uninit(&inLayout_);
    av_channel_layout_uninit(&outLayout_);
    av_channel_layout_copy(&inLayout_, &inLayout);
    av_channel_layout_copy(&outLayout_, &layout);
    inRate_ = in->sample_rate;
    inFormat_ = in->format;
    outRate_ = rate;
    return true;
}

} // namespace platform::media
