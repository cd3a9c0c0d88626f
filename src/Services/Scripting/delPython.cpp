/*
 * Embeds a CPython interpreter and lets scripts use QObjects through their meta-objects. LoadDll
 * comes first, then CreateModule; after that EnsureClass makes a Python type for each class on
 * demand. An attribute read goes from WrapperGetAttr through Lookup to a property value or a
 * method-call object, whose call reaches Invoke. Code is run under TPythonLock and a TRunScope,
 * and printed text gathers in fPendingOutput until the main thread hands it to OnOutput. During a
 * long run the watchdog thread queues CheckLongRun, which lets the event loop turn and raises
 * KeyboardInterrupt on request.
 */
#include "Services/Scripting/delPythonInternal.h"

#include "Services/Scripting/dpObjects.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QVarLengthArray>
#include <QWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <memory>
#include <vector>

#ifndef VELMOR_PYTHON_EXECUTABLE
#define VELMOR_PYTHON_EXECUTABLE "/usr/bin/python3"
#endif

using namespace delpython;

namespace {

// A steady clock, so setting the system time cannot make a run look longer or shorter.
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- Kinds of values, named as the bridge's messages name them ----

enum TTypeKind
{
    tkUnknown,
    tkInteger,
    tkChar,
    tkEnumeration,
    tkFloat,
    tkString,
    tkSet,
    tkClass,
    tkMethod,
    tkWChar,
    tkLString,
    tkWString,
    tkVariant,
    tkArray,
    tkRecord,
    tkInterface,
    tkInt64,
    tkDynArray,
    tkUString,
    tkClassRef,
    tkPointer,
    tkProcedure
};

// Indexed by TTypeKind, so both lists must keep the same order: tkUString is 18, and so is its
// name here.
const char* const KindNames[] = {
    "tkUnknown", "tkInteger",  "tkChar",    "tkEnumeration", "tkFloat",   "tkString",
    "tkSet",     "tkClass",    "tkMethod",  "tkWChar",       "tkLString", "tkWString",
    "tkVariant", "tkArray",    "tkRecord",  "tkInterface",   "tkInt64",   "tkDynArray",
    "tkUString", "tkClassRef", "tkPointer", "tkProcedure"};

// These kinds are interchangeable when Accepts matches an argument; ConvertArg does the actual
// conversion.
bool IsStringKind(TTypeKind aKind)
{
    return aKind == tkString || aKind == tkLString || aKind == tkWString || aKind == tkUString;
}

TTypeKind KindOf(QMetaType aType)
{
    switch (aType.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return tkInteger;
    case QMetaType::Char:
        return tkChar;
    case QMetaType::QChar:
        return tkWChar;
    // 64-bit integers have a kind of their own, so Accepts does not match them with a Python int,
    // which arrives as tkInteger.
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return tkInt64;
    // A bool counts as an enumeration here, which is why TArg carries IsBool and Accepts tests for
    // it separately.
    case QMetaType::Bool:
        return tkEnumeration;
    case QMetaType::Float:
    case QMetaType::Double:
        return tkFloat;
    case QMetaType::QString:
        return tkUString;
    case QMetaType::QByteArray:
        return tkLString;
    case QMetaType::QVariant:
        return tkVariant;
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
    case QMetaType::QByteArrayList:
        return tkDynArray;
    case QMetaType::Void:
    case QMetaType::UnknownType:
        return tkUnknown;
    default:
        break;
    }
    // Types without a case above are told apart by their flags. A pointer to a QObject class is
    // also a plain pointer, so the more special test must come first.
    const QMetaType::TypeFlags flags = aType.flags();
    if (flags & QMetaType::PointerToQObject)
        return tkClass;
    if (flags & QMetaType::IsEnumeration)
        return QByteArray(aType.name()).contains("QFlags") ? tkSet : tkEnumeration;
    if (flags & QMetaType::IsPointer)
        return tkPointer;
    return tkRecord;
}

// ---- Classes and their members ----

// A method's parameters and result, taken from the meta-object once.
struct TSignature
{
    // Counted from the root of the class chain, as metacall and QMetaObject::method expect it.
    int Index = -1;
    std::vector<QMetaType> Params;
    // Runs parallel to Params: Kinds[i] is KindOf(Params[i]), worked out once so that matching a
    // call stays cheap.
    std::vector<TTypeKind> Kinds;
    QMetaType Return;
};

struct TMember
{
    // Tells which half is in use: Methods for a method, Property and PropertyType otherwise.
    bool IsMethod = false;
    QByteArray Name;
    // The class's own before its ancestors'.
    std::vector<TSignature> Methods;
    int Property = -1;
    QMetaType PropertyType;
};

struct TClassInfo
{
    const QMetaObject* Meta = nullptr;
    PyTypeObject* Type = nullptr;
    // Kept as long as the type, because PyType_FromSpec is given a pointer to these bytes.
    QByteArray TypeName;
    // Python name as written -> index into Members (a cache of the lookups done).
    PyObject* Cache = nullptr;
    // Lower-cased name to the same index, shared by all spellings of a name.
    QHash<QByteArray, int> ByLowerName;
    // A deque, because adding at its end leaves references to older elements valid:
    // TMethodCall::Member points into it.
    std::deque<TMember> Members;
};

struct TWrapper
{
    // Must stay first, since Python's PyObject pointer and the TWrapper pointer are cast into each
    // other.
    PyObject Base;
    // Becomes null by itself when the object is deleted, which is how a stale wrapper is
    // recognised.
    QPointer<QObject> Obj;
    TClassInfo* Info;
    // Made by Python (ClassName()): the object goes with its wrapper unless a parent took it.
    bool Owned;
};

// A wrapper's method, found by name; calling it picks the overload.
struct TMethodCall
{
    PyObject Base;
    // Python calls through this pointer, which it finds at the offset given by
    // "__vectorcalloffset__".
    vectorcallfunc Vectorcall;
    // The wrapper (a strong reference).
    PyObject* Self;
    // Stays valid because class tables are never freed and their members never move.
    const TMember* Member;
};

// The classes live as long as their Python types, that is as long as the interpreter, which is
// never finalised: the tables are never freed either, so that nothing is freed under a wrapper
// that Python lets go late.
QHash<const QMetaObject*, TClassInfo*>& gClasses = *new QHash<const QMetaObject*, TClassInfo*>;
// The way back from a Python type to its class, needed when Python constructs an object.
QHash<PyTypeObject*, TClassInfo*>& gTypeMap = *new QHash<PyTypeObject*, TClassInfo*>;
PyTypeObject* gMethodCallType = nullptr;
PyObject* gNativeError = nullptr;
PyObject* gNativeAttributeError = nullptr;
PyObject* gModule = nullptr;

const char* ClassName(const TClassInfo* aInfo)
{
    return aInfo->Meta->className();
}

[[noreturn]] void ThrowDestroyed(const TClassInfo* aInfo)
{
    throw EPythonError(QStringLiteral("object destroyed: the %1 this name stands for is gone")
                           .arg(QLatin1String(ClassName(aInfo))));
}

bool IsDunder(PyObject* aName)
{
    if (!PyUnicode_Check(aName) || PyUnicode_READY(aName) < 0) {
        PyErr_Clear();
        return false;
    }
    const Py_ssize_t length = PyUnicode_GET_LENGTH(aName);
    // Longer than four, so that "____" is no such name while "__x__" is. These names go to
    // Python's generic lookup, which keeps "__class__" and "__doc__" working on wrappers.
    return length > 4 && PyUnicode_READ_CHAR(aName, 0) == '_' &&
           PyUnicode_READ_CHAR(aName, 1) == '_' && PyUnicode_READ_CHAR(aName, length - 1) == '_' &&
           PyUnicode_READ_CHAR(aName, length - 2) == '_';
}

QByteArray Lower(const QByteArray& aName)
{
    return aName.toLower();
}

// Fills aMember with every public overload of the name along the class chain or, failing that,
// with one property. Letter case is ignored. Methods are searched through the whole chain first,
// so even an inherited method hides a property of the same name. The walk stops before QObject,
// whose own members stay out of reach.
bool ResolveMember(const QMetaObject* aMeta, const QByteArray& aName, TMember& aMember)
{
    for (const QMetaObject* k = aMeta; k && k != &QObject::staticMetaObject; k = k->superClass()) {
        // From methodOffset on are the class's own methods; those below it belong to the ancestors
        // and get their turn later in the walk.
        for (int i = k->methodOffset(); i < k->methodCount(); ++i) {
            const QMetaMethod m = k->method(i);
            if (m.access() != QMetaMethod::Public)
                continue;
            // Leaves out signals, which Qt also reports as public.
            if (m.methodType() != QMetaMethod::Method && m.methodType() != QMetaMethod::Slot)
                continue;
            if (qstricmp(m.name().constData(), aName.constData()) != 0)
                continue;
            // The first match, from the most derived class that has the name, gives the spelling
            // used in messages.
            if (aMember.Methods.empty())
                aMember.Name = m.name();
            TSignature signature;
            signature.Index = i;
            for (int p = 0; p < m.parameterCount(); ++p) {
                signature.Params.push_back(m.parameterMetaType(p));
                signature.Kinds.push_back(KindOf(signature.Params.back()));
            }
            signature.Return = m.returnMetaType();
            aMember.Methods.push_back(std::move(signature));
        }
    }
    if (!aMember.Methods.empty()) {
        aMember.IsMethod = true;
        return true;
    }
    for (const QMetaObject* k = aMeta; k && k != &QObject::staticMetaObject; k = k->superClass()) {
        for (int i = k->propertyOffset(); i < k->propertyCount(); ++i) {
            const QMetaProperty p = k->property(i);
            if (qstricmp(p.name(), aName.constData()) == 0) {
                aMember.Name = p.name();
                aMember.Property = i;
                aMember.PropertyType = p.metaType();
                return true;
            }
        }
    }
    return false;
}

// The property named so, ignoring case, own before inherited; -1 when there is none.
int FindProperty(const QMetaObject* aMeta, const QByteArray& aName)
{
    // Looks at properties only, so assigning is not affected by a method of the same name, which
    // ResolveMember would prefer.
    for (const QMetaObject* k = aMeta; k && k != &QObject::staticMetaObject; k = k->superClass())
        for (int i = k->propertyOffset(); i < k->propertyCount(); ++i)
            if (qstricmp(k->property(i).name(), aName.constData()) == 0)
                return i;
    return -1;
}

// Tries three tables from fast to slow: the spelling as written, the lower-cased name, then the
// meta-object. After "Caption" was resolved once, "caption" is found in the second table and
// cached under its own spelling. Emptying the full cache loses no member, since Members and
// ByLowerName keep them. A name that is not found is not remembered and gives null.
const TMember* Lookup(TClassInfo* aInfo, PyObject* aName)
{
    PyObject* index = PyDict_GetItemWithError(aInfo->Cache, aName);
    if (index)
        return &aInfo->Members[size_t(PyLong_AsLong(index))];
    // A null from the dictionary can mean absent or failed; only the second leaves a Python error
    // behind.
    ThrowIfPythonError();
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(aName, &length);
    if (!text)
        throw TPythonErrorSet();
    const QByteArray name(text, length);
    const QByteArray lower = Lower(name);
    int found = aInfo->ByLowerName.value(lower, -1);
    if (found < 0) {
        TMember member;
        if (!ResolveMember(aInfo->Meta, name, member))
            return nullptr;
        aInfo->Members.push_back(std::move(member));
        found = int(aInfo->Members.size() - 1);
        aInfo->ByLowerName.insert(lower, found);
    }
    // Names spelled in every possible letter case must not grow the cache without end.
    if (PyDict_Size(aInfo->Cache) > 4096)
        PyDict_Clear(aInfo->Cache);
    PyObject* value = PyLong_FromLong(found);
    if (!value || PyDict_SetItem(aInfo->Cache, aName, value) < 0) {
        Py_XDECREF(value);
        throw TPythonErrorSet();
    }
    // The dictionary took its own reference, so this one must be given back.
    Py_DECREF(value);
    return &aInfo->Members[size_t(found)];
}

// ---- Arguments ----

struct TArg
{
    // Tells which of the fields below holds the value: Int, Text, Bytes or Obj.
    TTypeKind Kind = tkUnknown;
    bool IsBool = false;
    int Int = 0;
    QString Text;
    QByteArray Bytes;
    QObject* Obj = nullptr;
};

bool IsWrapper(PyObject* aObj);

// Turns a Python argument into one of four kinds: integer, text, bytes or wrapped object. Other
// types, None and float among them, raise.
TArg PyObjectToTValue(PyObject* aObj)
{
    TArg arg;
    // Must come before the integer test, since Python's bool is a subclass of int and would pass
    // it.
    if (PyBool_Check(aObj)) {
        arg.Kind = tkInteger;
        arg.IsBool = true;
        arg.Int = aObj == Py_True ? 1 : 0;
    } else if (PyLong_Check(aObj)) {
        arg.Kind = tkInteger;
        arg.Int = IntFromPy(aObj);
    } else if (PyUnicode_Check(aObj)) {
        arg.Kind = tkUString;
        arg.Text = FromPyUnicode(aObj);
    } else if (PyBytes_Check(aObj)) {
        arg.Kind = tkLString;
        arg.Bytes = QByteArray(PyBytes_AS_STRING(aObj), PyBytes_GET_SIZE(aObj));
    } else if (IsWrapper(aObj)) {
        auto* w = reinterpret_cast<TWrapper*>(aObj);
        arg.Kind = tkClass;
        arg.Obj = w->Obj.data();
        // A wrapper whose object is gone raises here, so Obj is never null for an argument of kind
        // tkClass.
        if (!arg.Obj)
            ThrowDestroyed(w->Info);
    } else {
        throw EPythonError(QStringLiteral("xxx PyObjectToTValue: unsupported type \"%1\"")
                               .arg(QString::fromUtf8(Py_TYPE(aObj)->tp_name)));
    }
    return arg;
}

// A bool travels as tkInteger but is named tkEnumeration in messages, the same kind that KindOf
// gives a bool parameter.
const char* ArgKindName(const TArg& aArg)
{
    return aArg.IsBool ? KindNames[tkEnumeration] : KindNames[aArg.Kind];
}

bool Accepts(QMetaType aParam, TTypeKind kind, const TArg& aArg)
{
    if (IsStringKind(kind) && IsStringKind(aArg.Kind))
        return true;
    // A Python bool fits a bool parameter by this test and an int parameter by the next one. A
    // Python int does not fit a bool parameter, because tkInteger is not tkEnumeration.
    if (aArg.IsBool && aParam.id() == QMetaType::Bool)
        return true;
    return kind == aArg.Kind;
}

// The argument as the parameter's exact type; false when it cannot be.
bool ConvertArg(const TArg& aArg, QMetaType aParam, QVariant& aOut)
{
    // The result must have exactly the parameter's type: Invoke passes a raw pointer to its data,
    // and the called method reads that memory as its own type.
    switch (aParam.id()) {
    case QMetaType::Bool:
        if (aArg.Kind != tkInteger)
            return false;
        aOut = QVariant(aArg.Int != 0);
        return true;
    case QMetaType::QString:
        if (aArg.Kind == tkUString)
            aOut = QVariant(aArg.Text);
        else if (aArg.Kind == tkLString)
            aOut = QVariant(QString::fromUtf8(aArg.Bytes));
        else
            return false;
        return true;
    case QMetaType::QByteArray:
        if (aArg.Kind == tkUString)
            aOut = QVariant(aArg.Text.toUtf8());
        else if (aArg.Kind == tkLString)
            aOut = QVariant(aArg.Bytes);
        else
            return false;
        return true;
    default:
        break;
    }
    if (aParam.id() == QMetaType::Int) {
        if (aArg.Kind != tkInteger)
            return false;
        aOut = QVariant(aArg.Int);
        return true;
    }
    if (KindOf(aParam) == tkInteger) {
        if (aArg.Kind != tkInteger)
            return false;
        aOut = QVariant(aArg.Int);
        // Brings the value to the parameter's width, as a short parameter must find a short in
        // memory.
        return aOut.convert(aParam);
    }
    if (aParam.flags() & QMetaType::PointerToQObject) {
        const QMetaObject* wanted = aParam.metaObject();
        // When Qt knows no meta-object for the parameter's class, the inheritance test is left out
        // and the object is accepted.
        if (aArg.Kind != tkClass || !aArg.Obj ||
            (wanted && !aArg.Obj->inherits(wanted->className())))
            return false;
        QObject* obj = aArg.Obj;
        // The variant is built from the address of the pointer, so it holds the pointer itself and
        // not the object.
        aOut = QVariant(aParam, &obj);
        return true;
    }
    return false;
}

using TArgs = QVarLengthArray<TArg, 8>;

QString JoinKinds(const TArgs& aArgs)
{
    QStringList names;
    for (const TArg& a : aArgs)
        names << QLatin1String(ArgKindName(a));
    return names.join(QLatin1Char(','));
}

[[noreturn]] void ThrowInvokeError(const QMetaMethod& aMethod, const TArgs& aArgs,
                                   const QString& aDetails)
{
    QStringList params;
    for (const QByteArray& t : aMethod.parameterTypes())
        params << QString::fromLatin1(t);
    const QString comparison = QStringLiteral("Needed func(%1) but given func(%2)")
                                   .arg(params.join(QLatin1Char(',')), JoinKinds(aArgs));
    throw EPythonError(QStringLiteral("Error invoking native method \"%1\" (Possible cause: wrong "
                                      "parameters; %2). Details: %3")
                           .arg(QString::fromLatin1(aMethod.name()), comparison, aDetails));
}

bool ParametersAccept(const TSignature& aMethod, const TArgs& aArgs)
{
    const size_t count = aMethod.Params.size();
    const size_t given = size_t(aArgs.size());
    // A wrong number of arguments is no reason to reject here: extra ones pass, and missing ones
    // are simply not compared. Invoke then reports the mismatch with the signature it found.
    if (given > count)
        return true;
    for (size_t i = 0; i < given; ++i)
        if (!Accepts(aMethod.Params[i], aMethod.Kinds[i], aArgs[qsizetype(i)]))
            return false;
    return true;
}

// Takes the first overload, own class before ancestors, whose parameter kinds accept the
// arguments, and stays with it: a wrong count or a failed conversion after that raises and does
// not try the next one. Only when no overload accepts is the method reported as not found.
PyObject* Invoke(QObject* aObj, const TClassInfo* aInfo, const TMember* aMember, const TArgs& aArgs)
{
    const QMetaObject* meta = aInfo->Meta;
    for (const TSignature& signature : aMember->Methods) {
        if (!ParametersAccept(signature, aArgs))
            continue;
        const size_t count = signature.Params.size();
        // Ten is the size of storage below; argv has one slot more because slot 0 is for the
        // result.
        if (count != size_t(aArgs.size()) || count > 10)
            ThrowInvokeError(meta->method(signature.Index), aArgs,
                             QStringLiteral("Parameter count mismatch"));
        std::array<QVariant, 10> storage;
        std::array<void*, 11> argv{};
        for (size_t i = 0; i < count; ++i) {
            if (!ConvertArg(aArgs[qsizetype(i)], signature.Params[i], storage[i]))
                ThrowInvokeError(meta->method(signature.Index), aArgs,
                                 QStringLiteral("Invalid class typecast"));
            // Points into storage, which must therefore live until the call has returned.
            argv[i + 1] = storage[i].data();
        }
        QVariant result;
        if (signature.Return.isValid() && signature.Return.id() != QMetaType::Void) {
            // The method writes its result into existing memory, so a value of the return type is
            // made beforehand. For a void method argv[0] stays null and the invalid variant
            // becomes None.
            result = QVariant(signature.Return);
            argv[0] = result.data();
        }
        // metacall returns a negative number once some class in the chain has handled the index,
        // so zero or more means that nothing was called.
        if (QMetaObject::metacall(aObj, QMetaObject::InvokeMetaMethod, signature.Index,
                                  argv.data()) >= 0)
            ThrowInvokeError(meta->method(signature.Index), aArgs,
                             QStringLiteral("the method could not be called"));
        return WrapValue(result);
    }
    throw EPythonError(
        QStringLiteral("Method \"%1\" not found!").arg(QString::fromLatin1(aMember->Name)));
}

// ---- The wrapper type of a class ----

TClassInfo* EnsureClass(const QMetaObject* aMeta);
PyObject* NewWrapper(TClassInfo* aInfo, QObject* aObj);

void WrapperDealloc(PyObject* aSelf)
{
    auto* w = reinterpret_cast<TWrapper*>(aSelf);
    // Fetched before the memory is freed: each instance holds a reference to its heap type, and
    // that is released last.
    PyTypeObject* type = Py_TYPE(aSelf);
    // Only an object that Python made, that still exists and that no parent has taken is deleted
    // with its wrapper.
    if (QObject* obj = w->Obj.data(); obj && w->Owned && !obj->parent())
        delete obj;
    // Called by hand because the memory comes from Python's allocator; this ends what the
    // placement new in NewWrapper began.
    w->Obj.~QPointer<QObject>();
    PyObject_Free(aSelf);
    Py_DECREF(type);
}

PyObject* MethodCallVectorcall(PyObject* aSelf, PyObject* const* aArgs, size_t aCount,
                               PyObject* aKeywords);

PyObject* NewMethodCall(TWrapper* aWrapper, const TMember* aMember)
{
    TMethodCall* call = PyObject_New(TMethodCall, gMethodCallType);
    if (!call)
        throw TPythonErrorSet();
    call->Vectorcall = &MethodCallVectorcall;
    // Keeps the wrapper alive for as long as the call object, so a script may store obj.Method and
    // drop obj.
    Py_INCREF(aWrapper);
    call->Self = reinterpret_cast<PyObject*>(aWrapper);
    call->Member = aMember;
    return reinterpret_cast<PyObject*>(call);
}

// The property's value; the common kinds without a QVariant in between.
PyObject* ReadProperty(QObject* aObj, const TClassInfo* aInfo, const TMember* aMember)
{
    // Part of the argument layout of Qt's property call, where slot 0 points at the value to fill.
    // That storage must have exactly the property's type, hence one case for each type.
    int status = -1;
    switch (aMember->PropertyType.id()) {
    case QMetaType::Int: {
        int value = 0;
        void* argv[] = {&value, nullptr, &status};
        QMetaObject::metacall(aObj, QMetaObject::ReadProperty, aMember->Property, argv);
        return PyLong_FromLong(value);
    }
    case QMetaType::Bool: {
        bool value = false;
        void* argv[] = {&value, nullptr, &status};
        QMetaObject::metacall(aObj, QMetaObject::ReadProperty, aMember->Property, argv);
        return PyBool_FromLong(value);
    }
    case QMetaType::QString: {
        QString value;
        void* argv[] = {&value, nullptr, &status};
        QMetaObject::metacall(aObj, QMetaObject::ReadProperty, aMember->Property, argv);
        PyObject* result = ToPy(value);
        if (!result)
            throw TPythonErrorSet();
        return result;
    }
    default:
        return WrapValue(aInfo->Meta->property(aMember->Property).read(aObj));
    }
}

PyObject* WrapperGetAttr(PyObject* aSelf, PyObject* aName)
{
    if (IsDunder(aName))
        return PyObject_GenericGetAttr(aSelf, aName);
    return GuardSlot<PyObject*>(nullptr, [&]() -> PyObject* {
        auto* w = reinterpret_cast<TWrapper*>(aSelf);
        QObject* obj = w->Obj.data();
        // Checked at each access, since the native side may delete the object while a script still
        // holds its name.
        if (!obj)
            ThrowDestroyed(w->Info);
        const TMember* member = Lookup(w->Info, aName);
        if (!member)
            throw EPythonLookupError(
                QStringLiteral("xxx field lookup failed for %1.%2")
                    .arg(QLatin1String(ClassName(w->Info)), FromPyUnicode(aName)));
        // A method is not called yet: the script gets an object bound to this wrapper, and the
        // overload is chosen when that is called.
        if (member->IsMethod)
            return NewMethodCall(w, member);
        return ReadProperty(obj, w->Info, member);
    });
}

// A Python value for a property (ValueFromPyobject), checked against the property's type.
QVariant PropertyValue(const QMetaProperty& aProp, PyObject* aValue)
{
    // The first step gives one of three types: text, bool or int. Bytes are decoded as UTF-8 text,
    // and bool is tested before int because True also passes as an int.
    QVariant value;
    if (PyUnicode_Check(aValue))
        value = QVariant(FromPyUnicode(aValue));
    else if (PyBytes_Check(aValue))
        value = QVariant(QString::fromUtf8(PyBytes_AS_STRING(aValue), PyBytes_GET_SIZE(aValue)));
    else if (PyBool_Check(aValue))
        value = QVariant(aValue == Py_True);
    else if (PyLong_Check(aValue))
        value = QVariant(IntFromPy(aValue));
    else {
        PyObject* repr = PyObject_Repr(aValue);
        QString text = repr ? FromPyUnicode(repr) : QStringLiteral("?");
        Py_XDECREF(repr);
        // Drops the error of a failed repr, since the exception thrown next is the one to report.
        PyErr_Clear();
        throw Exception(QStringLiteral("ValueFromPyobject doesn't know how to handle ") + text);
    }
    const QMetaType type = aProp.metaType();
    const int given = value.metaType().id();
    switch (type.id()) {
    case QMetaType::QString:
        if (given != QMetaType::QString)
            RaiseInvalidCast();
        return value;
    case QMetaType::QByteArray:
        // A str and a bytes value both arrive here as text and are stored as UTF-8.
        if (given != QMetaType::QString)
            RaiseInvalidCast();
        return QVariant(value.toString().toUtf8());
    case QMetaType::Bool:
        // Strict: only True or False will do, so assigning 1 to a bool property raises.
        if (given != QMetaType::Bool)
            RaiseInvalidCast();
        return value;
    default:
        break;
    }
    // Here a bool may stand for a number, True giving 1. Types outside tkInteger, such as float or
    // 64-bit properties, end in the cast error below.
    if (KindOf(type) == tkInteger && (given == QMetaType::Int || given == QMetaType::Bool)) {
        QVariant converted(value.toInt());
        if (converted.convert(type))
            return converted;
    }
    RaiseInvalidCast();
}

int WrapperSetAttr(PyObject* aSelf, PyObject* aName, PyObject* aValue)
{
    if (IsDunder(aName))
        return PyObject_GenericSetAttr(aSelf, aName, aValue);
    return GuardSlot<int>(-1, [&]() -> int {
        auto* w = reinterpret_cast<TWrapper*>(aSelf);
        QObject* obj = w->Obj.data();
        if (!obj)
            ThrowDestroyed(w->Info);
        Py_ssize_t length = 0;
        const char* text = PyUnicode_AsUTF8AndSize(aName, &length);
        if (!text)
            throw TPythonErrorSet();
        const int index = FindProperty(w->Info->Meta, QByteArray(text, length));
        // Zero means success to Python, so assigning to a name that is no property passes without
        // an error.
        if (index < 0)
            return 0;
        const QMetaProperty prop = w->Info->Meta->property(index);
        // Python calls this slot with a null value for a "del" statement.
        if (!aValue)
            throw EPythonError(QStringLiteral("xxx Property \"%1\" cannot be deleted")
                                   .arg(QLatin1String(prop.name())));
        if (!prop.isWritable())
            throw EPythonError(
                QStringLiteral("xxx Property \"%1\" is read-only").arg(QLatin1String(prop.name())));
        if (!prop.write(obj, PropertyValue(prop, aValue)))
            RaiseInvalidCast();
        return 0;
    });
}

PyObject* WrapperNew(PyTypeObject* aType, PyObject*, PyObject*)
{
    return GuardSlot<PyObject*>(nullptr, [&]() -> PyObject* {
        TClassInfo* info = gTypeMap.value(aType);
        if (!info)
            throw EPythonError(QStringLiteral("xxx Unknown class"));
        // Works only for classes that declare an invokable constructor, and uses the one without
        // arguments; what the script passes is not looked at.
        QObject* obj = info->Meta->constructorCount() > 0 ? info->Meta->newInstance() : nullptr;
        if (!obj)
            throw EPythonError(QStringLiteral("xxx %1 cannot be constructed from Python")
                                   .arg(QLatin1String(ClassName(info))));
        // Holds the object until a wrapper exists, so that it is deleted if NewWrapper throws. The
        // wrapper is marked as owner before the guard lets go.
        std::unique_ptr<QObject> owner(obj);
        PyObject* wrapper = NewWrapper(info, obj);
        reinterpret_cast<TWrapper*>(wrapper)->Owned = true;
        owner.release();
        return wrapper;
    });
}

bool IsWrapper(PyObject* aObj)
{
    // Each type made by EnsureClass carries this slot function, so comparing it recognises a
    // wrapper of any class without a search.
    return Py_TYPE(aObj)->tp_getattro == &WrapperGetAttr;
}

// Returns the one Python type for a meta-object, making it at first use. The new type is entered
// in both tables only after every step has succeeded, so a failed attempt leaves nothing behind
// and can be repeated.
TClassInfo* EnsureClass(const QMetaObject* aMeta)
{
    if (TClassInfo* info = gClasses.value(aMeta))
        return info;
    if (!gModule)
        throw EPythonError(QStringLiteral("CreateModule must be used before wrapping types"));
    auto* info = new TClassInfo;
    info->Meta = aMeta;
    info->TypeName = QByteArray(PyModule_GetName(gModule) ? PyModule_GetName(gModule) : "") + '.' +
                     aMeta->className();
    static char emptyDoc[] = "";
    PyType_Slot typeSlots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(&WrapperDealloc)},
                               {Py_tp_getattro, reinterpret_cast<void*>(&WrapperGetAttr)},
                               {Py_tp_setattro, reinterpret_cast<void*>(&WrapperSetAttr)},
                               {Py_tp_new, reinterpret_cast<void*>(&WrapperNew)},
                               {Py_tp_doc, emptyDoc},
                               {0, nullptr}};
    // Without the base-type flag Python cannot derive from these types, so the type that reaches
    // WrapperNew is one from gTypeMap.
    PyType_Spec spec{info->TypeName.constData(), int(sizeof(TWrapper)), 0, Py_TPFLAGS_DEFAULT,
                     typeSlots};
    PyObject* type = PyType_FromSpec(&spec);
    info->Cache = type ? PyDict_New() : nullptr;
    if (!type || !info->Cache) {
        Py_XDECREF(type);
        delete info;
        PyErr_Clear();
        throw EPythonError(QStringLiteral("Type cannot be PyType_Ready'd properly!"));
    }
    info->Type = reinterpret_cast<PyTypeObject*>(type);
    // Only puts the class name into the module; wrappers work without it, so a failure is dropped.
    if (PyModule_AddObjectRef(gModule, aMeta->className(), type) < 0)
        PyErr_Clear();
    gClasses.insert(aMeta, info);
    gTypeMap.insert(info->Type, info);
    return info;
}

