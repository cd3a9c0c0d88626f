/*
 * Gives native code typed reading, writing and calling of Python objects. A getter takes the GIL,
 * fetches a new reference through Attribute or Item and passes it to ToInteger, ToList or ToView,
 * which use it up; the string getters release it themselves. A setter builds a new reference and
 * hands it to SetAttribute or SetItem, which use it up even on failure. Pending Python errors
 * leave as EPythonError, except in IsTrue, which clears them, and for a failed call, which is
 * printed. A view without an object is expected only by AsString, IsTrue, Call and Count; the
 * other operations need one.
 */
#include "Services/Scripting/delPythonInternal.h"

#include "Services/Scripting/dpObjects.h"

#include <QObject>

using namespace delpython;

namespace {

// Turns a pending Python error into EPythonError.
[[noreturn]] void ThrowPythonError()
{
    throw EPythonError(TakePythonErrorText());
}

// A new reference to the attribute, nullptr (no error left) when there is none.
PyObject* Attribute(PyObject* aObj, const QString& aName)
{
    PyObject* value = PyObject_GetAttrString(aObj, aName.toUtf8().constData());
    if (!value) {
        // Only AttributeError means "no such attribute". Anything else, such as an error raised
        // inside a property, is passed on, so that it is not mistaken for an absent value.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError))
            ThrowPythonError();
        PyErr_Clear();
    }
    return value;
}

// A new reference to the item, nullptr when there is none.
PyObject* Item(PyObject* aDict, const QString& aKey)
{
    if (!PyDict_Check(aDict))
        RaiseInvalidCast();
    PyObject* key = ToPy(aKey);
    if (!key)
        ThrowPythonError();
    // The lookup gives a borrowed reference and sets no KeyError for an absent key, so null
    // without a pending error means there is no such item. The XINCREF below turns a found item
    // into a reference the caller owns.
    PyObject* value = PyDict_GetItemWithError(aDict, key);
    Py_DECREF(key);
    if (!value && PyErr_Occurred())
        ThrowPythonError();
    Py_XINCREF(value);
    return value;
}

// Uses up aValue on every path. A null aValue means that creating the value failed and its Python
// error is still pending, so callers may pass a conversion's result unchecked.
void SetItem(PyObject* aDict, const QString& aKey, PyObject* aValue)
{
    if (!aValue)
        ThrowPythonError();
    if (!PyDict_Check(aDict)) {
        // Released before the raise, because nothing after RaiseInvalidCast runs.
        Py_DECREF(aValue);
        RaiseInvalidCast();
    }
    PyObject* key = ToPy(aKey);
    const int result = key ? PyDict_SetItem(aDict, key, aValue) : -1;
    // PyDict_SetItem takes references of its own to key and value, so both of ours go whether it
    // succeeded or not.
    Py_XDECREF(key);
    Py_DECREF(aValue);
    if (result < 0)
        ThrowPythonError();
}

// The attribute counterpart of SetItem, with the same ownership: aValue is used up, and null
// stands for a pending Python error.
void SetAttribute(PyObject* aObj, const QString& aName, PyObject* aValue)
{
    if (!aValue)
        ThrowPythonError();
    const int result = PyObject_SetAttrString(aObj, aName.toUtf8().constData(), aValue);
    Py_DECREF(aValue);
    if (result < 0)
        ThrowPythonError();
}

// Takes the reference. An int (or bool) as a native integer.
int ToInteger(PyObject* aValue, const QString& aName)
{
    if (!aValue)
        throw EPythonError(QStringLiteral("xxx missing attribute %1").arg(aName));
    // Drops the reference on each way out, the throws included. The type name in the last message
    // is read before that happens, while the value is still held.
    struct TRelease
    {
        PyObject* Obj;
        ~TRelease() { Py_DECREF(Obj); }
    } release{aValue};
    if (PyLong_Check(aValue)) {
        try {
            return IntFromPy(aValue);
        } catch (const TPythonErrorSet&) {
            // The converter signals with TPythonErrorSet that a Python error is pending; callers
            // of the views see it as an EPythonError like any other.
            ThrowPythonError();
        }
    }
    if (PyUnicode_Check(aValue) || PyBytes_Check(aValue))
        RaiseInvalidCast();
    throw EPythonError(QStringLiteral("xxx PyObjectToTValue: unsupported type \"%1\"")
                           .arg(QString::fromUtf8(Py_TYPE(aValue)->tp_name)));
}

// Takes the reference.
std::unique_ptr<TdpList> ToList(PyObject* aValue)
{
    if (!aValue)
        return nullptr;
    if (!PyList_Check(aValue)) {
        Py_DECREF(aValue);
        RaiseInvalidCast();
    }
    // The new view adds its own reference, so the one passed in is released right after.
    auto list = std::make_unique<TdpList>(aValue);
    Py_DECREF(aValue);
    return list;
}

// Takes the reference.
std::unique_ptr<TdpObject> ToView(PyObject* aValue)
{
    if (!aValue)
        return nullptr;
    std::unique_ptr<TdpObject> view = PythonEngine()->DPO(aValue);
    Py_DECREF(aValue);
    return view;
}

// Gives a new reference, or nullptr with a Python error pending when the conversion failed. An
// unsupported type throws instead, so Call has to handle both outcomes.
PyObject* CallArgument(const QVariant& aArg)
{
    switch (aArg.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return PyLong_FromLongLong(aArg.toLongLong());
    // Kept apart from the integers so that Python receives True or False rather than 1 or 0.
    case QMetaType::Bool:
        return PyBool_FromLong(aArg.toBool());
    case QMetaType::QString:
        return ToPy(aArg.toString());
    case QMetaType::QByteArray:
        // Bytes are taken as UTF-8 and arrive in Python as a str, not as a bytes object.
        return ToPy(QString::fromUtf8(aArg.toByteArray()));
    default:
        break;
    }
    // Classes derived from QObject have metatype ids of their own, so pointers to them are
    // recognised by flag. Release hands the wrapper's reference to the caller.
    if (aArg.metaType().flags() & QMetaType::PointerToQObject)
        return PythonEngine()->WrapObject(aArg.value<QObject*>()).Release();
    throw Exception(QStringLiteral("xxx Unsupported parameter type in TdpObject.Call!"));
}

} // namespace

