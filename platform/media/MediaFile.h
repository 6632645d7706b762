#pragma once
// Reads a media file frame by frame: demuxing, decoding and frame-exact
// positioning on one thread, with no timing of its own. Positions are in
// 100 ns units counted from the first picture; pictures sit on the grid of
// the file's frame rate, so frame n starts at FrameTime(n).
#include "platform/media/FFmpeg.h"
#include "platform/media/SoundConverter.h"
#include "platform/system/Exceptions.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <deque>
#include <vector>

namespace platform::media {

PLATFORM_EXCEPTION(EFilePlayerError, Exception);

class MediaFile {
public:
    struct Item {
        enum Kind { Video, Audio } kind = Video;
        FramePtr frame;      // video: decoder's format; audio: interleaved S16
        int64_t time = 0;    // 100 ns
        int64_t index = 0;   // frame number (video only)
    };

    // Opens path and checks that its first picture decodes. Raises
    // EFilePlayerError with a message for a person when it cannot be played.
    explicit MediaFile(const QString& path);
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    int64_t FrameCount() const { return frameCount_; }
    int64_t Duration() const { return FrameTime(frameCount_); }
    int64_t FrameTime(int64_t frame) const;
    // The frame showing at time t (the one whose interval holds t).
    int64_t FrameAt(int64_t time) const;
    bool HasAudio() const { return audioIndex_ >= 0; }
    // The local time at position 0 that the recorder wrote inside the
    // file; invalid when the file holds none.
    QDateTime StartTime() const { return startTime_; }

    // The next decoded picture or sound in time order, however they lie in
    // the file; false at the end.
    bool Next(Item& out);

    // Positions at frame n and returns it decoded (or the first picture
    // after it when n itself is missing); following Next calls go on from
    // there, with sound before FrameTime(n) left out (for n = 0, none is:
    // sound before the first picture is heard too). False when nothing
    // from n on can be decoded.
    bool SeekToFrame(int64_t n, Item& out);

private:
    void OpenInput();
    void OpenDecoders();
    void CountFrames();
    bool ReadMore();  // decodes one more packet into queue_; false at the end
    void Drain(AVCodecContext* ctx, bool video);
    void PushVideo(FramePtr frame);
    void PushAudio(const AVFrame* frame);
    bool Rewind();    // back to the very start of the file
    void RestampFromIndex(AVPacket* packet);
    // Raises the message of resId; avError is FFmpeg's reason for SMediaFileUnreadable.
    [[noreturn]] void Fail(int resId, int avError = 0) const;

    QString path_;
    InputContextPtr input_;
    CodecContextPtr video_, audio_;
    SoundConverter sound_;
    int videoIndex_ = -1, audioIndex_ = -1;
    AVRational videoBase_{1, 25}, frameRate_{25, 1};
    int64_t videoStart_ = 0;  // pts of the first picture, in the video stream's base
    int64_t frameCount_ = 0;
    QDateTime startTime_;
    std::vector<int64_t> indexUnit_;  // by stream: index stamps per packet stamp; 0 unknown, -1 unusable
    int64_t lastIndex_ = -1;  // of the last picture decoded
    bool ended_ = false;
    std::deque<Item> queue_;
    FramePtr scratch_;
    PacketPtr packet_;
};

} // namespace platform::media