// Makes a new wrapper at each call, so two reads of the same object give two Python objects. By
// default the native side keeps ownership; only WrapperNew changes that.
PyObject* NewWrapper(TClassInfo* aInfo, QObject* aObj)
{
    TWrapper* w = PyObject_New(TWrapper, aInfo->Type);
    if (!w)
        throw TPythonErrorSet();
    // PyObject_New gives raw memory past the object header, so the QPointer must be constructed in
    // place before it is used.
    new (&w->Obj) QPointer<QObject>(aObj);
    w->Info = aInfo;
    w->Owned = false;
    return reinterpret_cast<PyObject*>(w);
}

// ---- The method-call type ----

void MethodCallDealloc(PyObject* aSelf)
{
    auto* call = reinterpret_cast<TMethodCall*>(aSelf);
    PyTypeObject* type = Py_TYPE(aSelf);
    Py_DECREF(call->Self);
    PyObject_Free(aSelf);
    Py_DECREF(type);
}

PyObject* MethodCallVectorcall(PyObject* aSelf, PyObject* const* aArgs, size_t aCount,
                               PyObject* aKeywords)
{
    return GuardSlot<PyObject*>(nullptr, [&]() -> PyObject* {
        auto* call = reinterpret_cast<TMethodCall*>(aSelf);
        auto* wrapper = reinterpret_cast<TWrapper*>(call->Self);
        // Tested again at the call, because the object may have gone since the method was fetched.
        QObject* obj = wrapper->Obj.data();
        if (!obj)
            ThrowDestroyed(wrapper->Info);
        if (aKeywords && PyTuple_GET_SIZE(aKeywords) > 0)
            throw EPythonError(QStringLiteral("xxx Native methods take no keyword arguments"));
        // The raw count may carry a flag bit beside the number, which this macro removes.
        const Py_ssize_t count = PyVectorcall_NARGS(aCount);
        TArgs args;
        for (Py_ssize_t i = 0; i < count; ++i)
            args.append(PyObjectToTValue(aArgs[i]));
        return Invoke(obj, wrapper->Info, call->Member, args);
    });
}

