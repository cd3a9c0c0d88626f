#include "Platform/uApplication.h"

#include "Platform/uCrashReporter.h"

#include <QEvent>
#include <QScopedValueRollback>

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

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    return DeliverGuarded([&] { return QApplication::notify(receiver, event); }, event,
                          OnEscapedException);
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
