#include "Platform/uApplication.h"

#include "Platform/uCrashReporter.h"

#include <QEvent>

#include <exception>

namespace {
void Escaped(const QString& aMessage, QEvent* event,
             const TApplication::TEscapedExceptionHandler& aHandler)
{
    const bool userAction = event && (event->isInputEvent() || event->type() == QEvent::Shortcut ||
                                      event->type() == QEvent::Drop);
    if (aHandler) {
        try {
            aHandler(aMessage, userAction);
            return;
        } catch (...) {
            // A failing report must not take the event loop down with it.
        }
    }
    ReportEscapedException(QStringLiteral("Unhandled exception: ") + aMessage);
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
    try {
        return aDeliver();
    } catch (const std::exception& e) {
        Escaped(QString::fromUtf8(e.what()), event, aHandler);
    } catch (...) {
        Escaped(QStringLiteral("An exception of an unknown type"), event, aHandler);
    }
    return false;
}