PyObject* MethodCallRepr(PyObject* aSelf)
{
    auto* call = reinterpret_cast<TMethodCall*>(aSelf);
    return PyUnicode_FromFormat("<native method %s.%s>",
                                ClassName(reinterpret_cast<TWrapper*>(call->Self)->Info),
                                call->Member->Name.constData());
}

void MakeMethodCallType()
{
    static char emptyDoc[] = "";
    // This member tells Python where the vectorcall pointer lies in TMethodCall; together with the
    // type flag below it lets calls skip building an argument tuple.
    static PyMemberDef members[] = {{"__vectorcalloffset__", T_PYSSIZET,
                                     Py_ssize_t(offsetof(TMethodCall, Vectorcall)), READONLY,
                                     nullptr},
                                    {nullptr, 0, 0, 0, nullptr}};
    static PyType_Slot typeSlots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(&MethodCallDealloc)},
                                      {Py_tp_call, reinterpret_cast<void*>(&PyVectorcall_Call)},
                                      {Py_tp_members, members},
                                      {Py_tp_repr, reinterpret_cast<void*>(&MethodCallRepr)},
                                      {Py_tp_doc, emptyDoc},
                                      {0, nullptr}};
    static PyType_Spec spec{"velmorlib_core.TMethodCall", int(sizeof(TMethodCall)), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL, typeSlots};
    gMethodCallType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
    if (!gMethodCallType)
        throw EPythonDllImportError(TakePythonErrorText());
}

