// The picture display, fed by the file player and by hand.
#include "platform/media/components/ImageDisplay.h"
#include "tests/media/PlaybackFixture.h"
#include "tests/support/HeldStep.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace playbacktest;

namespace {

TEST_F(PlaybackTest, DisplayShowsThePlayersPictureAndClearsWhenUnplugged) {
    QWidget window;
    window.resize(700, 400);
    auto* display = new TVLImageDisplay(&window);
    display->setGeometry(10, 10, 648, 304);
    display->SetColor(Qt::blue);
    QMenu menu;
    menu.addAction(QStringLiteral("item"));
    display->SetPopupMenu(&menu);
    window.show();

    player.SetFileName(Clip());
    player.Open();
    display->InputPin().Connect(player.OutputPin());
    player.SetCurrentFrame(60);  // grey level 120
    ASSERT_TRUE(WaitUntil([&] { return !display->Picture().isNull(); }));
    EXPECT_GE(display->FramesReceived(), 1u);
    EXPECT_EQ(display->Picture().size(), QSize(405, 304));  // converted at the size it is drawn

    // Stretched: 4:3 inside 648x304 is 405x304, centred.
    QImage shot = display->grab().toImage();
    const QColor inside = shot.pixelColor(324, 152), outside = shot.pixelColor(20, 152);
    EXPECT_EQ(outside, QColor(Qt::blue));
    EXPECT_NEAR(inside.red(), (120 - 16) * 255 / 219, 6);  // limited-range grey 120
    EXPECT_EQ(inside.red(), inside.blue());
    EXPECT_EQ(shot.pixelColor(125, 5), inside);
    EXPECT_EQ(shot.pixelColor(118, 5), QColor(Qt::blue));

    // 100%: the picture's own size in the middle.
    display->SetStretch(false);
    shot = display->grab().toImage();
    EXPECT_EQ(shot.pixelColor(324, 152), inside);
    EXPECT_EQ(shot.pixelColor(324, 100), QColor(Qt::blue));

    // The pop-up menu on a right click.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), display->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(display, &click);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();

    // Playing feeds it; unplugging clears it (AutoClear).
    const quint64 before = display->FramesReceived();
    player.SetEnabled(true);
    EXPECT_TRUE(WaitUntil([&] { return display->FramesReceived() > before + 3; }));
    display->InputPin().Disconnect();
    EXPECT_TRUE(display->Picture().isNull());
    QApplication::processEvents();
    EXPECT_TRUE(display->Picture().isNull());
    EXPECT_EQ(display->grab().toImage().pixelColor(324, 152), QColor(Qt::blue));

    // Without AutoClear the last picture stays; Clear drops it.
    display->SetAutoClear(false);
    display->InputPin().Connect(player.OutputPin());
    // The playing may have reached the end meanwhile: a seek shows a picture whatever the pace.
    player.SetCurrentFrame(30);
    ASSERT_TRUE(WaitUntil([&] { return !display->Picture().isNull(); }));
    display->InputPin().Disconnect();
    EXPECT_FALSE(display->Picture().isNull());
    display->Clear();
    EXPECT_TRUE(display->Picture().isNull());
    player.Close();
}

// A picture whose left half is red and right half blue, as a decoder gives it.
std::shared_ptr<const AVFrame> RedBluePicture(int w, int h) {
    FramePtr f = MakeFrame();
    f->width = w;
    f->height = h;
    f->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f->data[0][y * f->linesize[0] + x] = x < w / 2 ? 81 : 41;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            const bool red = x < w / 4;
            f->data[1][y * f->linesize[1] + x] = red ? 90 : 240;
            f->data[2][y * f->linesize[2] + x] = red ? 240 : 110;
        }
    return Share(std::move(f));
}

