#pragma once
// The settings dialog of a video compressor, built from the encoder's own
// options.
#include "platform/media/Compressors.h"

class QDialog;
class QWidget;

namespace platform::media {

class TVideoCompressionItem;

// The settings dialog of codec with options loaded into it; null when the
// encoder has no settings. Accepting it stores the changed values into options.
QDialog* CreateCompressorDialog(const AVCodec* codec, EncoderOptions& options, QWidget* owner);

// Shows the item's compressor settings modally over owner and keeps what was
// accepted; returns false, showing nothing, when there are none.
bool ConfigureCompressor(TVideoCompressionItem& item, QWidget* owner = nullptr);

} // namespace platform::media
