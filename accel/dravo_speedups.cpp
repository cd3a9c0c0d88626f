// The debugger script's speed-ups for CPython. Two ways to keep the debuggee's code untraced
// where no breakpoint or step can stop it:
//  - on the interpreter series this file knows the frames of (3.11), a frame-evaluation function
//    that runs every frame which cannot stop with the interpreter's tracing off, and turns it on
//    for the thread only while a frame of interest runs;
//  - elsewhere, a profile hook in C that turns line tracing on only while a frame whose code
//    holds a breakpoint line is on the stack.
// The script falls back to its own Python dispatch wherever this module cannot be imported.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <frameobject.h>

#include <cstdint>
#include <new>
#include <vector>

// The frame-evaluation path reads the interpreter's own frames, whose layout only holds for the
// series it was written and tested against.
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
#define DRAVO_FRAME_EVAL 1
#else
#define DRAVO_FRAME_EVAL 0
#endif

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

#if DRAVO_FRAME_EVAL

// The leading fields of the interpreter's frame in the 3.11 series (its layout is fixed within a
// series); only the code and the frame object are read.
struct TInterpreterFrame
{
    PyObject* Func;
    PyObject* Globals;
    PyObject* Builtins;
    PyObject* Locals;
    PyCodeObject* Code;
    PyFrameObject* FrameObject;
};

// The leading fields of a frame object in the same series; the trace function is read, and
// only where the layout was checked against the frame's own attribute.
struct TFrameObject
{
    PyObject_HEAD PyFrameObject* Back;
    void* Frame;
    PyObject* Trace;
};
bool FrameTraceLayoutKnown = false;

// What resolve(code) answers about a code object.
constexpr std::uintptr_t HoldsBreakpoint = 1;
constexpr std::uintptr_t Internal = 2;
constexpr int FlagBits = 2;

// Steps the debugger has pending, in the one thread that stepped.
enum TStepMode
{
    smNone = 0,
    smEverywhere = 1,
    smFrames = 2
};

struct TFrameEval
{
    // resolve(code) -> HoldsBreakpoint and Internal bits; called once per code object and
    // generation.
    PyObject* Resolve = nullptr;
    // The code objects' slot for their cached answer: the generation, then the flag bits.
    Py_ssize_t ExtraIndex = -1;
    // Grows whenever breakpoints change, which makes every cached answer stale.
    std::uintptr_t Generation = 1;
    bool Installed = false;
    PyThreadState* StepThread = nullptr;
    TStepMode StepMode = smNone;
    // With smFrames: the frames where the step can stop (bdb's stop and return frames); the
    // references are held by the debugger itself while the step is pending.
    PyObject* StepFrames[2] = {nullptr, nullptr};
};

TFrameEval FrameEval;

// How a code object keeps the slots handed out for it (the interpreter's own layout, checked
// against its functions when the path starts).
struct TCodeExtra
{
    Py_ssize_t Size;
    void* Slots[1];
};
bool CodeExtraLayoutKnown = false;

void* CachedExtra(PyCodeObject* aCode)
{
    if (CodeExtraLayoutKnown) {
        const auto* extra = static_cast<const TCodeExtra*>(aCode->co_extra);
        return extra && FrameEval.ExtraIndex < extra->Size ? extra->Slots[FrameEval.ExtraIndex]
                                                           : nullptr;
    }
    void* extra = nullptr;
    if (_PyCode_GetExtra(reinterpret_cast<PyObject*>(aCode), FrameEval.ExtraIndex, &extra) < 0) {
        PyErr_Clear();
        return nullptr;
    }
    return extra;
}

// The flag bits of aCode, resolved when the cached answer is stale; a failure counts as a
// breakpoint line, so that the Python dispatch decides.
std::uintptr_t CodeFlags(PyThreadState* aThread, PyCodeObject* aCode)
{
    const auto cached = reinterpret_cast<std::uintptr_t>(CachedExtra(aCode));
    if (cached && (cached >> FlagBits) == FrameEval.Generation)
        return cached & (HoldsBreakpoint | Internal);
    auto* code = reinterpret_cast<PyObject*>(aCode);
    // An exception may be on its way into the frame (a throw into a generator): keep it.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    // The debugger's own code answers, untraced, and its frames run as they are (the thread
    // counts as tracing, which EvalFrame passes by).
    _PyCFrame* current = aThread->cframe;
    const uint8_t tracing = current->use_tracing;
    current->use_tracing = 0;
    ++aThread->tracing;
    const std::uintptr_t generation = FrameEval.Generation;
    PyObject* answer = PyObject_CallOneArg(FrameEval.Resolve, code);
    --aThread->tracing;
    current->use_tracing = tracing;
    std::uintptr_t flags = HoldsBreakpoint;
    if (!answer) {
        PyErr_WriteUnraisable(FrameEval.Resolve);
    } else {
        const long value = PyLong_AsLong(answer);
        Py_DECREF(answer);
        if (value == -1 && PyErr_Occurred()) {
            PyErr_WriteUnraisable(FrameEval.Resolve);
        } else {
            flags = static_cast<std::uintptr_t>(value) & (HoldsBreakpoint | Internal);
            // Breakpoints that changed meanwhile (another thread stopped) leave it uncached.
            if (generation == FrameEval.Generation &&
                _PyCode_SetExtra(code, FrameEval.ExtraIndex,
                                 reinterpret_cast<void*>((generation << FlagBits) | flags)) < 0)
                PyErr_Clear();
        }
    }
    PyErr_Restore(type, value, traceback);
    return flags;
}