// ---- Keeping the window alive while a script runs long ----

// Holds back the user's input while a long script lets the event loop run; Escape and closing a
// window ask the script to stop instead.
// The modal window on top; nullptr without one, or in a program without widgets.
QWidget* ActiveModalWidget()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance())
               ? QApplication::activeModalWidget()
               : nullptr;
}

// Application-wide event filter that CheckLongRun installs around a single processEvents call.
// Returning true swallows an event. The modal window on top at that moment is remembered, so a
// dialog opened later can be told apart and left alone.
class TLongRunFilter : public QObject
{
public:
    explicit TLongRunFilter(TPythonEngine* aEngine) : fEngine(aEngine), fModal(ActiveModalWidget())
    {}

protected:
    bool eventFilter(QObject*, QEvent* aEvent) override
    {
        // A dialog that something opened meanwhile gets its input, or nothing could close it.
        if (ActiveModalWidget() != fModal)
            return false;
        switch (aEvent->type()) {
        case QEvent::KeyPress: {
            // Escape, or Ctrl+C as in a terminal, stops the script.
            const auto* key = static_cast<QKeyEvent*>(aEvent);
            // Only records the request; the script stops when CheckLongRun turns it into a
            // KeyboardInterrupt.
            if (key->key() == Qt::Key_Escape ||
                (key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)))
                fEngine->RequestInterrupt();
            return true;
        }
        case QEvent::Close:
            // Refuses the close, so the window stays open while the script that may be using it is
            // still running.
            aEvent->ignore();
            fEngine->RequestInterrupt();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::InputMethod:
            return true;
        // Everything else, such as painting and timers, goes through, which keeps the window
        // drawn.
        default:
            return false;
        }
    }

private:
    TPythonEngine* fEngine;
    QPointer<QWidget> fModal;
};

// Called by Python on its main thread with the GIL held. A result of -1 with an error set raises
// that error in the running script.
int PendingCheck(void* aEngine)
{
    return static_cast<TPythonEngine*>(aEngine)->CheckLongRun();
}

// Set by LoadDll. Until then it equals no running thread's id, so OnMainThread gives false.
std::thread::id gMainThread;

bool OnMainThread()
{
    return std::this_thread::get_id() == gMainThread;
}

} // namespace

// ---- Shared helpers ----

void delpython::ThrowIfPythonError()
{
    if (PyErr_Occurred())
        throw TPythonErrorSet();
}

