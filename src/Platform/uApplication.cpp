#include "Platform/uApplication.h"

#include "Platform/uCrashReporter.h"
#include "Platform/uStartupTrace.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QMetaEnum>
#include <QScopedValueRollback>
#include <QThread>

#include <cstdio>
#include <ctime>
#include <exception>

namespace {
// The innermost event being delivered on this thread, for slots that report an exception.
thread_local QEvent* gDelivering = nullptr;

bool IsUserAction(const QEvent* event)
{
    return event && (event->isInputEvent() || event->type() == QEvent::Shortcut ||
                     event->type() == QEvent::Drop);
}

void Escaped(const QString& aMessage, QEvent* event,
             const TApplication::TEscapedExceptionHandler& aHandler)
{
    QString failure;
    if (aHandler) {
        // A failing report must not take the event loop down with it.
        try {
            aHandler(aMessage, IsUserAction(event));
            return;
        } catch (const std::exception& e) {
            failure = QStringLiteral(" (reporting it failed: %1)").arg(QString::fromUtf8(e.what()));
        } catch (...) {
            failure = QStringLiteral(" (reporting it failed)");
        }
    }
    ReportEscapedException(QStringLiteral("Unhandled exception: ") + aMessage + failure);
}
} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

namespace {
// With the start-up trace on, an event of the main loop whose handling keeps the window's thread
// longer than this is written to stderr, so that a stall can be found in a user's own session.
constexpr qint64 kLongEventNs = 12'000'000;

double ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

void TraceLongEvent(const char* aClassName, const QString& aName, QEvent::Type aType,
                    qint64 aWallNs, double aCpuNs)
{
    const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(aType);
    const QByteArray name = aName.toUtf8();
    // The monotonic clock's seconds at the end, to match with outside measurements.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr,
                 "velmor startup: long event: %.1f ms (cpu %.1f) %s to %s%s%s, ended at %.3f s\n",
                 double(aWallNs) / 1e6, aCpuNs / 1e6, type ? type : "?", aClassName,
                 name.isEmpty() ? "" : " ", name.constData(),
                 double(now.tv_sec) + double(now.tv_nsec) / 1e9);
}
} // namespace

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    const auto deliver = [&] {
        return DeliverGuarded([&] { return QApplication::notify(receiver, event); }, event,
                              OnEscapedException);
    };
    // Only the outermost event of the window's thread is timed: the ones it sends on are in it.
    // And only once its event loop runs: before, the events are the ones the start-up sends while
    // it builds the window, thousands of them, and the start-up trace times that work already
    // (the processor-time clock is a system call each time).
    if (!StartupTraceEnabled() || gDelivering)
        return deliver();
    QThread* const current = QThread::currentThread();
    if (current != thread() || current->loopLevel() == 0)
        return deliver();
    // Taken before: the receiver may be gone after its event.
    const char* className = receiver ? receiver->metaObject()->className() : "?";
    const QString name = receiver ? receiver->objectName() : QString();
    const QEvent::Type type = event->type();
    QElapsedTimer clock;
    clock.start();
    const double cpu = ThreadCpuNs();
    const bool result = deliver();
    const qint64 wall = clock.nsecsElapsed();
    if (wall > kLongEventNs)
        TraceLongEvent(className, name, type, wall, ThreadCpuNs() - cpu);
    return result;
}

bool TApplication::DeliverGuarded(const std::function<bool()>& aDeliver, QEvent* event,
                                  const TEscapedExceptionHandler& aHandler)
{
    const QScopedValueRollback delivering(gDelivering, event);
    try {
        return aDeliver();
    } catch (const std::exception& e) {
        Escaped(QString::fromUtf8(e.what()), event, aHandler);
    } catch (...) {
        Escaped(QStringLiteral("An exception of an unknown type"), event, aHandler);
    }
    return false;
}

bool TApplication::DeliveringUserAction()
{
    return IsUserAction(gDelivering);
}