// Whether aFrame, about to run or resuming after a call, needs the thread's trace events: its
// code holds a breakpoint line, a step may stop in it, or the debugger gave it a line tracer
// (a frame that was on the stack at a stop, below a frame that needs the events: every frame
// hands its tracing on to its caller when it ends).
bool WantsTrace(PyThreadState* aThread, TInterpreterFrame* aFrame)
{
    const std::uintptr_t flags = CodeFlags(aThread, aFrame->Code);
    if (flags & Internal)
        return false;
    if (aFrame->FrameObject &&
        (!FrameTraceLayoutKnown ||
         reinterpret_cast<TFrameObject*>(aFrame->FrameObject)->Trace != nullptr))
        return true;
    if (aThread == FrameEval.StepThread) {
        if (FrameEval.StepMode == smEverywhere)
            return true;
        if (FrameEval.StepMode == smFrames && aFrame->FrameObject) {
            auto* frame = reinterpret_cast<PyObject*>(aFrame->FrameObject);
            if (frame == FrameEval.StepFrames[0] || frame == FrameEval.StepFrames[1])
                return true;
        }
    }
    return (flags & HoldsBreakpoint) != 0;
}

uint8_t TracingFor(PyThreadState* aThread, bool aWanted)
{
    return aWanted || aThread->c_profilefunc ? 255 : 0;
}

// Runs every frame of the process. A thread without a trace function, or inside one, runs its
// frames as the interpreter would. Otherwise a frame runs with tracing on only when it can stop.
// An untraced frame called from an untraced one needs nothing more: the interpreter hands the
// callee's tracing back to the caller, and a callee that was turned on meanwhile (a stop and a
// step below it) passes that on. Any other frame gives its caller, when it ends, what the
// caller itself wants now.
PyObject* EvalFrame(PyThreadState* aThread, struct _PyInterpreterFrame* aFrame, int aThrow)
{
    if (!aThread->c_tracefunc || aThread->tracing)
        return _PyEval_EvalFrameDefault(aThread, aFrame, aThrow);
    const bool wanted = WantsTrace(aThread, reinterpret_cast<TInterpreterFrame*>(aFrame));
    if (!wanted && aThread->cframe->use_tracing == 0)
        return _PyEval_EvalFrameDefault(aThread, aFrame, aThrow);
    aThread->cframe->use_tracing = TracingFor(aThread, wanted);
    PyObject* result = _PyEval_EvalFrameDefault(aThread, aFrame, aThrow);
    // A trace function removed meanwhile leaves the interpreter's own choice in place.
    _PyCFrame* caller = aThread->cframe;
    if (!aThread->c_tracefunc || !caller->current_frame)
        return result;
    // The answer for the caller must not lose the callee's result or exception.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    caller->use_tracing = TracingFor(
        aThread, WantsTrace(aThread, reinterpret_cast<TInterpreterFrame*>(caller->current_frame)));
    PyErr_Restore(type, value, traceback);
    return result;
}

bool FrameEvalUsable()
{
    // The module runs only in the series it was compiled for; this guards a copy loaded by
    // another patch level of it.
    return (Py_Version >> 16) == (PY_VERSION_HEX >> 16);
}

// Reads the slot of a fresh code object through the layout and through the interpreter's
// functions: the layout is used only when both agree.
bool CheckCodeExtraLayout()
{
    PyCodeObject* probe = PyCode_NewEmpty("<dravo>", "probe", 1);
    if (!probe)
        return false;
    void* const marker = &CodeExtraLayoutKnown;
    bool agree = false;
    if (_PyCode_SetExtra(reinterpret_cast<PyObject*>(probe), FrameEval.ExtraIndex, marker) == 0) {
        const auto* extra = static_cast<const TCodeExtra*>(probe->co_extra);
        agree = extra && FrameEval.ExtraIndex < extra->Size &&
                extra->Slots[FrameEval.ExtraIndex] == marker;
    }
    PyErr_Clear();
    Py_DECREF(probe);
    CodeExtraLayoutKnown = agree;
    return true;
}

// Sets the trace function of the calling Python frame and reads it back through the layout:
// the layout is used only when the two agree; otherwise every frame that has an object counts
// as one with a tracer.
bool CheckFrameTraceLayout()
{
    PyFrameObject* frame = PyEval_GetFrame();
    if (!frame) {
        FrameTraceLayoutKnown = false;
        return true;
    }
    auto* object = reinterpret_cast<PyObject*>(frame);
    PyObject* saved = PyObject_GetAttrString(object, "f_trace");
    if (!saved)
        return false;
    bool agree = false;
    if (PyObject_SetAttrString(object, "f_trace", Py_Ellipsis) == 0)
        agree = reinterpret_cast<TFrameObject*>(frame)->Trace == Py_Ellipsis;
    const int restored = PyObject_SetAttrString(object, "f_trace", saved);
    Py_DECREF(saved);
    if (restored < 0)
        return false;
    FrameTraceLayoutKnown = agree;
    return true;
}