// Takes the pending error out of the interpreter and returns it as type and message, such as
// "ValueError: bad value"; without an error the result is empty. The GIL must be held.
QString delpython::TakePythonErrorText()
{
    if (!PyErr_Occurred())
        return QString();
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    // A fetched error may hold a bare value or none at all; this makes it a proper exception
    // object, so its text can be asked for.
    PyErr_NormalizeException(&type, &value, &traceback);
    QString text = type ? QString::fromUtf8(reinterpret_cast<PyTypeObject*>(type)->tp_name)
                        : QStringLiteral("Error");
    if (value) {
        PyObject* str = PyObject_Str(value);
        if (str) {
            const QString message = FromPyUnicode(str);
            if (!message.isEmpty())
                text += QStringLiteral(": ") + message;
            Py_DECREF(str);
        }
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    // Asking for the text may itself have failed and set a new error.
    PyErr_Clear();
    return text;
}

// Picks the narrowest Python storage that fits. "é" (U+00E9) is at most 0xFF and takes one byte,
// "€" (U+20AC) takes two. Returns a new reference, or null with a Python error set.
PyObject* delpython::ToPy(const QString& aText)
{
    const char16_t* data = reinterpret_cast<const char16_t*>(aText.utf16());
    const Py_ssize_t length = aText.size();
    char16_t maxChar = 0;
    bool surrogates = false;
    for (Py_ssize_t i = 0; i < length; ++i) {
        const char16_t c = data[i];
        if (c > maxChar)
            maxChar = c;
        // True for 0xD800 to 0xDFFF, the halves of surrogate pairs: 0xDE00 & 0xF800 is 0xD800.
        if ((c & 0xF800) == 0xD800)
            surrogates = true;
    }
    if (surrogates) {
        // -1 says that the data is little-endian. Pairs become single code points here, and
        // "surrogatepass" lets a lone half through where the decoder would otherwise fail.
        int byteOrder = -1;
        return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(data), length * 2,
                                     "surrogatepass", &byteOrder);
    }
    PyObject* result = PyUnicode_New(length, maxChar);
    if (!result)
        return nullptr;
    if (PyUnicode_KIND(result) == PyUnicode_1BYTE_KIND) {
        Py_UCS1* out = PyUnicode_1BYTE_DATA(result);
        for (Py_ssize_t i = 0; i < length; ++i)
            out[i] = Py_UCS1(data[i]);
    } else {
        // No code unit exceeds 0xFFFF, so the storage has two bytes per character, the same layout
        // as QString's.
        memcpy(PyUnicode_2BYTE_DATA(result), data, size_t(length) * 2);
    }
    return result;
}

QString delpython::FromPyUnicode(PyObject* aText)
{
    if (PyUnicode_READY(aText) < 0)
        throw TPythonErrorSet();
    const Py_ssize_t length = PyUnicode_GET_LENGTH(aText);
    // Python stores a string in the width of its largest character. One byte means Latin-1 and two
    // bytes can be copied as they are; only the four-byte form needs a conversion.
    switch (PyUnicode_KIND(aText)) {
    case PyUnicode_1BYTE_KIND:
        return QString::fromLatin1(reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(aText)),
                                   length);
    case PyUnicode_2BYTE_KIND:
        return QString(reinterpret_cast<const QChar*>(PyUnicode_2BYTE_DATA(aText)), length);
    default: {
        const Py_UCS4* data = PyUnicode_4BYTE_DATA(aText);
        QString result;
        result.reserve(length + length / 4);
        for (Py_ssize_t i = 0; i < length; ++i) {
            const char32_t c = data[i];
            // Beyond 16 bits a character needs a pair in QString: U+1F600 becomes 0xD83D and
            // 0xDE00.
            if (c > 0xFFFF) {
                result += QChar(QChar::highSurrogate(c));
                result += QChar(QChar::lowSurrogate(c));
            } else {
                result += QChar(char16_t(c));
            }
        }
        return result;
    }
    }
}

// The Python exception for errors of the native side. Until LoadDll has made it, a standard type
// stands in, so callers never get null.
PyObject* delpython::NativeErrorType()
{
    return gNativeError ? gNativeError : PyExc_RuntimeError;
}

PyObject* delpython::NativeAttributeErrorType()
{
    return gNativeAttributeError ? gNativeAttributeError : PyExc_AttributeError;
}

void delpython::SetNativeError(PyObject* aType, const QString& aMessage)
{
    PyErr_SetString(aType, (QStringLiteral("delPython internal FAIL: ") + aMessage).toUtf8());
}

int delpython::IntFromPy(PyObject* aValue)
{
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(aValue, &overflow);
    // -1 is also a valid value, so only a pending error marks a failure. An int too large for 64
    // bits sets overflow and no error.
    if (value == -1 && PyErr_Occurred())
        throw TPythonErrorSet();
    // Native ints have 32 bits here: 2147483647 passes and 2147483648 raises.
    if (overflow || value < INT_MIN || value > INT_MAX) {
        PyObject* repr = PyObject_Repr(aValue);
        const QString text = repr ? FromPyUnicode(repr) : QString();
        Py_XDECREF(repr);
        PyErr_Clear();
        throw EPythonError(
            QStringLiteral("xxx PyObjectToTValue: integer out of range: %1").arg(text));
    }
    return int(value);
}

PyObject* delpython::WrapValue(const QVariant& aValue)
{
    if (!aValue.isValid())
        Py_RETURN_NONE;
    const QMetaType type = aValue.metaType();
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return PyLong_FromLong(aValue.toInt());
    case QMetaType::UInt:
        // Kept apart from the signed types, since values above 2147483647 would turn negative in
        // an int.
        return PyLong_FromUnsignedLong(aValue.toUInt());
    case QMetaType::Bool:
        return PyBool_FromLong(aValue.toBool());
    case QMetaType::QString: {
        PyObject* result = ToPy(*static_cast<const QString*>(aValue.constData()));
        if (!result)
            throw TPythonErrorSet();
        return result;
    }
    case QMetaType::QByteArray: {
        const auto* bytes = static_cast<const QByteArray*>(aValue.constData());
        // Bytes reach the script as str. A byte that is no valid UTF-8 is kept as a lone
        // surrogate, 0xFF as U+DCFF, so nothing is lost or refused.
        PyObject* result =
            PyUnicode_DecodeUTF8(bytes->constData(), bytes->size(), "surrogateescape");
        if (!result)
            throw TPythonErrorSet();
        return result;
    }
    default:
        break;
    }
    if (type.flags() & QMetaType::PointerToQObject) {
        QObject* obj = *static_cast<QObject* const*>(aValue.constData());
        if (!obj)
            Py_RETURN_NONE;
        // Uses the object's actual class and not the declared one, so members of a derived class
        // are reachable.
        return NewWrapper(EnsureClass(obj->metaObject()), obj);
    }
    const TTypeKind kind = KindOf(type);
    throw EPythonError(QStringLiteral("xxx WrapValue NOT IMPLEMENTED for \"%1\" (%2) (%3)")
                           .arg(aValue.toString())
                           .arg(int(kind))
                           .arg(QLatin1String(KindNames[kind])));
}

// ---- TPyRef, TPythonLock ----

TPyRef TPyRef::Steal(PPyObject aObj)
{
    // Takes over a reference the caller already holds, so no count changes and no lock is needed.
    // A null gives an empty reference.
    TPyRef ref;
    ref.fObj = aObj;
    return ref;
}

TPyRef TPyRef::Borrow(PPyObject aObj)
{
    TPyRef ref;
    if (aObj) {
        TPythonLock lock;
        Py_INCREF(aObj);
        ref.fObj = aObj;
    }
    return ref;
}

TPyRef::TPyRef(const TPyRef& aOther) : fObj(aOther.fObj)
{
    // Each change of the count takes the GIL itself, so references can be copied and dropped by
    // code that does not hold it.
    if (fObj) {
        TPythonLock lock;
        Py_INCREF(fObj);
    }
}

TPyRef::~TPyRef()
{
    if (fObj) {
        TPythonLock lock;
        Py_DECREF(fObj);
    }
}

// May be nested on one thread: the saved state tells the release whether the lock was already
// held.
TPythonLock::TPythonLock() : fState(int(PyGILState_Ensure())) {}

TPythonLock::~TPythonLock()
{
    PyGILState_Release(PyGILState_STATE(fState));
}

// ---- Redirected output ----

