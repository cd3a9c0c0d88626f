#pragma once
// Guards for slots. Qt's signal delivery is not exception-safe, so a slot whose observers may
// throw catches at its own boundary and hands the exception to a reporter. Base code cannot reach
// the application's dialogs: the application installs the reporter at start-up; until then the
// crash reporter takes the exception.
#include <QString>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

// Called with what the slot was doing (its context, e.g. "closing a tab") and the exception's
// text.
using TSlotExceptionReporter =
    std::function<void(const QString& aContext, const QString& aMessage)>;

// Installs the reporter and answers the one it replaces; an empty one restores the crash
// reporter.
TSlotExceptionReporter SetSlotExceptionReporter(TSlotExceptionReporter aReporter);

// Hands an exception caught at a slot to the installed reporter. Never throws.
void ReportSlotException(const char* aContext, const QString& aMessage);

// Wraps aFn for QObject::connect: called with the leading signal arguments it accepts, like any
// functor slot; an exception leaving it is reported and goes no further.
template <typename TFn> auto GuardedSlot(const char* aContext, TFn aFn)
{
    // The return type keeps the functor out of overloads aFn does not take, which is how Qt
    // counts the arguments a functor slot wants.
    return [aContext, fn = std::move(aFn)](auto&&... aArgs) mutable
           -> std::enable_if_t<std::is_invocable_v<TFn&, decltype(aArgs)...>> {
        try {
            std::invoke(fn, std::forward<decltype(aArgs)>(aArgs)...);
        } catch (const std::exception& e) {
            ReportSlotException(aContext, QString::fromUtf8(e.what()));
        } catch (...) {
            ReportSlotException(aContext, QStringLiteral("An exception of an unknown type"));
        }
    };
}
