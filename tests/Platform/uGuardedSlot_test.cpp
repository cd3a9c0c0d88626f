// The slot guard: an exception raised behind a real signal stops at the slot and reaches the
// installed reporter, or the crash reporter when there is none.
#include "Platform/uGuardedSlot.h"

#include "Platform/Exception.h"
#include "Platform/uCrashReporter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QObject>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

struct TReport
{
    QString Context;
    QString Message;
};

TEST(GuardedSlot, AnExceptionStopsAtTheSlotAndReachesTheReporterWithItsText)
{
    const struct
    {
        const char* Name;
        std::function<void()> Raise;
        QString Message;
    } cases[] = {
        {"own exception", [] { throw Exception("no such file"); }, "no such file"},
        {"standard exception", [] { throw std::runtime_error("bad state"); }, "bad state"},
        {"foreign", [] { throw 42; }, "An exception of an unknown type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TReport> reports;
        // The reporter is shared by all guarded slots, and setting one hands back the one before
        // it. This one refers to the local reports, so it must be replaced before that vector goes
        // away.
        const TSlotExceptionReporter previous =
            SetSlotExceptionReporter([&](const QString& aContext, const QString& aMessage) {
                reports.push_back({aContext, aMessage});
            });
        // Declared after reports and therefore run before reports is destroyed, also when an
        // assertion leaves the test early.
        const auto restore = qScopeGuard([&] { SetSlotExceptionReporter(previous); });
        QObject sender;
        QString received;
        // The signal has an argument; a slot may take it or not.
        QObject::connect(&sender, &QObject::objectNameChanged, &sender,
                         GuardedSlot("renaming", [&](const QString& aName) {
                             // Stored before the throw, so the check below shows that the signal's
                             // argument passed through the guard.
                             received = aName;
                             c.Raise();
                         }));
        int calls = 0;
        // Qt calls slots in the order they were connected, so this one runs after the throwing
        // one. It takes no argument although the signal has one.
        QObject::connect(&sender, &QObject::objectNameChanged, &sender,
                         GuardedSlot("counting", [&] { ++calls; }));
        // The signal is sent from inside setObjectName, so an exception not stopped at the slot
        // would come out of this call.
        EXPECT_NO_THROW(sender.setObjectName("new name"));
        EXPECT_EQ(received, "new name");
        EXPECT_EQ(calls, 1) << "a later slot still runs";
        // Asserted rather than expected, because the next lines read the first element.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].Context, "renaming");
        EXPECT_EQ(reports[0].Message, c.Message);
    }
}

TEST(GuardedSlot, WithoutAReporterOrWhenItFailsTheCrashReporterGetsEveryReason)
{
    const struct
    {
        const char* Name;
        // An empty reporter and one that throws both lead to the crash reporter. In the second
        // case the text keeps both reasons: the slot's own exception, and then why reporting it
        // failed.
        TSlotExceptionReporter Reporter;
        QByteArray Expected;
    } cases[] = {
        {"no reporter", {}, "Unhandled exception while renaming: lost\n"},
        {"failing reporter",
         [](const QString&, const QString&) { throw Exception("no dialog now"); },
         "Unhandled exception while renaming: lost (reporting it failed: no dialog now)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        // A new folder for each case keeps the first case's report from satisfying the second.
        ConfigureCrashReporter(dir.filePath("bugreport.txt"), QUrl(), "header");
        const TSlotExceptionReporter previous = SetSlotExceptionReporter(c.Reporter);
        const auto restore = qScopeGuard([&] { SetSlotExceptionReporter(previous); });
        QObject sender;
        QObject::connect(&sender, &QObject::objectNameChanged, &sender,
                         GuardedSlot("renaming", [] { throw Exception("lost"); }));
        EXPECT_NO_THROW(sender.setObjectName("x"));
        QFile report(dir.filePath("bugreport.txt"));
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        // Only a part is compared, since the report also holds the header, the time and a
        // backtrace.
        EXPECT_TRUE(report.readAll().contains(c.Expected));
    }
}

} // namespace
