// The compressor settings dialog, built from the encoder's own options.
#include "platform/media/VideoLogger.h"
#include "platform/media/components/CompressorDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

using namespace platform::media;

namespace {

// Display name of the encoder picked below; its dialog has a data_partitioning option.
const QString kMpeg4 = QStringLiteral("MPEG-4 part 2");

} // namespace

// No timer is set here, so if a modal dialog opened, nothing would close it and the test would
// hang.
TEST(CompressorDialog, AnItemWithoutCompressorShowsNoSettings) {
    TVideoCompressionItem item;
    item.SetCompressor("no such compressor");
    EXPECT_FALSE(ConfigureCompressor(item));
}

TEST(CompressorDialog, ConfigureShowsTheEncodersOwnSettings) {
    TVideoCompressionItem item;
    item.SetCompressor(kMpeg4);
    bool seen = false;
    // ConfigureCompressor blocks in the dialog's modal loop; a zero-delay timer runs inside that
    // loop, while the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Each option's control is named after the encoder option.
        auto* combo = dialog->findChild<QComboBox*>("data_partitioning");
        ASSERT_NE(combo, nullptr);
        combo->setCurrentText("true");
        seen = true;
        dialog->accept();
    });
    EXPECT_TRUE(ConfigureCompressor(item));
    EXPECT_TRUE(seen);
    EXPECT_EQ(item.Options().value("data_partitioning"), "true");
    // Only the option changed in the dialog is stored.
    EXPECT_EQ(item.Options().size(), 1);

    // An encoder without settings shows nothing.
    for (const VideoCompressorInfo& c : InstalledVideoCompressors())
        if (!HasCompressorSettings(c.codec)) {
            // Checks the first installed encoder without settings, then stops.
            TVideoCompressionItem plain;
            plain.SetCompressor(c.name);
            EXPECT_FALSE(ConfigureCompressor(plain)) << c.name.toStdString();
            break;
        }
}
