/*
 * Passes slot exceptions to one process-wide reporter, and to the crash reporter when none is
 * installed or the reporter itself throws.
 */
#include "Platform/uGuardedSlot.h"

#include "Platform/uCrashReporter.h"

namespace {
TSlotExceptionReporter gReporter;
} // namespace

TSlotExceptionReporter SetSlotExceptionReporter(TSlotExceptionReporter aReporter)
{
    return std::exchange(gReporter, std::move(aReporter));
}

void ReportSlotException(const char* aContext, const QString& aMessage)
{
    QString failure;
    if (gReporter) {
        try {
            gReporter(QString::fromUtf8(aContext), aMessage);
            return;
        } catch (const std::exception& e) {
            failure = QStringLiteral(" (reporting it failed: %1)").arg(QString::fromUtf8(e.what()));
        } catch (...) {
            failure = QStringLiteral(" (reporting it failed)");
        }
    }
    // The three-argument arg() fills its markers in one pass, so a "%2" inside the exception's
    // text is not taken for a marker.
    ReportEscapedException(QStringLiteral("Unhandled exception while %1: %2%3")
                               .arg(QString::fromUtf8(aContext), aMessage, failure));
}
