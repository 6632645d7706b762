/*
 * Builds and checks real media for tests through the ffmpeg command and libav. Clips carry a frame
 * number painted into their top rows, which ReadCounter reads back from decoded pictures.
 * MakeCountedRecording and MakeDamagedRecording produce AVI files, and WriteSoundAhead remuxes a
 * file with its pictures moved later in file order. StreamServer runs ffmpeg as a one-client ASF
 * server over HTTP on a loopback port and uses Loopback's probe to know when it listens.
 * DecodeFile turns a file back into codecs, per-picture counters and times, sound length, leading
 * silence and beep onsets for tests to compare.
 */
#include "tests/support/MediaKit.h"

#include "tests/support/Loopback.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mediakit {

QString FFmpeg() { return QStringLiteral("ffmpeg"); }
QString FFprobe() { return QStringLiteral("ffprobe"); }

// Standard output is discarded while standard error passes through to the test's own. A start that
// fails within 10 s, a timeout (the process is then killed and briefly reaped) and a crash all
// return -1, so only a normal exit yields its code.
int Run(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForStarted(10000)) return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool RunFFmpeg(const QStringList& args, int timeoutMs) {
    // -y lets ffmpeg overwrite the output and -loglevel error keeps only errors; success means
    // exit code 0.
    return Run(FFmpeg(), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args, timeoutMs) == 0;
}

namespace {
// The lavfi inputs of a counted picture and its tone.
QStringList CountedInputs(const ClipSpec& spec) {
    // busy picks a moving test pattern, otherwise a flat gray picture; both take spec's size, rate
    // and length.
    const QString base = spec.busy ? QStringLiteral("testsrc2=s=%1x%2:r=%3:d=%4").arg(spec.width).arg(spec.height).arg(spec.fps).arg(spec.seconds)
                                   : QStringLiteral("color=c=gray:s=%1x%2:r=%3:d=%4").arg(spec.width).arg(spec.height).arg(spec.fps).arg(spec.seconds);
    // Rows above 16 are rewritten: the block at column X/16 is bright (235) when bit X/16 of frame
    // number N is set, and dark (16) otherwise. Chroma and lower rows are kept. E.g. frame 5
    // lights blocks 0 and 2.
    const QString counter = QStringLiteral(
        ",format=yuv420p,geq=lum='if(lt(Y,16),if(mod(trunc(N/pow(2,trunc(X/16))),2),235,16),lum(X,Y))':cb='cb(X,Y)':cr='cr(X,Y)'");
    // With beeps, a 1 kHz tone sounds for the first 0.1 s of each second, with silence for the
    // rest; otherwise a steady 440 Hz sine plays. The backslashes escape commas inside the filter
    // expression.
    const QString sound =
        spec.beeps ? QStringLiteral("aevalsrc=exprs=if(lt(mod(t\\,1)\\,0.1)\\,0.8*sin(2*PI*1000*t)\\,0):s=%1:d=%2")
                         .arg(spec.sampleRate)
                         .arg(spec.seconds)
                   : QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(spec.sampleRate).arg(spec.seconds);
    // Two lavfi inputs, picture then sound; callers append the coding options and the output path.
    return {"-f", "lavfi", "-i", base + counter, "-f", "lavfi", "-i", sound};
}
// Shared ASF coding: wmv2 at 800 kbit/s with a key picture every 50, and mono wmav2 at 64 kbit/s.
const QStringList kAsfCoding{"-c:v", "wmv2", "-b:v", "800k", "-g", "50", "-c:a", "wmav2", "-b:a", "64k", "-ac", "1"};
} // namespace

bool MakeCountedClip(const QString& path, const ClipSpec& spec) {
    // -shortest ends the file with the shorter input, though both last spec.seconds.
    return RunFFmpeg(CountedInputs(spec) + kAsfCoding + QStringList{"-shortest", path});
}

bool MakeCountedRecording(const QString& path, const ClipSpec& spec) {
    // The encoder cuts its pictures into as many slices as it has threads,
    // by default one a processor: a fixed count gives the same file, and so
    // the same damage, on any machine.
    return RunFFmpeg(CountedInputs(spec) + QStringList{"-c:v", "mpeg4", "-q:v", "3", "-g", QString::number(spec.fps), "-threads", "8",
                                                        "-c:a", "pcm_s16le", "-ac", "1", "-shortest", path});
}

