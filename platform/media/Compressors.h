#pragma once
// The installed video compressors: FFmpeg's video encoders that can write
// into an AVI on this machine and compress, by their friendly (long)
// names, and the settings a person may change on each.
#include "platform/media/FFmpeg.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace platform::media {

struct VideoCompressorInfo {
    QString name;  // friendly name, as stored by the encoder
    const AVCodec* codec = nullptr;
};

// Every encoder is tried once per run (listed ones may not open here, such
// as hardware encoders); the result is kept. Stable order; blank names left out.
const std::vector<VideoCompressorInfo>& InstalledVideoCompressors();

// One line per compressor, equal names repeated.
QStringList InstalledVideoCompressorNames();

// Position in names of the compressor that wanted names: of several
// compressors sharing a name the first answers to the plain name and the
// k-th (k >= 2) to "name (k)". An exact match goes first; failing one, a
// name differing only in letter case answers. -1 when none.
int FindCompressor(const QStringList& names, const QString& wanted);

// The installed compressor for a name, or null.
const AVCodec* LookUpCompressor(const QString& wanted);

using EncoderOptions = QMap<QString, QString>;

// Opens codec for pictures of the given size and rate, trying the source
// pixel format first and then the encoder's own; null when it cannot open.
CodecContextPtr OpenVideoEncoder(const AVCodec* codec, int width, int height, AVRational frameRate,
                                 AVPixelFormat sourceFormat, const EncoderOptions& options,
                                 AVRational sampleAspect = {0, 1});

// True when the encoder has settings a person can change.
bool HasCompressorSettings(const AVCodec* codec);

// The encoder's own options a person may change, in the encoder's order.
std::vector<const AVOption*> CompressorSettings(const AVCodec* codec);

} // namespace platform::media
