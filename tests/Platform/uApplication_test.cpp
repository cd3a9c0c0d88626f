// The guard of the application's event delivery. The test program's own application object is a
// plain QApplication, so the guard is exercised directly.
#include "Platform/Exception.h"
#include "Platform/uApplication.h"
#include "Platform/uCrashReporter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimerEvent>

#include <stdexcept>

TEST(EventDelivery, AnEscapedExceptionIsHandedOnAndTheAnswerIsFalse)
{
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QTimerEvent timer(1);
    const struct
    {
        const char* Name;
        QEvent* Event;
        // What the guarded delivery throws: an application exception, a standard one, and an int.
        // The int carries no text, so the guard has to supply a fixed message for it.
        std::function<void()> Raise;
        QString Message;
        bool UserAction;
    } cases[] = {
        {"key press", &key, [] { throw Exception("no such file"); }, "no such file", true},
        {"timer", &timer, [] { throw std::runtime_error("bad state"); }, "bad state", false},
        {"foreign", &timer, [] { throw 42; }, "An exception of an unknown type", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QString message;
        // Starting from the opposite of the expected value makes the check fail if the handler is
        // not called.
        bool userAction = !c.UserAction;
        const bool answer = TApplication::DeliverGuarded(
            [&]() -> bool {
                c.Raise();
                // Not reached, because Raise throws first. The false checked below therefore comes
                // from the guard and not from the delivery.
                return true;
            },
            c.Event,
            [&](const QString& m, bool u) {
                message = m;
                userAction = u;
            });
        EXPECT_FALSE(answer);
        EXPECT_EQ(message, c.Message);
        EXPECT_EQ(userAction, c.UserAction);
    }
}

TEST(EventDelivery, WithoutAHandlerTheCrashReporterGetsIt)
{
    QTemporaryDir dir;
    ConfigureCrashReporter(dir.filePath("bugreport.txt"), QUrl(), "header");
    QTimerEvent timer(1);
    // The empty handler sends the exception to the crash reporter, which writes to the file
    // configured above. The configuration has to come first, or the report would not land in this
    // test's folder.
    TApplication::DeliverGuarded([]() -> bool { throw Exception("lost"); }, &timer, {});
    QFile report(dir.filePath("bugreport.txt"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(report.readAll().contains("Unhandled exception: lost\n"));
}

TEST(EventDelivery, ANormalDeliveryAnswersAsItWas)
{
    QTimerEvent timer(1);
    // Both results are tried because false is also the answer after an exception; a normal false
    // must pass through just as true does.
    for (bool result : {true, false})
        EXPECT_EQ(TApplication::DeliverGuarded([=] { return result; }, &timer, {}), result);
}

TEST(EventDelivery, ASlotKnowsWhetherTheEventBeingDeliveredIsAUserAction)
{
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QTimerEvent timer(1);
    // Deliveries can nest, as when a slot runs an event loop of its own. The innermost event
    // decides: a timer inside a key press is no user action, while a key press inside a timer is
    // one.
    const struct
    {
        const char* Name;
        QEvent* Outer;
        QEvent* Inner;
        bool Expected;
    } cases[] = {
        {"key press", &key, nullptr, true},
        {"timer", &timer, nullptr, false},
        {"timer inside a key press", &key, &timer, false},
        {"key press inside a timer", &timer, &key, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        bool seen = !c.Expected;
        TApplication::DeliverGuarded(
            [&] {
                // Without an inner event the question is asked directly in the outer delivery;
                // otherwise a second guarded delivery runs inside the first and asks there.
                if (!c.Inner) {
                    seen = TApplication::DeliveringUserAction();
                    return true;
                }
                return TApplication::DeliverGuarded(
                    [&] {
                        seen = TApplication::DeliveringUserAction();
                        return true;
                    },
                    c.Inner, {});
            },
            c.Outer, {});
        EXPECT_EQ(seen, c.Expected);
        // The guard has to undo its mark on the way out, or later code would still be taken for
        // part of a user action.
        EXPECT_FALSE(TApplication::DeliveringUserAction()) << "nothing is delivered any more";
    }
}
