#pragma once
// Shared by the bridge's own sources only: the interpreter's C API and the conversions between
// Python and native values. Qt's "slots" keyword would break a member of the C API's headers.
#pragma push_macro("slots")
#undef slots
#include <Python.h>
#include <structmember.h>
#pragma pop_macro("slots")

#include "Services/Scripting/delPython.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace delpython {

// A Python exception is set already; the slot that catches this answers the error as it is.
struct TPythonErrorSet
{
};

// A member that a wrapped object does not have.
class EPythonLookupError : public EPythonError
{
public:
    using EPythonError::EPythonError;
};

// Raises TPythonErrorSet when a Python exception is pending.
void ThrowIfPythonError();

// The text of the pending Python error ("Type: message"); the error is cleared.
QString TakePythonErrorText();

// Exact conversions between str and QString (lone surrogates survive both ways).
PyObject* ToPy(const QString& aText);
QString FromPyUnicode(PyObject* aText);

// The bridge's native error types, both RuntimeErrors; a failed member lookup is an
// AttributeError as well, so hasattr() and getattr() with a default work.
PyObject* NativeErrorType();
PyObject* NativeAttributeErrorType();

// A Python int as a native integer: EPythonError when it does not fit in 32 bits.
int IntFromPy(PyObject* aValue);

// Native value to Python (a new reference), for call results and property values.
PyObject* WrapValue(const QVariant& aValue);

// Runs aBody, turning native exceptions into the bridge's Python errors. For the C API's slots,
// which answer nullptr (or -1) with a Python exception set.
template <class TResult, class TBody> TResult GuardSlot(TResult aFailed, TBody&& aBody);

void SetNativeError(PyObject* aType, const QString& aMessage);

} // namespace delpython

template <class TResult, class TBody> TResult delpython::GuardSlot(TResult aFailed, TBody&& aBody)
{
    try {
        return aBody();
    } catch (const TPythonErrorSet&) {
        if (!PyErr_Occurred())
            SetNativeError(NativeErrorType(), QStringLiteral("unknown Python error"));
    } catch (const EPythonLookupError& e) {
        SetNativeError(NativeAttributeErrorType(), e.Message());
    } catch (const Exception& e) {
        SetNativeError(NativeErrorType(), e.Message());
    } catch (const std::exception& e) {
        SetNativeError(NativeErrorType(), QString::fromUtf8(e.what()));
    } catch (...) {
        SetNativeError(NativeErrorType(), QStringLiteral("unknown native error"));
    }
    return aFailed;
}