// The recording is made afresh first. Seeded noise then overwrites garbage bytes from the offset
// at times the file size. E.g. at 0.5 of a 1,000,000-byte file with garbage 4096 overwrites bytes
// 500000 to 504095. A write running past the end extends the file.
bool MakeDamagedRecording(const QString& path, const ClipSpec& spec, double at, qint64 garbage) {
    if (!MakeCountedRecording(path, spec)) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray noise(garbage, Qt::Uninitialized);
    QRandomGenerator rng(18);  // the same damage every run
    for (char& c : noise) c = char(rng.bounded(256));
    return file.seek(qint64(double(file.size()) * at)) && file.write(noise) == garbage;
}

bool WriteSoundAhead(const QString& from, const QString& to, double lead, double picturesFrom) {
    using namespace platform::media;
    AVFormatContext* rawIn = nullptr;
    // in owns the input context from here, so every early return closes it.
    if (avformat_open_input(&rawIn, from.toUtf8().constData(), nullptr, nullptr) < 0) return false;
    InputContextPtr in(rawIn);
    if (avformat_find_stream_info(in.get(), nullptr) < 0) return false;
    AVFormatContext* rawOut = nullptr;
    if (avformat_alloc_output_context2(&rawOut, nullptr, "avi", to.toUtf8().constData()) < 0) return false;
    // The deleter closes the output file if avio_open got that far, then frees the context.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> out(rawOut, [](AVFormatContext* c) {
        avio_closep(&c->pb);
        avformat_free_context(c);
    });
    // Each input stream is mirrored with the same parameters and time base; codec_tag is cleared
    // so the AVI muxer picks its own tag.
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* st = avformat_new_stream(out.get(), nullptr);
        if (!st || avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar) < 0) return false;
        st->codecpar->codec_tag = 0;
        st->time_base = in->streams[i]->time_base;
    }
    if (avio_open(&out->pb, to.toUtf8().constData(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(out.get(), nullptr) < 0) return false;
    // Every packet, with the time at which it goes into the file.
    struct Entry {
        double at;
        PacketPtr packet;
    };
    std::vector<Entry> entries;
    // Reading every packet first lets the whole file be reordered by shifted time before anything
    // is written.
    for (;;) {
        PacketPtr p(av_packet_alloc());
        if (av_read_frame(in.get(), p.get()) < 0) break;
        const AVStream* st = in->streams[p->stream_index];
        // The sort time is the decode stamp, else the presentation stamp, else 0. Only the sort
        // key is shifted, not the packet's own stamps.
        const int64_t ts = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
        const double t = ts == AV_NOPTS_VALUE ? 0 : ts * av_q2d(st->time_base);
        const bool video = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        // Pictures strictly between 0 and picturesFrom are dropped, so the first picture stays;
        // with the default 0 none are dropped.
        if (video && t > 0 && t < picturesFrom) continue;
        entries.push_back({video ? t + lead : t, std::move(p)});
    }
    // A stable sort keeps file order among equal times. E.g. with lead 0.5, a picture at 1.0 s
    // sorts at 1.5 s, after the sound packets stamped up to 1.5 s.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.at < b.at; });
    for (Entry& e : entries) {
        av_packet_rescale_ts(e.packet.get(), in->streams[e.packet->stream_index]->time_base,
                             out->streams[e.packet->stream_index]->time_base);
        // The byte position referred to the input file, so it is marked unknown.
        e.packet->pos = -1;
        // av_write_frame, not the interleaving call, keeps exactly the order just sorted.
        if (av_write_frame(out.get(), e.packet.get()) < 0) return false;
    }
    return av_write_trailer(out.get()) >= 0;
}

// Each bit is sampled at the centre of its block, at row 8 and column 16*i+8, and counts as set
// when above 128. The bit count is width/16, capped at 30. E.g. width 160 reads 10 bits, so
// numbers repeat after 1024.
int ReadCounter(const AVFrame* f) {
    if (!f || f->width < 16 || f->height < 16) return -1;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    // Formats whose first plane holds 8-bit samples one byte apart, and that are neither RGB nor
    // paletted, are read directly; any other format is converted to gray first.
    if (desc && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && desc->comp[0].plane == 0 &&
        desc->comp[0].step == 1 && desc->comp[0].depth == 8) {
        // Planar luma: read it where it lies.
        const int bits = std::min(f->width / 16, 30);
        int value = 0;
        for (int i = 0; i < bits; ++i)
            if (f->data[0][8 * f->linesize[0] + 16 * i + 8] > 128) value |= 1 << i;
        return value;
    }
    // Point sampling at the same size keeps each block's value without blending across block
    // edges.
    platform::media::SwsPtr sws(sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                               AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr));
    if (!sws) return -1;
    std::vector<uint8_t> full(size_t(f->width) * f->height);
    uint8_t* dst[4] = {full.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {f->width, 0, 0, 0};
    sws_scale(sws.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
    const int bits = std::min(f->width / 16, 30);
    int value = 0;
    for (int i = 0; i < bits; ++i)
        if (full[size_t(8) * f->width + 16 * i + 8] > 128) value |= 1 << i;
    return value;
}


// This server starts at once on a free port. -re paces the copy at the clip's own rate, and -c
// copy passes its packets unchanged.
StreamServer::StreamServer(const QString& clip, bool realTime) : port_(testsupport::FreePort()) {
    if (realTime) args_ << "-re";
    args_ << "-i" << clip << "-c" << "copy";
    Start();
}

// The live server only prepares its arguments, so Start must be called. The later -g overrides the
// 50 in kAsfCoding.
StreamServer::StreamServer(const ClipSpec& live, int port) : port_(port) {
    // A key picture every second, as a broadcast sends them.
    args_ << "-re" << CountedInputs(live) << kAsfCoding << "-g" << QString::number(live.fps);
}

StreamServer::~StreamServer() { Kill(); }

// Any previous process is killed first, so Start also restarts. With -listen 1, ffmpeg serves one
// client at Url. listening_ turns true only once the process has started within 10 s and the port
// shows up as listening.
bool StreamServer::Start() {
    Kill();
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(FFmpeg(), QStringList{"-hide_banner", "-loglevel", "quiet"} + args_ +
                                 QStringList{"-f", "asf", "-listen", "1", Url()});
    listening_ = process_.waitForStarted(10000) && testsupport::WaitListening(port_);
    return listening_;
}

void StreamServer::Kill() {
    listening_ = false;
    // listening_ is cleared before the state check, so it is false even when the process had
    // already ended.
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
}

QString StreamServer::Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }

// If opening the file or reading its stream info fails, ok stays false and error is set. Otherwise
// the best video and audio streams are decoded where they exist, and ok turns true even when
// neither decoder opened.
DecodedFile DecodeFile(const QString& path) {
    using namespace platform::media;
    DecodedFile out;
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr);
    if (rc < 0) {
        out.error = QString::fromStdString(AvErrorText(rc));
        return out;
    }
    InputContextPtr ic(raw);
    if ((rc = avformat_find_stream_info(ic.get(), nullptr)) < 0) {
        out.error = QString::fromStdString(AvErrorText(rc));
        return out;
    }
    struct Dec {
        int index = -1;
        CodecContextPtr ctx;
    } video, audio;
    // A stream with no decoder, or whose decoder fails to open, keeps index -1 and no context, so
    // its packets are skipped.
    auto open = [&](AVMediaType type, Dec& d) {
        const AVCodec* codec = nullptr;
        d.index = av_find_best_stream(ic.get(), type, -1, -1, &codec, 0);
        if (d.index < 0 || !codec) {
            d.index = -1;
            return;
        }
        d.ctx.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(d.ctx.get(), ic->streams[d.index]->codecpar);
        d.ctx->thread_count = 1;
        if (avcodec_open2(d.ctx.get(), codec, nullptr) < 0) {
            d.index = -1;
            d.ctx.reset();
        }
    };
    open(AVMEDIA_TYPE_VIDEO, video);
    open(AVMEDIA_TYPE_AUDIO, audio);
    if (video.ctx) {
        out.videoCodec = QString::fromUtf8(avcodec_get_name(video.ctx->codec_id));
        out.width = video.ctx->width;
        out.height = video.ctx->height;
    }
    if (audio.ctx) {
        out.audioCodec = QString::fromUtf8(avcodec_get_name(audio.ctx->codec_id));
        out.sampleRate = audio.ctx->sample_rate;
        out.channels = audio.ctx->ch_layout.nb_channels;
    }
    if (const AVDictionaryEntry* e = av_dict_get(ic->metadata, "date", nullptr, 0))
        out.created = QString::fromUtf8(e->value);
    FramePtr frame = MakeFrame();
    // A beep begins where the sound gets loud after a quiet stretch.
    const int loud = 4000;
    // quiet starts huge so that the very first loud sample counts as a beep onset; half of the
    // maximum leaves room to increment it without overflow.
    int64_t quiet = INT64_MAX / 2;
    auto drain = [&](Dec& d) {
        const AVRational tb = ic->streams[d.index]->time_base;
        while (avcodec_receive_frame(d.ctx.get(), frame.get()) >= 0) {
            const int64_t ts = frame->best_effort_timestamp;
            const double at = ts == AV_NOPTS_VALUE ? 0 : double(ts) * av_q2d(tb);
            // Every decoded picture is recorded, -1 counters included, so counters and
            // pictureTimes stay index-aligned.
            if (&d == &video) {
                out.counters.push_back(ReadCounter(frame.get()));
                out.pictureTimes.push_back(at);
            } else {
                // Only 16-bit interleaved sound is scanned, on its first channel; other formats
                // only add to the sample count.
                if (frame->format == AV_SAMPLE_FMT_S16) {
                    const auto* pcm = reinterpret_cast<const int16_t*>(frame->data[0]);
                    const int channels = frame->ch_layout.nb_channels;
                    // leadingSilence grows only while it still equals audioSamples, that is while
                    // every frame so far was all zero; the first frame with any nonzero sample
                    // stops it for good.
                    if (out.audioSamples == out.leadingSilence &&
                        std::all_of(pcm, pcm + frame->nb_samples * channels, [](int16_t v) { return v == 0; }))
                        out.leadingSilence += frame->nb_samples;
                    for (int i = 0; i < frame->nb_samples; ++i) {
                        if (std::abs(pcm[i * channels]) < loud) {
                            ++quiet;
                            continue;
                        }
                        // An onset needs more than half a second of quiet samples before it. E.g.
                        // at 22050 Hz, beeps 0.1 s long a second apart leave about 19845 quiet
                        // samples, which is over 11025, so each second's beep is recorded once.
                        if (quiet > frame->sample_rate / 2) out.beeps.push_back(at + double(i) / frame->sample_rate);
                        quiet = 0;
                    }
                }
                out.audioSamples += frame->nb_samples;
            }
            av_frame_unref(frame.get());
        }
    };
    PacketPtr pkt = MakePacket();
    while (av_read_frame(ic.get(), pkt.get()) >= 0) {
        // Packets of other streams are ignored. Empty packets are not sent, because the decoder
        // would take an empty packet as the end of its stream.
        Dec* d = pkt->stream_index == video.index ? &video : pkt->stream_index == audio.index ? &audio : nullptr;
        if (d && d->ctx && pkt->size > 0) {
            avcodec_send_packet(d->ctx.get(), pkt.get());
            drain(*d);
        }
        av_packet_unref(pkt.get());
    }
    // A null packet flushes each decoder, so the frames it still holds are drained too.
    for (Dec* d : {&video, &audio})
        if (d->ctx) {
            avcodec_send_packet(d->ctx.get(), nullptr);
            drain(*d);
        }
    out.ok = true;
    return out;
}

// Compression is switched off while the list is replaced by the single named compressor, then
// switched on again.
void UseCompressor(platform::media::VideoLogger& rec, const QString& name) {
    rec.VideoCompression()->SetEnabled(false);
    rec.VideoCompression()->Compressions()->Clear();
    rec.VideoCompression()->Compressions()->Add()->SetCompressor(name);
    rec.VideoCompression()->SetEnabled(true);
}

} // namespace mediakit