namespace {

// A piece of output this large is handed on during a run without waiting for the window's turn.
constexpr qsizetype OutputPieceChars = 64 * 1024;

// write() of sys.stdout and sys.stderr: a plain function of the class, so a print() costs no
// more than a call into native code.
PyObject* RedirectedWrite(PyObject* /*aSelf*/, PyObject* aData)
{
    // The returned length counts characters for a str and bytes otherwise, as the write method of
    // a Python stream does.
    Py_ssize_t length = 0;
    if (PyUnicode_Check(aData)) {
        if (PyUnicode_READY(aData) < 0)
            return nullptr;
        length = PyUnicode_GET_LENGTH(aData);
    } else if (PyBytes_Check(aData)) {
        length = PyBytes_GET_SIZE(aData);
    } else if (PyByteArray_Check(aData)) {
        length = PyByteArray_GET_SIZE(aData);
    } else {
        PyErr_Format(PyExc_TypeError, "write() argument must be str or bytes, not %s",
                     Py_TYPE(aData)->tp_name);
        return nullptr;
    }
    // False means that a Python error is already set, for example an interrupt during a long
    // output; null passes it on.
    if (!PythonEngine()->TakeOutput(aData))
        return nullptr;
    return PyLong_FromSsize_t(length);
}

// Appends characters [aFrom, aEnd) of a ready str to aText, read from the str's own storage.
void AppendStr(QString& aText, PyObject* aStr, Py_ssize_t aFrom, Py_ssize_t aEnd)
{
    // Counted in Python characters, which can be fewer than the units added to aText.
    const qsizetype count = aEnd - aFrom;
    if (PyUnicode_KIND(aStr) == PyUnicode_1BYTE_KIND) {
        aText += QLatin1StringView(
            reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(aStr)) + aFrom, count);
    } else if (PyUnicode_KIND(aStr) == PyUnicode_2BYTE_KIND) {
        aText.append(reinterpret_cast<const QChar*>(PyUnicode_2BYTE_DATA(aStr)) + aFrom, count);
    } else if (aFrom == 0 && aEnd == PyUnicode_GET_LENGTH(aStr)) {
        aText += FromPyUnicode(aStr);
    } else {
        // Code points beyond the 16-bit range are pairs in QString, never split.
        TPyRef part = TPyRef::Steal(PyUnicode_Substring(aStr, aFrom, aEnd));
        if (part.Get())
            aText += FromPyUnicode(part.Get());
        else
            PyErr_Clear();
    }
}

// The text of a str, bytes or bytearray (UTF-8) in pieces of about OutputPieceChars characters,
// a character never cut in two.
class TOutputPieces
{
public:
    // Keeps a borrowed pointer, so the data must outlive this object. For bytes and bytearray the
    // size and position count bytes, for a str characters; a null fBytes marks the str.
    explicit TOutputPieces(PyObject* aData) : fData(aData)
    {
        if (PyUnicode_Check(aData)) {
            fSize = PyUnicode_GET_LENGTH(aData);
        } else {
            fBytes = PyBytes_Check(aData) ? PyBytes_AS_STRING(aData) : PyByteArray_AS_STRING(aData);
            fSize = Py_SIZE(aData);
        }
    }

    bool More() const { return fAt < fSize; }

    QString Next()
    {
        if (!More())
            return QString();
        qsizetype end = std::min(fAt + OutputPieceChars, qsizetype(fSize));
        QString piece;
        if (fBytes) {
            // A piece ends before a UTF-8 continuation byte (unless that would leave it empty).
            qsizetype cut = end;
            // Steps back while the byte after the cut continues a character, at most three times,
            // the most continuation bytes UTF-8 allows. With "€" (three bytes) starting at 65535,
            // the cut at 65536 hits its second byte and moves to 65535, leaving the whole
            // character for the next piece. The test against fSize keeps the read inside the data.
            while (cut > fAt && cut < fSize && (uchar(fBytes[cut]) & 0xC0) == 0x80 && end - cut < 3)
                --cut;
            if (cut > fAt)
                end = cut;
            piece = QString::fromUtf8(fBytes + fAt, end - fAt);
        } else {
            AppendStr(piece, fData, fAt, end);
        }
        // end is always beyond the old position here, so each call makes progress and the loop
        // over More ends.
        fAt = end;
        return piece;
    }

private:
    PyObject* fData;
    const char* fBytes = nullptr;
    Py_ssize_t fSize = 0;
    qsizetype fAt = 0;
};

// Static, because the function object made from it keeps a pointer to this record.
PyMethodDef RedirectedWriteDef = {"_redirected_write", RedirectedWrite, METH_O,
                                  "Writes to the IDE's output."};

void AppendText(QString& aTo, PyObject* aData)
{
    if (PyBytes_Check(aData)) {
        aTo += QString::fromUtf8(PyBytes_AS_STRING(aData), PyBytes_GET_SIZE(aData));
    } else if (PyByteArray_Check(aData)) {
        aTo += QString::fromUtf8(PyByteArray_AS_STRING(aData), PyByteArray_GET_SIZE(aData));
    } else {
        AppendStr(aTo, aData, 0, PyUnicode_GET_LENGTH(aData));
    }
}

} // namespace

// ---- TPythonEngine ----

namespace {

// One entry from native code into Python on the main thread.
class TRunScope
{
public:
    // The pairing lives in an object so that LeaveRun also follows when an exception leaves the
    // scope. It is declared after the lock, so it ends first and LeaveRun still holds the GIL.
    explicit TRunScope(TPythonEngine* aEngine) : fEngine(aEngine) { fEngine->EnterRun(); }
    ~TRunScope() { fEngine->LeaveRun(); }

private:
    TPythonEngine* fEngine;
};

// Gives the interpreter plain LF line ends and a final one: "a\r\nb" becomes "a\nb\n". Empty code
// stays empty.
QByteArray PreparedCode(const QString& aCode)
{
    QString code = aCode;
    code.remove(QLatin1Char('\r'));
    if (!code.isEmpty() && !code.endsWith(QLatin1Char('\n')))
        code += QLatin1Char('\n');
    return code.toUtf8();
}

// The path LoadDll gives Python as its own program. Prefers the path set at build time, then
// searches for a name made from the version of the Python headers; if neither exists, the built-in
// path is returned all the same.
QString RealInterpreter()
{
    const QString built = QStringLiteral(VELMOR_PYTHON_EXECUTABLE);
    if (QFileInfo(built).isExecutable())
        return built;
    const QString found = QStandardPaths::findExecutable(
        QStringLiteral("python%1.%2").arg(PY_MAJOR_VERSION).arg(PY_MINOR_VERSION));
    return found.isEmpty() ? built : found;
}

} // namespace

TPythonEngine::TPythonEngine() = default;

TPythonEngine::~TPythonEngine()
{
    {
        // The flag changes under the watchdog's mutex, so it cannot fall between that thread's
        // test and its wait and be missed. The join then makes sure that no thread uses a
        // destroyed engine.
        std::lock_guard<std::mutex> lock(fWatchMutex);
        fStopWatch = true;
    }
    fWatchWake.notify_all();
    if (fWatchThread.joinable())
        fWatchThread.join();
}

// Starts the interpreter once; a second call returns at once. The calling thread becomes the main
// thread for everything that tests OnMainThread. On success the engine is loaded, the GIL is
// released and the watchdog runs.
void TPythonEngine::LoadDll(const QString& aFolder)
{
    if (fLoaded)
        return;
#if defined(__SANITIZE_ADDRESS__)
    // Objects straight from malloc, so that the leak checker follows pointers between them.
    PyPreConfig preConfig;
    PyPreConfig_InitIsolatedConfig(&preConfig);
    preConfig.allocator = PYMEM_ALLOCATOR_MALLOC;
    const PyStatus preStatus = Py_PreInitialize(&preConfig);
    if (PyStatus_Exception(preStatus))
        throw EPythonDllImportError(QStringLiteral("Couldn't start Python: ") +
                                    QString::fromUtf8(preStatus.err_msg ? preStatus.err_msg : ""));
#endif
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    // Leaves the process's signal handling to the application; scripts are interrupted through
    // CheckLongRun instead.
    config.install_signal_handlers = 0;
    config.use_environment = 0;
    config.user_site_directory = 0;
    config.parse_argv = 0;
    const std::wstring executable = RealInterpreter().toStdWString();
    PyStatus status = PyConfig_SetString(&config, &config.executable, executable.c_str());
    // Each step runs only if the one before succeeded, so the first failure is the one reported.
    if (!PyStatus_Exception(status))
        status = PyConfig_SetString(&config, &config.program_name, executable.c_str());
    if (!PyStatus_Exception(status))
        status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        QString message = QString::fromUtf8(status.err_msg ? status.err_msg : "");
        if (status.func)
            message = QString::fromUtf8(status.func) + QStringLiteral(": ") + message;
        if (PyStatus_IsExit(status))
            message = QStringLiteral("the interpreter exited with code %1").arg(status.exitcode);
        throw EPythonDllImportError(QStringLiteral("Couldn't start Python: ") + message);
    }
    gMainThread = std::this_thread::get_id();
    try {
        MakeMethodCallType();
        gNativeError =
            PyErr_NewException("velmorlib_core.NativeError", PyExc_RuntimeError, nullptr);
        // With both bases, a script can catch a missing member as a NativeError or as an
        // AttributeError, and hasattr and getattr with a default work as usual.
        PyObject* bases =
            gNativeError ? PyTuple_Pack(2, gNativeError, PyExc_AttributeError) : nullptr;
        gNativeAttributeError =
            bases ? PyErr_NewException("velmorlib_core.NativeAttributeError", bases, nullptr)
                  : nullptr;
        Py_XDECREF(bases);
        if (!gNativeAttributeError)
            throw EPythonDllImportError(TakePythonErrorText());
        // The IDE's own library first on the path; no input to wait for.
        QString folder = aFolder;
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        // A borrowed reference, so it is not released, unlike entry, which the list does not take
        // over.
        PyObject* path = PySys_GetObject("path");
        PyObject* entry = ToPy(folder);
        if (!path || !entry || PyList_Insert(path, 0, entry) < 0) {
            Py_XDECREF(entry);
            throw EPythonDllImportError(TakePythonErrorText());
        }
        Py_DECREF(entry);
        // exit() closes standard input before it raises; this one stays at its end.
        PyObject* scope = PyDict_New();
        // Runs in a dictionary of its own, so io, sys and EmptyInput do not show up among the
        // names of "__main__". The builtins are put in by hand because the import and the class
        // statement need them.
        PyObject* done =
            scope && PyDict_SetItemString(scope, "__builtins__", PyEval_GetBuiltins()) == 0
                ? PyRun_String("import io, sys\n"
                               "class EmptyInput(io.StringIO):\n"
                               "    def close(self):\n"
                               "        pass\n"
                               "sys.stdin = EmptyInput()\n",
                               Py_file_input, scope, scope)
                : nullptr;
        Py_XDECREF(scope);
        if (!done)
            throw EPythonDllImportError(TakePythonErrorText());
        Py_DECREF(done);
    } catch (...) {
        // Starting the interpreter leaves this thread holding the GIL. It must be released on
        // failure too, or another thread asking for it would wait forever.
        PyEval_SaveThread();
        throw;
    }
    fLoaded = true;
    PyEval_SaveThread();
    // Started last, so the watchdog never sees an interpreter that is only half set up.
    fWatchThread = std::thread([this] { Watchdog(); });
}

