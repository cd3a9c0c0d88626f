#include "Platform/uApplication.h"

#include "Platform/Exception.h"
#include "Platform/uCrashReporter.h"

#include <QEvent>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Exception& e) {
        Escaped(e.Message(), event);
    } catch (const std::exception& e) {
        Escaped(QString::fromUtf8(e.what()), event);
    } catch (...) {
        Escaped(QStringLiteral("An exception of an unknown type"), event);
    }
    return false;
}

void TApplication::Escaped(const QString& aMessage, QEvent* event)
{
    const bool userAction = event && (event->isInputEvent() || event->type() == QEvent::Shortcut ||
                                      event->type() == QEvent::Drop);
    if (OnEscapedException) {
        try {
            OnEscapedException(aMessage, userAction);
            return;
        } catch (...) {
            // A failing report must not take the event loop down with it.
        }
    }
    ReportEscapedException(QStringLiteral("Unhandled exception: ") + aMessage);
}
