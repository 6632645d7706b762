// The components the layouts place: properties set by name reach the
// engine, and reports reach handlers from the component, guarded.
#include "platform/media/components/AudioOutComponent.h"
#include "platform/media/components/FilePlayerComponent.h"
#include "platform/media/components/StreamPlayerComponent.h"
#include "platform/media/components/VideoLoggerComponent.h"
#include "platform/ui/Application.h"
#include "platform/ui/Binding.h"
#include "tests/support/Loopback.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace platform::media;
using testsupport::WaitUntil;

// Each property is set by name as the layouts do, then read back through the engine's own getter.
// Qt's setProperty returns false for a name with no declared property, so the ASSERTs stop the
// test before any read-back.
TEST(Components, PropertiesSetByNameReachTheEngines) {
    TVLASFPlayer player;
    TVLDSVideoLogger logger;
    TVLDSVideoPlayer filePlayer;
    // As the layouts set them: by name, through the meta-object.
    ASSERT_TRUE(player.setProperty("FileName", "http://127.0.0.1:1/a"));
    ASSERT_TRUE(player.setProperty("Timeout", 1234));
    ASSERT_TRUE(player.setProperty("StallTimeout", 567));
    ASSERT_TRUE(logger.setProperty("FileName", "/tmp/x.avi"));
    ASSERT_TRUE(filePlayer.setProperty("FileName", "/tmp/y.avi"));
    EXPECT_EQ(player.Engine().FileName(), "http://127.0.0.1:1/a");
    EXPECT_EQ(player.Engine().Timeout(), 1234);
    EXPECT_EQ(player.Engine().StallTimeout(), 567);
    EXPECT_EQ(logger.Engine().FileName(), "/tmp/x.avi");
    EXPECT_EQ(filePlayer.Engine().FileName(), "/tmp/y.avi");
    // The property and the engine give the same pointer, so a change made through the property
    // changes the engine's object.
    EXPECT_EQ(logger.property("VideoCompression").value<TVideoCompression*>(), logger.Engine().VideoCompression());

    // The pins the windows connect are the engines' own.
    EXPECT_EQ(&player.OutputPin, &player.Engine().OutputPin);
    // Addresses are compared, so this passes only if the component hands out the engine's own pin.
    EXPECT_EQ(&logger.InputPin, &logger.Engine().InputPin);
    TALAudioOut out;
    // TALAudioOut gives its pin through a method rather than a member, but the pin is still the
    // engine's.
    EXPECT_EQ(&out.InputPin(), &out.Engine().InputPin());
    EXPECT_TRUE(player.isHidden());
}

// A start toward a port with nothing listening must fail. Every report must name the player as
// sender, and a handler that throws must be caught and reported through the application's
// OnException.
TEST(Components, ReportsComeFromTheComponentAndAThrowingHandlerIsCaught) {
    TVLASFPlayer player;
    // The 10000 timeout is below the 15000 wait further down, so the start should end within the
    // wait.
    player.SetTimeout(10000);
    // A free port has no listener, so the start fails.
    player.SetFileName(QStringLiteral("http://127.0.0.1:%1/").arg(testsupport::FreePort()));
    std::vector<QObject*> senders;
    std::vector<QObject*> caught;
    QObject receiver;
    // The receiver is the connection's context object, so the connection ends when the receiver is
    // destroyed at the end of the test.
    QObject::connect(platform::Application(), &platform::TApplication::OnException, &receiver,
                     [&](QObject* sender, const platform::ExceptionInfo&) { caught.push_back(sender); });
    // Bound as a window's handler is: through the guard.
    platform::Bind(&player, &TVLASFPlayer::OnPlayerStatus, &receiver, [&](QObject* sender, quint8) {
        senders.push_back(sender);
        // The throw goes through the guard that Bind puts around the handler; a guarded handler
        // must not let it escape the player.
        throw std::runtime_error("handler failed");
    });
    // started begins true, so the check below passes only if OnStartDone really reports false.
    bool done = false, started = true;
    // This handler is connected directly, not through Bind, so it records the sender that the
    // signal itself carries.
    QObject::connect(&player, &TVLASFPlayer::OnStartDone, [&](QObject* sender, bool ok) {
        senders.push_back(sender);
        done = true;
        started = ok;
    });
    player.BeginStart();
    ASSERT_TRUE(WaitUntil([&] { return done; }, 15000));
    EXPECT_FALSE(started);
    ASSERT_FALSE(senders.empty());
    for (QObject* s : senders) EXPECT_EQ(s, &player);
    // A non-empty caught shows that the guard turned the throw into an OnException report with the
    // player as sender.
    ASSERT_FALSE(caught.empty());
    for (QObject* s : caught) EXPECT_EQ(s, &player);
}