void* TPythonEngine::Import(const QByteArray& aFuncName, bool aCanFail)
{
    void* symbol = dlsym(RTLD_DEFAULT, aFuncName.constData());
    if (!symbol && aCanFail)
        throw EPythonDllImportError(QStringLiteral("Error %1: could not map symbol \"%2\"")
                                        .arg(0)
                                        .arg(QString::fromLatin1(aFuncName)));
    return symbol;
}

namespace {

// The "__main__" module, borrowed; called with the interpreter's lock held.
PyObject* MainModule()
{
    PyObject* main = PyImport_AddModule("__main__");
    if (!main) {
        PyErr_Clear();
        throw EPythonError(QStringLiteral("Exec: can't create __main__"));
    }
    return main;
}

} // namespace

// Runs statements in "__main__", so names stay defined between calls. An ordinary Python error is
// printed and still gives true; false means that the engine is not loaded or that the error came
// from the native side.
bool TPythonEngine::Exec(const QString& aCode)
{
    if (!fLoaded)
        return false;
    TPythonLock lock;
    TRunScope run(this);
    PyObject* main = MainModule();
    PyObject* globals = PyModule_GetDict(main);
    const QByteArray code = PreparedCode(aCode);
    // The code is passed on as a C string, which would end at the first null byte and silently run
    // only a part.
    if (code.contains('\0')) {
        PyErr_SetString(PyExc_ValueError, "source code string cannot contain null bytes");
        PrintError();
        return true;
    }
    PyObject* result = PyRun_String(code.constData(), Py_file_input, globals, globals);
    if (!result) {
        // Asked before printing, because PrintError clears the error.
        const bool native = PyErr_ExceptionMatches(NativeErrorType());
        PrintError();
        return !native;
    }
    Py_DECREF(result);
    return true;
}

TPyRef TPythonEngine::Eval(const QString& aCode)
{
    if (!fLoaded)
        return TPyRef();
    TPythonLock lock;
    TRunScope run(this);
    PyObject* main = MainModule();
    PyObject* globals = PyModule_GetDict(main);
    const QByteArray code = PreparedCode(aCode);
    if (code.contains('\0')) {
        PyErr_SetString(PyExc_ValueError, "source code string cannot contain null bytes");
        PrintError();
        return TPyRef();
    }
    // Accepts a single expression only; a statement is a syntax error, which is printed, and the
    // result is an empty reference.
    PyObject* result = PyRun_String(code.constData(), Py_eval_input, globals, globals);
    if (!result)
        PrintError();
    return TPyRef::Steal(result);
}

// Calls a method of an object in "__main__" with one string argument. An error is printed and
// gives an empty reference. With aResetOnError, that method of the same object is called first, so
// the object can tidy up before the error text appears.
TPyRef TPythonEngine::CallMainMethod(const char* aObjectName, const char* aMethod,
                                     const QString& aArgument, const char* aResetOnError)
{
    if (!fLoaded)
        return TPyRef();
    TPythonLock lock;
    TRunScope run(this);
    PyObject* main = MainModule();
    PyObject* target = PyObject_GetAttrString(main, aObjectName);
    if (!target) {
        PrintError();
        return TPyRef();
    }
    PyObject* argument = ToPy(aArgument);
    PyObject* result = argument ? PyObject_CallMethod(target, aMethod, "O", argument) : nullptr;
    Py_XDECREF(argument);
    if (!result) {
        if (aResetOnError) {
            PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
            // The error is put aside while the reset method runs, since Python code must not be
            // started with an error pending. An error of the reset itself is dropped, so the
            // original one is printed.
            PyErr_Fetch(&type, &value, &traceback);
            PyObject* reset = PyObject_CallMethod(target, aResetOnError, nullptr);
            if (reset)
                Py_DECREF(reset);
            else
                PyErr_Clear();
            PyErr_Restore(type, value, traceback);
        }
        PrintError();
    }
    Py_DECREF(target);
    return TPyRef::Steal(result);
}

bool TPythonEngine::IsTrue(const TPyRef& aValue)
{
    if (!aValue)
        return false;
    TPythonLock lock;
    const int truth = PyObject_IsTrue(aValue.Get());
    // Asking for the truth value may run Python code that fails; that counts as false.
    if (truth < 0) {
        PyErr_Clear();
        return false;
    }
    return truth == 1;
}

QString TPythonEngine::EvalStr(const QString& aCode)
{
    const TPyRef result = Eval(aCode);
    // Code that failed and code that gave an empty string look alike here; the error was already
    // printed by Eval.
    if (!result)
        return QString();
    TPythonLock lock;
    return ObjectToText(result.Get());
}

QString TPythonEngine::ObjectToText(PPyObject aObj)
{
    if (!aObj)
        return QString();
    TPythonLock lock;
    if (PyUnicode_Check(aObj))
        return FromPyUnicode(aObj);
    PyObject* str = PyObject_Str(aObj);
    if (!str) {
        PyErr_Clear();
        return QString();
    }
    const QString text = FromPyUnicode(str);
    Py_DECREF(str);
    return text;
}

void TPythonEngine::PrintError()
{
    if (!PyErr_Occurred())
        return;
    // Must be handled first: PyErr_PrintEx would end the whole process on a SystemExit, so a
    // script's exit() would close the application.
    if (PyErr_ExceptionMatches(PyExc_SystemExit)) {
        PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        QString code = QStringLiteral("None");
        if (value) {
            PyObject* c = PyObject_GetAttrString(value, "code");
            if (c) {
                code = ObjectToText(c);
                Py_DECREF(c);
            }
        }
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        PyErr_Clear();
        if (OnOutput)
            OnOutput(QStringLiteral("SystemExit: ") + code + QLatin1Char('\n'));
        return;
    }
    // Writes the traceback to sys.stderr, which after RedirectOutput leads to TakeOutput. The 0
    // keeps Python from storing the error in sys.last_traceback and its companions.
    PyErr_PrintEx(0);
    PyErr_Clear();
}

// Makes the named module the home of the wrapped types, or does nothing when it already is. Must
// follow LoadDll and come before any class is declared.
void TPythonEngine::CreateModule(const QByteArray& aModuleName)
{
    if (!fLoaded)
        throw EPythonError(QStringLiteral("Error initing module ") +
                           QString::fromUtf8(aModuleName));
    TPythonLock lock;
    // Gives a borrowed reference, and the existing module if the name is known, hence the
    // comparison and the added reference below.
    PyObject* module = PyImport_AddModule(aModuleName.constData());
    if (!module) {
        PyErr_Clear();
        throw EPythonError(QStringLiteral("Error initing module ") +
                           QString::fromUtf8(aModuleName));
    }
    if (module != fModule) {
        Py_INCREF(module);
        Py_XDECREF(fModule);
        fModule = module;
        gModule = module;
        PyModule_AddObjectRef(module, "NativeError", gNativeError);
        PyModule_AddObjectRef(module, "NativeAttributeError", gNativeAttributeError);
        // Classes declared under an earlier module are entered in the new one too.
        for (TClassInfo* info : std::as_const(gClasses))
            PyModule_AddObjectRef(module, info->Meta->className(),
                                  reinterpret_cast<PyObject*>(info->Type));
        PyErr_Clear();
    }
}

void TPythonEngine::RedirectOutput()
{
    if (!fModule)
        throw EPythonError(QStringLiteral("CreateModule must be used before wrapping types"));
    {
        TPythonLock lock;
        PyObject* write = PyCFunction_NewEx(&RedirectedWriteDef, nullptr, nullptr);
        // The module takes over the reference only on success, so a failure has to release it
        // here.
        if (!write || PyModule_AddObject(fModule, RedirectedWriteDef.ml_name, write) < 0) {
            Py_XDECREF(write);
            PyErr_Clear();
            throw EPythonError(QStringLiteral("Cannot redirect Python's output"));
        }
    }
    // Runs in "__main__", where the name velmorlib_core must already be known. A native function
    // is not bound like a Python method, so write gets only the data and no self.
    Exec(QStringLiteral("class __TPythonEngineRedirector(object):\r\n"
                        "    softspace = 0\r\n"
                        "    encoding = None\r\n"
                        "    write = velmorlib_core._redirected_write\r\n"
                        "    def flush(self):\r\n"
                        "        pass\r\n"
                        "import sys; sys.stderr=sys.stdout=__TPythonEngineRedirector();\r\n"));
}

