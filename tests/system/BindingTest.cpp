// Handlers bound through the guard: what one raises reaches the
// application's exception event (the silent abort goes nowhere), never the
// emitting site, and every other receiver of the event still runs.
#include "platform/net/PageLoad.h"
#include "platform/system/Exceptions.h"
#include "platform/ui/Application.h"
#include "platform/ui/Binding.h"
#include "tests/support/Loopback.h"
#include "tests/support/Wait.h"

#include <QObject>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// The signal carries an extra QString, so each binding must drop arguments the slot does not take.
class Source : public QObject {
    Q_OBJECT
signals:
    void Fired(int value, const QString& text);
};

// Take calls run, which each case sets to record the value and then throw or abort.
class Handler : public QObject {
    Q_OBJECT
public:
    std::function<void(int)> run;
public slots:
    void Take(int value) { run(value); }
};

// The ways a case binds the handler: by signature strings, by member pointers, or by a callable.
enum class Way { ByName, Member, Function };

struct Case {
    const char* name;
    Way way;
    Qt::ConnectionType type;
    std::function<void()> raise;
    const char* logged;  // the class name told to the exception event; null: nothing told
};

// Runs each row with fresh objects and checks three things: nothing crosses emit, both receivers
// got 7, and the exception event got the expected class name and sender.
TEST(Binding, AHandlersExceptionStopsAtTheGuardAndTheOtherReceiversRun) {
    const auto error = [] { throw platform::EInOutError(QStringLiteral("disk gone")); };
    const auto foreign = [] { throw std::runtime_error("not ours"); };
    const auto abort = [] { platform::Abort(); };
    // Each way is tried with direct and queued delivery. The error rows expect EInOutError, and
    // the foreign row expects the std::runtime_error name.
    const Case cases[] = {
        {"by name, direct, an error", Way::ByName, Qt::DirectConnection, error, "EInOutError"},
        {"by name, direct, the silent abort", Way::ByName, Qt::DirectConnection, abort, nullptr},
        {"by name, queued, an error", Way::ByName, Qt::QueuedConnection, error, "EInOutError"},
        {"by name, queued, the silent abort", Way::ByName, Qt::QueuedConnection, abort, nullptr},
        {"member, direct, a foreign exception", Way::Member, Qt::DirectConnection, foreign, "std::runtime_error"},
        {"member, queued, an error", Way::Member, Qt::QueuedConnection, error, "EInOutError"},
        {"member, queued, the silent abort", Way::Member, Qt::QueuedConnection, abort, nullptr},
        {"function, direct, an error", Way::Function, Qt::DirectConnection, error, "EInOutError"},
        {"function, queued, the silent abort", Way::Function, Qt::QueuedConnection, abort, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source source;
        Handler handler;
        std::vector<int> handled, second;
        std::vector<QString> told;
        std::vector<QObject*> senders;
        // listener is the context of both extra connections, so they are cut when it is destroyed
        // at the end of the row.
        QObject listener;
        QObject::connect(platform::Application(), &platform::TApplication::OnException, &listener,
                         [&](QObject* sender, const platform::ExceptionInfo& e) {
                             told.push_back(e.className);
                             senders.push_back(sender);
                         });
        handler.run = [&](int value) {
            handled.push_back(value);
            // Raises after recording, so handled shows the handler ran even though it did not end
            // normally.
            c.raise();
        };
        switch (c.way) {
        case Way::ByName:
            ASSERT_TRUE(platform::BindByName(&source, "Fired(int,QString)", &handler, "Take(int)", c.type));
            break;
        case Way::Member:
            platform::Bind(&source, &Source::Fired, &handler, &Handler::Take, c.type);
            break;
        case Way::Function:
            platform::Bind(&source, &Source::Fired, &handler, [&](int value) { handler.Take(value); }, c.type);
            break;
        }
        // A receiver connected after the guarded one, the way Qt orders them.
        QObject::connect(&source, &Source::Fired, &listener, [&](int value) { second.push_back(value); }, c.type);

        // A direct connection runs the handler inside emit. crossed stays false only if nothing
        // escapes the emitting site.
        bool crossed = false;
        try {
            emit source.Fired(7, QStringLiteral("x"));
        } catch (...) {
            crossed = true;
        }
        EXPECT_FALSE(crossed);
        // Queued handlers run only once events are handled, so the test waits instead of checking
        // right after emit.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !handled.empty() && !second.empty(); }, 30000));
        EXPECT_EQ(handled, std::vector<int>{7});
        EXPECT_EQ(second, std::vector<int>{7});
        if (c.logged) {
            EXPECT_EQ(told, std::vector<QString>{QString::fromLatin1(c.logged)});
            // Told as coming from the component that raised the event.
            EXPECT_EQ(senders, std::vector<QObject*>{&source});
        } else {
            // The abort is silent: the exception event must not fire at all.
            EXPECT_TRUE(told.empty());
        }
    }
}

TEST(Binding, NamesThatDoNotFitAreRefused) {
    Source source;
    Handler handler;
    // An unknown signal, an unknown slot, and a slot needing an int that destroyed() does not give
    // are each refused with false.
    EXPECT_FALSE(platform::BindByName(&source, "Gone()", &handler, "Take(int)"));
    EXPECT_FALSE(platform::BindByName(&source, "Fired(int,QString)", &handler, "Gone()"));
    EXPECT_FALSE(platform::BindByName(&source, "destroyed()", &handler, "Take(int)"));
}

// The emitting site learns that a handler refused, and only of its own
// handlers: one that fails in another event meanwhile does not count.
TEST(Binding, AnEmissionLearnsWhetherItsOwnHandlersEndedNormally) {
    Source source, other;
    Handler handler, bystander;
    bool refuse = false;
    handler.run = [&](int) {
        // Emitting other inside the handler makes the bystander throw during this emission, which
        // Failed must not count.
        emit other.Fired(1, QString());
        if (refuse) platform::Abort();
    };
    bystander.run = [](int) { throw platform::EInOutError(QStringLiteral("elsewhere")); };
    platform::Bind(&source, &Source::Fired, &handler, &Handler::Take);
    platform::Bind(&other, &Source::Fired, &bystander, &Handler::Take);
    QObject listener;
    QObject::connect(platform::Application(), &platform::TApplication::OnException, &listener,
                     [](QObject*, const platform::ExceptionInfo&) {});
    for (bool r : {false, true}) {
        refuse = r;
        // The outcome watches this source's Fired signal and is made before the emission it
        // judges, a new one on each pass.
        const platform::HandlerOutcome outcome(&source, QMetaMethod::fromSignal(&Source::Fired));
        emit source.Fired(0, QString());
        // Expects false when the handler ended normally and true after Abort, whatever the
        // bystander did.
        EXPECT_EQ(outcome.Failed(), r);
    }
}

// A page load hands its answer to its owner through the guard too.
TEST(Binding, APageLoadsAnswerThatRaisesStopsAtTheGuard) {
    std::vector<QString> told;
    QObject listener;
    QObject::connect(platform::Application(), &platform::TApplication::OnException, &listener,
                     [&](QObject*, const platform::ExceptionInfo& e) { told.push_back(e.className); });
    QObject owner;
    platform::PageLoad load(&owner);
    bool answered = false, crossed = false;
    // The answer callback throws. The test needs only that it is called, whatever the result.
    load.Start(QStringLiteral("http://127.0.0.1:%1/").arg(testsupport::FreePort()),
               [&](const platform::PageLoad::Result&) {
                   answered = true;
                   throw platform::EInOutError(QStringLiteral("disk gone"));
               });
    try {
        // The answer is delivered while WaitUntil handles events, so a throw that crossed the
        // guard would surface here.
        testsupport::WaitUntil([&] { return answered; }, 30000);
    } catch (...) {
        crossed = true;
    }
    EXPECT_FALSE(crossed);
    EXPECT_TRUE(answered);
    // Expects exactly one exception event, naming the class thrown by the callback.
    EXPECT_EQ(told, std::vector<QString>{QStringLiteral("EInOutError")});
}

} // namespace

#include "BindingTest.moc"