// frame_start(resolve): runs the process's frames through EvalFrame from now on.
PyObject* FrameStart(PyObject* /*aModule*/, PyObject* aResolve)
{
    if (!PyCallable_Check(aResolve)) {
        PyErr_SetString(PyExc_TypeError, "frame_start() takes a callable");
        return nullptr;
    }
    if (FrameEval.ExtraIndex < 0) {
        FrameEval.ExtraIndex = _PyEval_RequestCodeExtraIndex(nullptr);
        if (FrameEval.ExtraIndex < 0) {
            PyErr_SetString(PyExc_RuntimeError, "no room for the debugger in code objects");
            return nullptr;
        }
    }
    if (!CheckCodeExtraLayout() || !CheckFrameTraceLayout())
        return nullptr;
    Py_INCREF(aResolve);
    Py_XSETREF(FrameEval.Resolve, aResolve);
    ++FrameEval.Generation;
    _PyInterpreterState_SetEvalFrameFunc(PyThreadState_Get()->interp, EvalFrame);
    FrameEval.Installed = true;
    Py_RETURN_NONE;
}

// frame_stop(): the interpreter evaluates frames itself again.
PyObject* FrameStop(PyObject* /*aModule*/, PyObject* /*aUnused*/)
{
    if (FrameEval.Installed)
        _PyInterpreterState_SetEvalFrameFunc(PyThreadState_Get()->interp, _PyEval_EvalFrameDefault);
    FrameEval.Installed = false;
    Py_RETURN_NONE;
}

// frame_invalidate(): breakpoints changed; every code object is looked at again.
PyObject* FrameInvalidate(PyObject* /*aModule*/, PyObject* /*aUnused*/)
{
    ++FrameEval.Generation;
    Py_RETURN_NONE;
}

// frame_step(mode, stop_frame, return_frame): the step the calling thread has pending: 0 none,
// 1 stops at any line of this thread, 2 stops only in the two frames given (either may be
// None) or where a breakpoint is.
PyObject* FrameStep(PyObject* /*aModule*/, PyObject* const* aArgs, Py_ssize_t aCount)
{
    if (aCount != 3 || !PyLong_Check(aArgs[0])) {
        PyErr_SetString(PyExc_TypeError, "frame_step() takes a mode and two frames");
        return nullptr;
    }
    const long mode = PyLong_AsLong(aArgs[0]);
    if (mode < smNone || mode > smFrames) {
        PyErr_SetString(PyExc_ValueError, "frame_step(): unknown mode");
        return nullptr;
    }
    FrameEval.StepMode = static_cast<TStepMode>(mode);
    FrameEval.StepThread = mode == smNone ? nullptr : PyThreadState_Get();
    for (int i = 0; i < 2; ++i) {
        PyObject* frame = mode == smFrames && aArgs[1 + i] != Py_None ? aArgs[1 + i] : nullptr;
        // Compared by identity only; the debugger holds them while the step is pending.
        FrameEval.StepFrames[i] = frame;
    }
    Py_RETURN_NONE;
}

// frame_active(): whether frames run through the debugger now.
PyObject* FrameActive(PyObject* /*aModule*/, PyObject* /*aUnused*/)
{
    return PyBool_FromLong(FrameEval.Installed);
}

#endif

// frame_eval(): whether this build can run the frame-evaluation path in this interpreter.
PyObject* FrameEvalAvailable(PyObject* /*aModule*/, PyObject* /*aUnused*/)
{
#if DRAVO_FRAME_EVAL
    if (FrameEvalUsable())
        Py_RETURN_TRUE;
#endif
    Py_RETURN_FALSE;
}

PyMethodDef Methods[] = {
    {"install", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Install)), METH_FASTCALL,
     "install(by_code, resolve, lines_on, frame): hook the calling thread's calls"},
    {"uninstall", Uninstall, METH_NOARGS, "uninstall(): unhook the calling thread"},
    {"frame_eval", FrameEvalAvailable, METH_NOARGS,
     "frame_eval(): whether the frame-evaluation path can run here"},
#if DRAVO_FRAME_EVAL
    {"frame_start", FrameStart, METH_O,
     "frame_start(resolve): evaluate frames through the debugger"},
    {"frame_stop", FrameStop, METH_NOARGS, "frame_stop(): evaluate frames as the interpreter does"},
    {"frame_invalidate", FrameInvalidate, METH_NOARGS, "frame_invalidate(): breakpoints changed"},
    {"frame_step", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(FrameStep)),
     METH_FASTCALL, "frame_step(mode, stop_frame, return_frame): the pending step"},
    {"frame_active", FrameActive, METH_NOARGS,
     "frame_active(): whether frames run through the debugger now"},
#endif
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