// ---- TdpObject ----

TdpObject::TdpObject(PPyObject aPythonObj) : fPyObj(aPythonObj)
{
    // The GIL is taken only when there is an object to count, so an empty view can come and go
    // without touching the interpreter.
    if (fPyObj) {
        TPythonLock lock;
        Py_INCREF(fPyObj);
    }
}

TdpObject::~TdpObject()
{
    if (fPyObj) {
        TPythonLock lock;
        Py_DECREF(fPyObj);
    }
}

int TdpObject::GetInteger(const QString& N)
{
    TPythonLock lock;
    return ToInteger(Attribute(fPyObj, N), N);
}

std::unique_ptr<TdpObject> TdpObject::GetObject(const QString& N)
{
    TPythonLock lock;
    return ToView(Attribute(fPyObj, N));
}

QString TdpObject::GetString(const QString& N)
{
    TPythonLock lock;
    PyObject* value = Attribute(fPyObj, N);
    if (!value)
        return QString();
    const QString text = PythonEngine()->ObjectToText(value);
    Py_DECREF(value);
    return text;
}

void TdpObject::SetInteger(const QString& N, int Value)
{
    TPythonLock lock;
    SetAttribute(fPyObj, N, PyLong_FromLong(Value));
}

void TdpObject::SetObject(const QString& N, const TdpObject* Value)
{
    TPythonLock lock;
    // A null Value or an empty view is stored as None; the attribute is set, not deleted. The
    // INCREF below pays for the reference that SetAttribute uses up.
    PyObject* value = Value && Value->fPyObj ? Value->fPyObj : Py_None;
    Py_INCREF(value);
    SetAttribute(fPyObj, N, value);
}

void TdpObject::SetString(const QString& N, const QString& Value)
{
    TPythonLock lock;
    SetAttribute(fPyObj, N, ToPy(Value));
}

std::unique_ptr<TdpList> TdpObject::GetList(const QString& N)
{
    TPythonLock lock;
    return ToList(Attribute(fPyObj, N));
}

QString TdpObject::AsString() const
{
    if (!fPyObj)
        throw EPythonError(QStringLiteral("xxx missing attribute %1").arg(QString()));
    TPythonLock lock;
    if (PyUnicode_Check(fPyObj))
        return FromPyUnicode(fPyObj);
    if (PyBytes_Check(fPyObj))
        return QString::fromUtf8(PyBytes_AS_STRING(fPyObj), PyBytes_GET_SIZE(fPyObj));
    if (PyLong_Check(fPyObj)) {
        // ToInteger releases what it is given, so the view's own reference is protected by an
        // extra one.
        Py_INCREF(fPyObj);
        return QString::number(ToInteger(fPyObj, QString()));
    }
    throw EPythonError(QStringLiteral("xxx PyObjectToTValue: unsupported type \"%1\"")
                           .arg(QString::fromUtf8(Py_TYPE(fPyObj)->tp_name)));
}

bool TdpObject::IsTrue() const
{
    if (!fPyObj)
        return false;
    TPythonLock lock;
    const int result = PyObject_IsTrue(fPyObj);
    // An error left pending would surface in some later, unrelated Python call.
    if (result < 0)
        PyErr_Clear();
    return result == 1;
}

