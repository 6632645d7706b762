#pragma once
// Writes one AVI file from decoded pictures and sound: the picture through
// the first video encoder that opens (raw pictures when none does), the
// sound as PCM exactly as delivered. Runs on the recorder's thread.
#include "platform/media/Compressors.h"
#include "platform/media/MediaTypes.h"
#include "platform/media/RecordingFile.h"
#include "platform/media/SoundConverter.h"

#include <deque>
#include <string>
#include <variant>
#include <vector>

namespace platform::media {

struct VideoEncoderChoice {
    const AVCodec* codec = nullptr;  // null when the name matches no installed compressor
    EncoderOptions options;
    std::string name;                // as the person chose it
};

class AviWriter {
public:
    // The pictures that open a file (those that waited for its layout, or
    // for the file) take the writer no longer than this: the rest of them
    // is left out, since the sound behind them waits.
    static constexpr int64_t kOpeningUs = 2'000'000;

    // An encoder a finished file hands on to the next: it held nothing back,
    // so the next file goes on with it from a key picture, as one long
    // recording cut into files would, instead of opening its own.
    struct SpareEncoder {
        CodecContextPtr ctx;  // its size, rate and aspect are the pictures'
        AVPixelFormat source = AV_PIX_FMT_NONE;
        EncoderOptions options;
        int64_t nextPts = 0;  // the encoder's clock goes on across files
    };
    // file is already created; a file that ends up holding nothing is removed.
    // spare is used when it is the chosen compressor at the same picture.
    AviWriter(std::unique_ptr<RecordingFile> file, std::vector<VideoEncoderChoice> encoders, bool wantVideo,
              bool wantAudio, std::unique_ptr<SpareEncoder> spare = {});
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // arrivedUs: when the recorder received the sample, on
    // av_gettime_relative()'s clock.
    void Add(const VideoSample& sample, int64_t arrivedUs);
    void Add(const AudioSample& sample, int64_t arrivedUs);
    // Called now and then: starts a file whose second input stays silent,
    // and pushes what was written to the disk.
    void Tick();
    // Ends the file: the encoder's last pictures, the index, the close. After
    // a write failure, as far as the disk takes it now: what was held back,
    // then the index.
    void Finish();
    // After Finish: the encoder, when the next file may go on with it.
    std::unique_ptr<SpareEncoder> TakeSpareEncoder() { return std::move(kept_); }

    // The file's layout is settled and its header written: each sample from
    // here on costs only its own encoding.
    bool Begun() const { return begun_ && headerWritten_; }
    int64_t VideoFrames() const { return videoFrames_; }
    // Pictures left out because the file's opening took the writer too long.
    int64_t PicturesLeftOut() const { return leftOut_; }
    // Pictures the encoder took and has not given back yet (its look-ahead).
    int64_t PicturesInEncoder() const { return framesIn_ - packetsOut_; }
    int64_t AudioSamples() const { return audioSamples_; }
    // The encoder in use once the file has begun (rawvideo without a compressor).
    const AVCodec* VideoCodec() const { return videoCodec_; }
    // Why the chosen compressor is not in use and the pictures go in
    // uncompressed; kind None while one is in use, or none was chosen.
    struct CompressorFailure {
        enum Kind { None, NotInstalled, RefusedSize } kind = None;
        std::string name;
        int width = 0, height = 0;
    };
    const CompressorFailure& CompressorFailed() const { return compressorFailure_; }
    // The first failure, empty while all goes well, and its AVERROR code.
    const std::string& Error() const { return error_; }
    int ErrorCode() const { return errorCode_; }
    // The first failure was the disk refusing a write (rather than the media).
    bool WriteFailed() const { return writeFailed_; }

private:
    using Sample = std::variant<VideoSample, AudioSample>;
    struct Early {
        Sample sample;
        int64_t arrivedUs;
    };
    void Queue(Sample sample, int64_t arrivedUs);
    void NoteArrival(int64_t time, int64_t arrivedUs);
    // The file time of a sample at stream time t: the stream's clock, moved
    // only by a real jump of it.
    int64_t FileTime(int64_t t, int64_t arrivedUs);
    bool Begin();
    bool SetUpVideo(const AVFrame* first, AVRational rate);
    bool SetUpAudio(const AVFrame* first);
    void WriteVideo(const VideoSample& sample, int64_t arrivedUs);
    void WriteAudio(const AudioSample& sample, int64_t arrivedUs);
    void WriteSilence(int64_t samples);
    // A sample at position (100 ns) of the file came at arrivedUs.
    void Settle(int64_t position, int64_t arrivedUs);
    void PutStartRight();
    bool Encode(const AVFrame* frame);
    bool OpenEncoder(const AVFrame* first, AVPixelFormat source);
    void KeepEncoder();
    bool Mux(AVPacket* packet);
    void Fail(const std::string& what, int code);
    void MaybeFlush(bool force = false);
    // Notes a write the disk refused; true when all is well.
    bool CheckDisk();