// A picture on its way when the display is unplugged (the producer held
// by a sink before it) is not shown, and the unplugging does not wait for it.
TEST(ImageDisplayPicture, APictureOnItsWayWhenUnpluggedIsNotShown) {
    QWidget window;
    window.resize(400, 300);
    TVLImageDisplay display(&window);
    display.setGeometry(0, 0, 320, 240);
    window.show();
    TVideoSourcePin source;
    testsupport::HeldStep held;
    TVideoSinkPin before([&](const VideoSample&) { held.Arrive(); });
    before.Connect(source);
    display.InputPin().Connect(source);
    std::thread producer([&] { source.Send({RedBluePicture(160, 120), 0, {25, 1}}); });
    ASSERT_TRUE(held.WaitArrived());
    {
        testsupport::Deadline deadline([&] { held.LetGo(); });
        display.InputPin().Disconnect();
        EXPECT_TRUE(deadline.Returned()) << "the unplugging waited for the producer";
    }
    held.LetGo();
    producer.join();
    QApplication::processEvents();
    EXPECT_EQ(display.FramesReceived(), 0u);
    EXPECT_TRUE(display.Picture().isNull());
    before.Release();
}

// The display keeps the last picture: a resize or a change of Stretch draws
// it again at the new size, without waiting for the next one.
TEST(ImageDisplayPicture, RedrawnAtEveryNewSizeAndMode) {
    QWidget window;
    window.resize(700, 420);
    TVLImageDisplay display(&window);
    display.setGeometry(0, 0, 648, 304);
    display.SetColor(Qt::green);
    window.show();
    TVideoSourcePin source;
    display.InputPin().Connect(source);
    source.Send({RedBluePicture(160, 120), 0, {25, 1}});
    ASSERT_TRUE(WaitUntil([&] { return !display.Picture().isNull(); }));

    auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    auto isBlue = [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    auto check = [&](QRect where, const char* what) {
        SCOPED_TRACE(what);
        const QImage shot = display.grab().toImage();
        EXPECT_EQ(display.Picture().size(), where.size());
        const int y = where.center().y();
        EXPECT_TRUE(isRed(shot.pixelColor(where.left() + 2, y)));
        EXPECT_TRUE(isRed(shot.pixelColor(where.center().x() - 3, y)));
        EXPECT_TRUE(isBlue(shot.pixelColor(where.center().x() + 4, y)));
        // The last columns too: a converter working in blocks may leave them unwritten.
        for (int x = where.right() - 8; x <= where.right(); ++x)
            EXPECT_TRUE(isBlue(shot.pixelColor(x, where.bottom() - 1))) << x;
        if (where.left() > 0) { EXPECT_EQ(shot.pixelColor(where.left() - 1, y), QColor(Qt::green)); }
        if (where.top() > 0) { EXPECT_EQ(shot.pixelColor(where.center().x(), where.top() - 1), QColor(Qt::green)); }
        if (where.right() + 1 < shot.width()) { EXPECT_EQ(shot.pixelColor(where.right() + 1, y), QColor(Qt::green)); }
    };
    check({121, 0, 405, 304}, "stretched, 4:3");
    display.resize(400, 400);
    check({0, 50, 400, 300}, "resized");
    display.SetStretch(false);
    check({120, 140, 160, 120}, "100%");
    display.SetStretch(true);
    display.SetAspectRatio({});
    check({0, 0, 400, 400}, "whole area");
    EXPECT_EQ(display.FramesReceived(), 1u);

    display.Clear();
    EXPECT_TRUE(display.Picture().isNull());
    EXPECT_EQ(display.grab().toImage().pixelColor(200, 200), QColor(Qt::green));
}

TEST(ImageDisplayGeometry, PictureRect) {
    const struct {
        QSize area, picture;
        bool stretch;
        QSize aspect;
        QRect expected;
    } cases[] = {
        {{648, 304}, {64, 48}, true, {4, 3}, {121, 0, 405, 304}},
        {{648, 304}, {320, 240}, true, {4, 3}, {121, 0, 405, 304}},
        {{400, 400}, {64, 48}, true, {4, 3}, {0, 50, 400, 300}},
        {{648, 304}, {64, 48}, true, {0, 0}, {0, 0, 648, 304}},
        {{648, 304}, {64, 48}, false, {4, 3}, {292, 128, 64, 48}},
        {{648, 304}, {720, 576}, false, {4, 3}, {-36, -136, 720, 576}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVLImageDisplay::PictureRect(c.area, c.picture, c.stretch, c.aspect), c.expected)
            << c.area.width() << "x" << c.area.height() << " stretch " << c.stretch;
}

} // namespace