std::unique_ptr<TdpObject> TdpObject::Call(const QVariantList& aArgs)
{
    if (!fPyObj)
        return nullptr;
    TPythonLock lock;
    if (!PyCallable_Check(fPyObj))
        return nullptr;
    // Stays null for a call without arguments, which PyObject_CallObject accepts as an empty
    // argument list.
    PyObject* tuple = nullptr;
    if (!aArgs.isEmpty()) {
        tuple = PyTuple_New(aArgs.size());
        if (!tuple)
            ThrowPythonError();
        for (qsizetype i = 0; i < aArgs.size(); ++i) {
            PyObject* item = nullptr;
            try {
                item = CallArgument(aArgs[i]);
            } catch (...) {
                // The tuple may be released half filled: slots not yet set are null and are
                // skipped.
                Py_DECREF(tuple);
                throw;
            }
            if (!item) {
                Py_DECREF(tuple);
                ThrowPythonError();
            }
            // The tuple takes over the item's reference, so the item is not released here.
            // Call({0, "x"}) builds the tuple (0, "x").
            PyTuple_SET_ITEM(tuple, i, item);
        }
    }
    TPythonEngine* engine = PythonEngine();
    engine->EnterRun();
    PyObject* result = PyObject_CallObject(fPyObj, tuple);
    engine->LeaveRun();
    Py_XDECREF(tuple);
    if (!result) {
        // Printing has to come while the error is still pending; the caller learns of it only by
        // the nullptr.
        engine->PrintError();
        return nullptr;
    }
    return ToView(result);
}

// ---- TdpDict ----

int TdpDict::GetInteger(const QString& N)
{
    TPythonLock lock;
    return ToInteger(Item(fPyObj, N), N);
}

std::unique_ptr<TdpObject> TdpDict::GetObject(const QString& N)
{
    TPythonLock lock;
    return ToView(Item(fPyObj, N));
}

QString TdpDict::GetString(const QString& N)
{
    TPythonLock lock;
    PyObject* value = Item(fPyObj, N);
    if (!value)
        return QString();
    // Unlike the attribute getter, which turns any value into text, this one leaves the text empty
    // for an item that is neither str nor bytes.
    QString text;
    if (PyUnicode_Check(value))
        text = FromPyUnicode(value);
    else if (PyBytes_Check(value))
        text = QString::fromUtf8(PyBytes_AS_STRING(value), PyBytes_GET_SIZE(value));
    Py_DECREF(value);
    return text;
}

void TdpDict::SetInteger(const QString& N, int Value)
{
    TPythonLock lock;
    SetItem(fPyObj, N, PyLong_FromLong(Value));
}

void TdpDict::SetObject(const QString& N, const TdpObject* Value)
{
    TPythonLock lock;
    PyObject* value = Value && Value->PyObj() ? Value->PyObj() : Py_None;
    Py_INCREF(value);
    SetItem(fPyObj, N, value);
}

void TdpDict::SetString(const QString& N, const QString& Value)
{
    TPythonLock lock;
    SetItem(fPyObj, N, ToPy(Value));
}

std::unique_ptr<TdpList> TdpDict::GetList(const QString& N)
{
    TPythonLock lock;
    return ToList(Item(fPyObj, N));
}

// ---- TdpList ----

int TdpList::Count() const
{
    TPythonLock lock;
    if (!fPyObj || !PyList_Check(fPyObj))
        return 0;
    return int(PyList_GET_SIZE(fPyObj));
}

int TdpList::GetAsInteger(int Index)
{
    TPythonLock lock;
    if (!PyList_Check(fPyObj))
        RaiseInvalidCast();
    // PyList_GET_ITEM checks no bounds, so the range is tested first. Negative indexes do not
    // count from the end as in Python: with three items 0 to 2 are valid and -1 raises.
    if (Index < 0 || Index >= PyList_GET_SIZE(fPyObj))
        throw EPythonError(QStringLiteral("xxx missing attribute %1").arg(Index));
    PyObject* item = PyList_GET_ITEM(fPyObj, Index);
    // The list only lends the item, while ToInteger releases what it gets.
    Py_INCREF(item);
    return ToInteger(item, QString::number(Index));
}

std::unique_ptr<TdpList> TdpList::GetList(int Index)
{
    TPythonLock lock;
    if (!PyList_Check(fPyObj))
        RaiseInvalidCast();
    // An index out of range is an ordinary "nothing here", in contrast to GetAsInteger; ToList
    // still raises for an item of the wrong kind.
    if (Index < 0 || Index >= PyList_GET_SIZE(fPyObj))
        return nullptr;
    PyObject* item = PyList_GET_ITEM(fPyObj, Index);
    Py_INCREF(item);
    return ToList(item);
}