    std::string path_;
    std::unique_ptr<RecordingFile> file_;
    bool writeFailed_ = false;
    int64_t headerEnd_ = 0;  // where the pictures and sound begin in the file
    std::vector<VideoEncoderChoice> encoders_;
    bool wantVideo_, wantAudio_;

    std::deque<Early> early_;  // what arrived before the file's layout is known
    int64_t firstArrival_ = 0;
    // The wall clock (av_gettime_relative()) at stream time firstTime_: the
    // earliest its early samples allow, since a burst (the stream's
    // opening, samples kept across a switch of files) brings them later
    // than their place in the stream.
    int64_t firstTime_ = AV_NOPTS_VALUE;
    int64_t firstTimeUs_ = INT64_MAX;
    // The start time in the header stands at startTextAt_ (-1: nowhere),
    // taken as the wall clock zeroWrittenUs_ at position 0. The samples of
    // the file's first seconds may put position 0 earlier (zeroUs_): they
    // are in time after the opening's burst. The header is then put right.
    int64_t startTextAt_ = -1;
    int64_t startWrittenMs_ = 0;  // since the epoch
    int64_t zeroWrittenUs_ = 0, zeroUs_ = INT64_MAX;
    bool startSettled_ = false;
    bool begun_ = false, headerWritten_ = false, finished_ = false;
    std::string error_;
    int errorCode_ = 0;
    CompressorFailure compressorFailure_;

    OutputContextPtr oc_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    CodecContextPtr encoder_;
    const AVCodec* videoCodec_ = nullptr;
    std::unique_ptr<SpareEncoder> spare_, kept_;
    AVPixelFormat source_ = AV_PIX_FMT_NONE;
    int chosen_ = -1;           // which of encoders_ is in use
    int64_t ptsBase_ = 0;       // where this file's pictures start on the encoder's clock
    bool keyWanted_ = false;    // the next picture must start the file afresh
    bool keyRefused_ = false;
    int64_t framesIn_ = 0, packetsOut_ = 0;
    SwsPtr sws_;
    FramePtr scaled_;
    AVRational frameRate_{25, 1};
    int64_t zero_ = 0;               // file time zero, 100 ns
    // The stream time at file time zero, for pictures and sound alike: a
    // loss leaves its time empty, only a jump of the stream's clock moves it.
    int64_t anchor_ = 0;
    int64_t lastTime_ = AV_NOPTS_VALUE;  // the latest sample of either kind
    int64_t lastArrivalUs_ = 0;
    int64_t lastVideoPts_ = -1;
    bool videoMuxed_ = false;
    int64_t leftOut_ = 0;
    int audioRate_ = 0;
    AVChannelLayout audioLayout_{};
    SoundConverter sound_;
    int64_t videoFrames_ = 0, audioSamples_ = 0;
    int64_t lastFlush_ = 0;
    PacketPtr packet_;
};

} // namespace platform::media
