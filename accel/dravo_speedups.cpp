// The debugger script's speed-ups for CPython: a profile hook in C that lets the debuggee's calls
// run without a trace function written in Python, and turns line tracing on only while a frame
// whose code holds a breakpoint line is on the stack. The script falls back to its own Python
// dispatch wherever this module cannot be imported.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <frameobject.h>

#include <new>
#include <vector>

namespace {

// What the hook of one thread works with.
struct TSpeedups
{
    PyObject_HEAD
        // code object -> the frame's line tracer, or None for code without a breakpoint line.
        PyObject* ByCode;
    // resolve(code): fills ByCode for a code object seen the first time and answers its entry.
    PyObject* Resolve;
    // lines_on(flag): switches the thread's line tracing on or off.
    PyObject* LinesOn;
    // The frames of this thread's stack that were given a line tracer, innermost last. Frames
    // end in the order they started, so a frame's end finds it on top.
    std::vector<PyObject*>* Marked;
};

void SpeedupsDealloc(PyObject* aSelf)
{
    auto* self = reinterpret_cast<TSpeedups*>(aSelf);
    PyTypeObject* type = Py_TYPE(aSelf);
    Py_XDECREF(self->ByCode);
    Py_XDECREF(self->Resolve);
    Py_XDECREF(self->LinesOn);
    delete self->Marked;
    PyObject_Free(aSelf);
    // Instances of a heap type hold a reference to it.
    Py_DECREF(type);
}

PyType_Slot SpeedupsSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(SpeedupsDealloc)},
    {Py_tp_doc, const_cast<char*>("The profile hook's state for one thread.")},
    {0, nullptr},
};

PyType_Spec SpeedupsSpec = {"_dravo_speedups.TSpeedups", sizeof(TSpeedups), 0, Py_TPFLAGS_DEFAULT,
                            SpeedupsSlots};

// Made when the module is imported; lives as long as the process.
PyTypeObject* SpeedupsType = nullptr;

// The line tracer of a code object (a new reference; None when it has none), nullptr on error.
PyObject* TracerOf(TSpeedups* aSelf, PyObject* aCode)
{
    PyObject* tracer = PyDict_GetItemWithError(aSelf->ByCode, aCode);
    if (tracer) {
        Py_INCREF(tracer);
        return tracer;
    }
    if (PyErr_Occurred())
        return nullptr;
    return PyObject_CallOneArg(aSelf->Resolve, aCode);
}

int SetLines(TSpeedups* aSelf, bool aOn)
{
    PyObject* result = PyObject_CallOneArg(aSelf->LinesOn, aOn ? Py_True : Py_False);
    if (!result)
        return -1;
    Py_DECREF(result);
    return 0;
}

// Gives aFrame its line tracer when its code holds a breakpoint line (and, with aClear, takes
// away one that a step left on a frame without any); answers 1 when it gave one, 0 when the
// code has none, -1 on error.
int MarkFrame(TSpeedups* aSelf, PyFrameObject* aFrame, bool aClear = false)
{
    PyCodeObject* code = PyFrame_GetCode(aFrame);
    PyObject* tracer = TracerOf(aSelf, reinterpret_cast<PyObject*>(code));
    Py_DECREF(code);
    if (!tracer)
        return -1;
    int marked = 0;
    if (tracer == Py_None && aClear) {
        marked = PyObject_SetAttrString(reinterpret_cast<PyObject*>(aFrame), "f_trace", Py_None) < 0
                     ? -1
                     : 0;
    } else if (tracer != Py_None) {
        marked = PyObject_SetAttrString(reinterpret_cast<PyObject*>(aFrame), "f_trace", tracer) < 0
                     ? -1
                     : 1;
    }
    Py_DECREF(tracer);
    return marked;
}

int Profile(PyObject* aObject, PyFrameObject* aFrame, int aWhat, PyObject* /*aArg*/)
{
    auto* self = reinterpret_cast<TSpeedups*>(aObject);
    if (aWhat == PyTrace_CALL) {
        const int marked = MarkFrame(self, aFrame);
        if (marked <= 0)
            return marked;
        self->Marked->push_back(reinterpret_cast<PyObject*>(aFrame));
        return self->Marked->size() == 1 ? SetLines(self, true) : 0;
    }
    if (aWhat == PyTrace_RETURN && !self->Marked->empty() &&
        self->Marked->back() == reinterpret_cast<PyObject*>(aFrame)) {
        self->Marked->pop_back();
        if (self->Marked->empty())
            return SetLines(self, false);
    }
    return 0;
}

// install(by_code, resolve, lines_on, frame): hooks the calling thread; frame and its callers
// get their line tracers now, and line tracing is on exactly while one of them runs.
PyObject* Install(PyObject* /*aModule*/, PyObject* const* aArgs, Py_ssize_t aCount)
{
    if (aCount != 4) {
        PyErr_SetString(PyExc_TypeError, "install() takes 4 arguments");
        return nullptr;
    }
    if (!PyDict_CheckExact(aArgs[0]) || !PyCallable_Check(aArgs[1]) ||
        !PyCallable_Check(aArgs[2]) || (aArgs[3] != Py_None && !PyFrame_Check(aArgs[3]))) {
        PyErr_SetString(PyExc_TypeError,
                        "install() takes a dict, two callables and a frame or None");
        return nullptr;
    }
    auto* self = PyObject_New(TSpeedups, SpeedupsType);
    if (!self)
        return nullptr;
    self->Marked = nullptr;
    Py_INCREF(aArgs[0]);
    Py_INCREF(aArgs[1]);
    Py_INCREF(aArgs[2]);
    self->ByCode = aArgs[0];
    self->Resolve = aArgs[1];
    self->LinesOn = aArgs[2];
    self->Marked = new (std::nothrow) std::vector<PyObject*>();
    if (!self->Marked) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    PyFrameObject* frame =
        aArgs[3] == Py_None ? nullptr : reinterpret_cast<PyFrameObject*>(aArgs[3]);
    Py_XINCREF(frame);
    while (frame) {
        const int marked = MarkFrame(self, frame, true);
        if (marked < 0) {
            Py_DECREF(frame);
            Py_DECREF(self);
            return nullptr;
        }
        if (marked)
            self->Marked->insert(self->Marked->begin(), reinterpret_cast<PyObject*>(frame));
        PyFrameObject* back = PyFrame_GetBack(frame);
        Py_DECREF(frame);
        frame = back;
    }
    if (SetLines(self, !self->Marked->empty()) < 0) {
        Py_DECREF(self);
        return nullptr;
    }
    // The thread state keeps its own reference.
    PyEval_SetProfile(Profile, reinterpret_cast<PyObject*>(self));
    Py_DECREF(self);
    Py_RETURN_NONE;
}

PyObject* Uninstall(PyObject* /*aModule*/, PyObject* /*aUnused*/)
{
    PyEval_SetProfile(nullptr, nullptr);
    Py_RETURN_NONE;
}

PyMethodDef Methods[] = {
    {"install", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Install)), METH_FASTCALL,
     "install(by_code, resolve, lines_on, frame): hook the calling thread's calls"},
    {"uninstall", Uninstall, METH_NOARGS, "uninstall(): unhook the calling thread"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef Module = {PyModuleDef_HEAD_INIT,
                      "_dravo_speedups",
                      "The debugger script's speed-ups.",
                      -1,
                      Methods,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};

} // namespace

PyMODINIT_FUNC PyInit__dravo_speedups()
{
    SpeedupsType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&SpeedupsSpec));
    if (!SpeedupsType)
        return nullptr;
    return PyModule_Create(&Module);
}