// Gathers small writes and hands them on together. On the main thread text goes out at once
// outside a run, or when 65,536 characters have gathered during one; otherwise LeaveRun or the
// next check delivers it. False means that a Python error is set.
bool TPythonEngine::TakeOutput(PPyObject aData)
{
    const bool mainThread = OnMainThread();
    const bool large = PyUnicode_Check(aData) ? PyUnicode_GET_LENGTH(aData) > OutputPieceChars
                                              : Py_SIZE(aData) > OutputPieceChars;
    if (mainThread && large && fRunDepth > 0)
        return TakeLargeOutput(aData);
    bool deliver = false;
    {
        std::lock_guard<std::mutex> lock(fOutputLock);
        AppendText(fPendingOutput, aData);
        if (mainThread) {
            deliver = fRunDepth == 0 || fPendingOutput.size() >= OutputPieceChars;
        } else if (!fFlushPosted && QCoreApplication::instance()) {
            // A thread of a script printed: the main thread hands it on at its next turn.
            fFlushPosted = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [this] { FlushOutput(); }, Qt::QueuedConnection);
        }
    }
    // Done after the mutex is released, because FlushOutput locks the same one.
    if (deliver)
        FlushOutput();
    return true;
}

bool TPythonEngine::TakeLargeOutput(PPyObject aData)
{
    // One write of megabytes is handed on in pieces, each made from its part of the data (a
    // copy of the whole would touch megabytes of fresh memory at once), and the window has its
    // turns between them as it has between the steps of a long line.
    FlushOutput();
    // Text gathered earlier has just been flushed, so the order of the output is kept.
    TOutputPieces pieces(aData);
    while (pieces.More()) {
        const QString piece = pieces.Next();
        if (OnOutput && !piece.isEmpty())
            OnOutput(piece);
        // A negative result means that the script was interrupted: the rest is dropped and the set
        // error is passed up.
        if (pieces.More() && fCheckQueued && CheckLongRun() < 0)
            return false;
    }
    return true;
}

void TPythonEngine::FlushOutput()
{
    if (!OnMainThread())
        return;
    QString text;
    {
        std::lock_guard<std::mutex> lock(fOutputLock);
        // Taken out under the lock but delivered after it, so a handler that prints again, or a
        // thread printing meanwhile, does not block.
        text = std::exchange(fPendingOutput, QString());
        fFlushPosted = false;
    }
    if (!text.isEmpty() && OnOutput)
        OnOutput(text);
}

void TPythonEngine::DeclareClass(const QMetaObject* aClass)
{
    if (!fLoaded)
        throw EPythonError(QStringLiteral("CreateModule must be used before wrapping types"));
    TPythonLock lock;
    EnsureClass(aClass);
}

void TPythonEngine::DeclareGlobal(const QString& aVarNameInPython, QObject* aObject)
{
    // The wrapper is made without ownership, so aObject stays with the native side; the module
    // adds a reference of its own to the wrapper only.
    TPyRef wrapper = WrapObject(aObject);
    TPythonLock lock;
    if (PyModule_AddObjectRef(fModule, aVarNameInPython.toUtf8().constData(), wrapper.Get()) < 0)
        throw EPythonError(TakePythonErrorText());
}

TPyRef TPythonEngine::WrapObject(QObject* aObject)
{
    if (!fLoaded || !fModule)
        throw EPythonError(QStringLiteral("CreateModule must be used before wrapping types"));
    TPythonLock lock;
    if (!aObject) {
        Py_INCREF(Py_None);
        return TPyRef::Steal(Py_None);
    }
    try {
        return TPyRef::Steal(NewWrapper(EnsureClass(aObject->metaObject()), aObject));
    } catch (const TPythonErrorSet&) {
        // Native callers have no Python frame to receive the error, so it becomes an ordinary
        // exception with its text.
        throw EPythonError(TakePythonErrorText());
    }
}

std::unique_ptr<TdpObject> TPythonEngine::DPO(PPyObject aPythonObject)
{
    if (!aPythonObject)
        return nullptr;
    TPythonLock lock;
    if (PyDict_Check(aPythonObject))
        return std::make_unique<TdpDict>(aPythonObject);
    if (PyList_Check(aPythonObject))
        return std::make_unique<TdpList>(aPythonObject);
    return std::make_unique<TdpObject>(aPythonObject);
}

std::unique_ptr<TdpObject> TPythonEngine::DPO(const TPyRef& aPythonObject)
{
    return DPO(aPythonObject.Get());
}

// Counts nested entries on the main thread; entries from other threads are not counted. Only the
// outermost one starts the clock, so a script that calls back into native code and on into Python
// is timed as one run.
void TPythonEngine::EnterRun()
{
    if (!OnMainThread())
        return;
    if (fRunDepth.fetch_add(1) == 0) {
        // A request left from an earlier run must not stop this one.
        fInterruptRequested = false;
        fRunStartMs = NowMs();
        // The watchdog holds this mutex from its test of the depth until it waits, so taking it
        // here makes sure that the wake-up is not missed.
        std::lock_guard<std::mutex> lock(fWatchMutex);
        fWatchWake.notify_all();
    }
}

void TPythonEngine::LeaveRun()
{
    if (!OnMainThread())
        return;
    // fetch_sub returns the value before the change, so 1 means that this was the last entry.
    const bool outermost = fRunDepth.fetch_sub(1) == 1;
    if (outermost)
        FlushOutput();
    if (outermost && fBusyCursor) {
        fBusyCursor = false;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }
}

// Gives the window a turn during a long run. It comes as a pending call or from TakeLargeOutput,
// with the GIL held. Returns -1 with KeyboardInterrupt set when a stop was requested, otherwise 0.
int TPythonEngine::CheckLongRun()
{
    // Cleared first, so that the watchdog can queue the next check.
    fCheckQueued = false;
    // Read and reset in one step, so one request raises one interrupt.
    if (fInterruptRequested.exchange(false)) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        return -1;
    }
    // fPumping stops a second event loop inside the first, which a handler that runs Python could
    // otherwise start. The time is tested again because the check may arrive after a newer, short
    // run has begun.
    if (fPumping || fRunDepth == 0 || !OnMainThread() || !QCoreApplication::instance() ||
        NowMs() - fRunStartMs < LongRunDelayMs)
        return 0;
    fPumping = true;
    // A line that asked for early turns shows the busy cursor only once it is clearly long: a
    // short one would make it flicker.
    if (!fBusyCursor &&
        NowMs() - fRunStartMs >= std::max(LongRunDelayMs.load(), BusyCursorDelayMs) &&
        qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        fBusyCursor = true;
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    }
    FlushOutput();
    {
        TLongRunFilter filter(this);
        QCoreApplication::instance()->installEventFilter(&filter);
        // The GIL is free while events are handled, so other Python threads go on. It must be
        // taken back before anything of Python is touched.
        PyThreadState* state = PyEval_SaveThread();
        // An exception must not leave here: it would skip restoring the thread state and removing
        // the filter's stay on the application, and then pass through Python's own C frames.
        try {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
        } catch (...) {
            // The application reports what escapes an event handler; the script goes on.
        }
        PyEval_RestoreThread(state);
        QCoreApplication::instance()->removeEventFilter(&filter);
    }
    fPumping = false;
    // Asked once more, since Escape or a window's close may have come in during the event loop's
    // turn.
    if (fInterruptRequested.exchange(false)) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        return -1;
    }
    return 0;
}

// Runs on a thread of its own and decides when a check is due. It sleeps without a time limit
// while nothing runs. During a run it wakes after half the delay, held between 10 and 50 ms: a
// delay of 60 gives 30, one of 1000 gives 50.
void TPythonEngine::Watchdog()
{
    std::unique_lock<std::mutex> lock(fWatchMutex);
    while (!fStopWatch) {
        if (fRunDepth == 0) {
            fWatchWake.wait(lock);
            continue;
        }
        // A run that asked for the window's turn soon gets it often too.
        fWatchWake.wait_for(lock,
                            std::chrono::milliseconds(std::clamp(LongRunDelayMs / 2, 10, 50)));
        // The run may have ended, or the engine begun to close, during the wait.
        if (fStopWatch || fRunDepth == 0)
            continue;
        const bool due = fInterruptRequested || NowMs() - fRunStartMs >= LongRunDelayMs;
        // The exchange lets only one check wait in Python's queue at a time.
        if (due && !fCheckQueued.exchange(true)) {
            // Must be released before asking for the GIL. EnterRun takes this mutex while its
            // thread holds the GIL, so holding it here while waiting for the GIL would leave both
            // threads stuck.
            lock.unlock();
            if (Py_AddPendingCall(&PendingCheck, this) < 0) {
                // The queue did not take the call; clearing the mark lets the next round try
                // again.
                fCheckQueued = false;
            } else {
                // A call queued from another thread does not by itself make the main thread
                // look at its queue; asking for the GIL does, between two of its Python steps.
                const PyGILState_STATE state = PyGILState_Ensure();
                PyGILState_Release(state);
            }
            lock.lock();
        }
    }
}

TPythonEngine* PythonEngine()
{
    // Made at first use and destroyed at program end, where the destructor stops the watchdog
    // thread.
    static TPythonEngine engine;
    return &engine;
}
