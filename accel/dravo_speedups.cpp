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
#include <cstring>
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
// series); the code and the frame object are read, and with function entries (below, checked
// against the frame objects when the path starts) the link to the caller, the position and
// whether the frame is the first of its run of the evaluation loop.
struct TInterpreterFrame
{
    PyObject* Func;
    PyObject* Globals;
    PyObject* Builtins;
    PyObject* Locals;
    PyCodeObject* Code;
    PyFrameObject* FrameObject;
    TInterpreterFrame* Previous;
    _Py_CODEUNIT* PrevInstr;
    int StackTop;
    bool IsEntry;
    char Owner;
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
// Code that makes functions or classes whose code holds a breakpoint line (or makes such code).
constexpr std::uintptr_t Encloses = 4;
// Code of interest that function entries cannot catch (a generator, say): frames stay evaluated.
constexpr std::uintptr_t NeedsFrames = 8;
constexpr std::uintptr_t AllFlags = HoldsBreakpoint | Internal | Encloses | NeedsFrames;
constexpr int FlagBits = 4;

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
    // Whether the path runs (frame_start), and whether frames go through EvalFrame right now.
    bool Installed = false;
    bool Evaluating = false;
    PyThreadState* StepThread = nullptr;
    TStepMode StepMode = smNone;
    // With smFrames: the frames where the step can stop (bdb's stop and return frames); the
    // references are held by the debugger itself while the step is pending.
    PyObject* StepFrames[2] = {nullptr, nullptr};

    // Function entries: while no frame needs it, frames are not evaluated here at all, so that
    // the interpreter keeps inlining Python calls. Code of interest is then entered only through
    // function objects given an entry of their own (which evaluates frames again for the call),
    // through exec (an audit hook), or from a frame that encloses it, which is evaluated here
    // for as long as it can still make such code.
    bool Functions = false;
    // sweep(): gives the entry to every function of interest; False when some code of interest
    // cannot be caught that way. reach(code): one byte per code unit, 1 where execution can
    // still get to the making of code of interest.
    PyObject* Sweep = nullptr;
    PyObject* Reach = nullptr;
    // code -> reach(code) for the current generation.
    PyObject* ReachByCode = nullptr;
    // Frames of interest evaluated with tracing on that have not ended yet.
    long TracedLive = 0;
    // Functions may have been made, or breakpoints changed, since the last sweep.
    bool SweepNeeded = true;
    // Frames stay evaluated until breakpoints change.
    bool Blocked = false;
    // Sweeps in this generation; past a bound frames stay evaluated, so that code that keeps
    // making functions of interest does not walk the heap again and again.
    int Sweeps = 0;
};

TFrameEval FrameEval;
constexpr int MaxSweeps = 16;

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
        return cached & AllFlags;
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
            flags = static_cast<std::uintptr_t>(value) & AllFlags;
            // Breakpoints that changed meanwhile (another thread stopped) leave it uncached.
            if (generation == FrameEval.Generation &&
                _PyCode_SetExtra(code, FrameEval.ExtraIndex,
                                 reinterpret_cast<void*>((generation << FlagBits) | flags)) < 0)
                PyErr_Clear();
        }
    }
    PyErr_Restore(type, value, traceback);
    if (flags & NeedsFrames)
        FrameEval.Blocked = true;
    return flags;
}

// Whether aFrame, about to run or resuming after a call, needs the thread's trace events: its
// code holds a breakpoint line, a step may stop in it, or the debugger gave it a line tracer
// (a frame that was on the stack at a stop, below a frame that needs the events: every frame
// hands its tracing on to its caller when it ends).
bool WantsTrace(PyThreadState* aThread, TInterpreterFrame* aFrame, std::uintptr_t aFlags)
{
    const std::uintptr_t flags = aFlags;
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

bool WantsTrace(PyThreadState* aThread, TInterpreterFrame* aFrame)
{
    return WantsTrace(aThread, aFrame, CodeFlags(aThread, aFrame->Code));
}

uint8_t TracingFor(PyThreadState* aThread, bool aWanted)
{
    return aWanted || aThread->c_profilefunc ? 255 : 0;
}

// Whether a frame of one run of the evaluation loop needs the thread's trace events; with
// function entries a run can hold several frames (inlined calls), which share its tracing.
bool RunWantsTrace(PyThreadState* aThread, _PyCFrame* aRun)
{
    auto* frame = reinterpret_cast<TInterpreterFrame*>(aRun->current_frame);
    if (!FrameEval.Functions)
        return WantsTrace(aThread, frame);
    for (; frame; frame = frame->Previous) {
        if (WantsTrace(aThread, frame))
            return true;
        if (frame->IsEntry)
            break;
    }
    return false;
}

PyObject* EvalFrame(PyThreadState* aThread, struct _PyInterpreterFrame* aFrame, int aThrow);

void EvaluateFrames(PyInterpreterState* aInterpreter)
{
    if (!FrameEval.Evaluating) {
        _PyInterpreterState_SetEvalFrameFunc(aInterpreter, EvalFrame);
        FrameEval.Evaluating = true;
    }
}

// Whether aFrame, of code that encloses code of interest, can still get to the making of it.
bool CanStillMake(PyThreadState* aThread, TInterpreterFrame* aFrame)
{
    auto* code = reinterpret_cast<PyObject*>(aFrame->Code);
    // Keyed by the code's address (hashing a code object hashes all its constants); the entry
    // holds the code, so the address stays its own.
    PyObject* key = PyLong_FromVoidPtr(code);
    if (!key) {
        PyErr_Clear();
        return true;
    }
    PyObject* entry = PyDict_GetItemWithError(FrameEval.ReachByCode, key);
    PyObject* reach = entry ? PyTuple_GET_ITEM(entry, 1) : nullptr;
    if (!entry) {
        if (PyErr_Occurred()) {
            PyErr_Clear();
            Py_DECREF(key);
            return true;
        }
        _PyCFrame* current = aThread->cframe;
        const uint8_t tracing = current->use_tracing;
        current->use_tracing = 0;
        ++aThread->tracing;
        reach = PyObject_CallOneArg(FrameEval.Reach, code);
        --aThread->tracing;
        current->use_tracing = tracing;
        entry = reach && PyBytes_Check(reach) ? PyTuple_Pack(2, code, reach) : nullptr;
        Py_XDECREF(reach);
        if (!entry || PyDict_SetItem(FrameEval.ReachByCode, key, entry) < 0) {
            if (PyErr_Occurred())
                PyErr_WriteUnraisable(FrameEval.Reach);
            Py_XDECREF(entry);
            Py_DECREF(key);
            return true;
        }
        // The dictionary keeps the entry alive.
        Py_DECREF(entry);
        reach = PyTuple_GET_ITEM(entry, 1);
    }
    Py_DECREF(key);
    const Py_ssize_t size = PyBytes_GET_SIZE(reach);
    Py_ssize_t unit = aFrame->PrevInstr - _PyCode_CODE(aFrame->Code);
    if (unit < 0)
        unit = 0;
    return unit >= size || PyBytes_AS_STRING(reach)[unit] != 0;
}

// With function entries: stops evaluating frames when nothing needs it, that is when no step is
// pending, no frame of interest runs traced, and no frame on any thread's stack can still make
// code of interest; functions made meanwhile get their entry first.
void MaybeStopEvaluating(PyThreadState* aThread)
{
    if (!FrameEval.Functions || !FrameEval.Evaluating || FrameEval.Blocked ||
        FrameEval.StepMode != smNone || FrameEval.TracedLive > 0)
        return;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    bool needed = false;
    for (PyThreadState* thread = PyInterpreterState_ThreadHead(aThread->interp); thread && !needed;
         thread = PyThreadState_Next(thread)) {
        if (!thread->cframe)
            continue;
        for (auto* frame = reinterpret_cast<TInterpreterFrame*>(thread->cframe->current_frame);
             frame; frame = frame->Previous) {
            const std::uintptr_t flags = CodeFlags(aThread, frame->Code);
            if (FrameEval.Blocked) {
                needed = true;
                break;
            }
            if ((flags & Encloses) && !(flags & Internal)) {
                // What it made so far needs its entries, and it may make more.
                FrameEval.SweepNeeded = true;
                if (CanStillMake(aThread, frame)) {
                    needed = true;
                    break;
                }
            }
        }
    }
    if (!needed && FrameEval.SweepNeeded) {
        if (++FrameEval.Sweeps > MaxSweeps) {
            FrameEval.Blocked = true;
            needed = true;
        } else {
            _PyCFrame* current = aThread->cframe;
            const uint8_t tracing = current->use_tracing;
            current->use_tracing = 0;
            ++aThread->tracing;
            PyObject* swept = PyObject_CallNoArgs(FrameEval.Sweep);
            --aThread->tracing;
            current->use_tracing = tracing;
            if (!swept)
                PyErr_WriteUnraisable(FrameEval.Sweep);
            if (!swept || swept != Py_True)
                FrameEval.Blocked = true;
            Py_XDECREF(swept);
            needed = FrameEval.Blocked;
            FrameEval.SweepNeeded = needed;
        }
    }
    if (!needed) {
        _PyInterpreterState_SetEvalFrameFunc(aThread->interp, _PyEval_EvalFrameDefault);
        FrameEval.Evaluating = false;
    }
    PyErr_Restore(type, value, traceback);
}

// Runs every frame of the process while frames are evaluated. A thread without a trace
// function, or inside one, runs its frames as the interpreter would. Otherwise a frame runs with
// tracing on only when it can stop. An untraced frame called from an untraced one needs nothing
// more: the interpreter hands the callee's tracing back to the caller, and a callee that was
// turned on meanwhile (a stop and a step below it) passes that on. Any other frame gives its
// caller, when it ends, what the caller itself wants now.
PyObject* EvalFrame(PyThreadState* aThread, struct _PyInterpreterFrame* aFrame, int aThrow)
{
    if (!aThread->c_tracefunc || aThread->tracing)
        return _PyEval_EvalFrameDefault(aThread, aFrame, aThrow);
    auto* frame = reinterpret_cast<TInterpreterFrame*>(aFrame);
    const std::uintptr_t flags = CodeFlags(aThread, frame->Code);
    const bool wanted = WantsTrace(aThread, frame, flags);
    if (FrameEval.Functions && !(flags & Internal)) {
        if (flags & Encloses)
            FrameEval.SweepNeeded = true;
        else if (!wanted)
            MaybeStopEvaluating(aThread);
    }
    if (!wanted && aThread->cframe->use_tracing == 0)
        return _PyEval_EvalFrameDefault(aThread, aFrame, aThrow);
    aThread->cframe->use_tracing = TracingFor(aThread, wanted);
    if (wanted)
        ++FrameEval.TracedLive;
    PyObject* result = _PyEval_EvalFrameDefault(aThread, aFrame, aThrow);
    if (wanted)
        --FrameEval.TracedLive;
    // A trace function removed meanwhile leaves the interpreter's own choice in place.
    _PyCFrame* caller = aThread->cframe;
    if (!aThread->c_tracefunc || !caller->current_frame)
        return result;
    // The answer for the caller must not lose the callee's result or exception.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    caller->use_tracing = TracingFor(aThread, RunWantsTrace(aThread, caller));
    PyErr_Restore(type, value, traceback);
    if (FrameEval.Functions)
        MaybeStopEvaluating(aThread);
    return result;
}

// The entry of a function of interest: frames are evaluated for the call.
PyObject* FunctionEntry(PyObject* aFunction, PyObject* const* aArgs, size_t aCount,
                        PyObject* aNames)
{
    if (FrameEval.Installed)
        EvaluateFrames(PyThreadState_Get()->interp);
    return _PyFunction_Vectorcall(aFunction, aArgs, aCount, aNames);
}

// Module and exec code of interest starts with frames evaluated.
int AuditHook(const char* aEvent, PyObject* aArgs, void* /*aData*/)
{
    if (!FrameEval.Functions || FrameEval.Evaluating || aEvent[0] != 'e' ||
        std::strcmp(aEvent, "exec") != 0 || !PyTuple_Check(aArgs) || PyTuple_GET_SIZE(aArgs) < 1)
        return 0;
    PyObject* code = PyTuple_GET_ITEM(aArgs, 0);
    PyThreadState* thread = PyThreadState_Get();
    if (!PyCode_Check(code) || !thread->c_tracefunc || thread->tracing)
        return 0;
    const std::uintptr_t flags = CodeFlags(thread, reinterpret_cast<PyCodeObject*>(code));
    if ((flags & (HoldsBreakpoint | Encloses)) && !(flags & Internal))
        EvaluateFrames(thread->interp);
    return 0;
}
bool AuditHookAdded = false;

// Functions of interest get this type, a copy of the function type that the interpreter does
// not take for a plain function: no call site inlines them, so every call reaches their entry.
PyTypeObject EntryFunctionType{};
bool EntryTypeReady = false;

// Pickled by name, as plain functions are.
PyObject* EntryFunctionReduce(PyObject* aSelf, PyObject* /*aUnused*/)
{
    return PyObject_GetAttrString(aSelf, "__qualname__");
}

PyMethodDef EntryFunctionMethods[] = {
    {"__reduce__", EntryFunctionReduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

bool MakeEntryType()
{
    if (EntryTypeReady)
        return true;
    PyTypeObject& type = EntryFunctionType;
    const PyTypeObject& base = PyFunction_Type;
    // A static type lives as long as the process: one reference that is never given back.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    Py_SET_TYPE(reinterpret_cast<PyObject*>(&type), &PyType_Type);
    type.tp_name = "function";
    type.tp_basicsize = base.tp_basicsize;
    type.tp_itemsize = base.tp_itemsize;
    type.tp_dealloc = base.tp_dealloc;
    type.tp_vectorcall_offset = base.tp_vectorcall_offset;
    type.tp_repr = base.tp_repr;
    type.tp_call = base.tp_call;
    type.tp_getattro = base.tp_getattro;
    type.tp_setattro = base.tp_setattro;
    type.tp_flags = base.tp_flags & ~(Py_TPFLAGS_READY | Py_TPFLAGS_READYING |
                                      Py_TPFLAGS_VALID_VERSION_TAG | Py_TPFLAGS_BASETYPE);
    type.tp_doc = base.tp_doc;
    type.tp_traverse = base.tp_traverse;
    type.tp_clear = base.tp_clear;
    type.tp_weaklistoffset = base.tp_weaklistoffset;
    type.tp_methods = EntryFunctionMethods;
    type.tp_base = &PyFunction_Type;
    type.tp_descr_get = base.tp_descr_get;
    type.tp_dictoffset = base.tp_dictoffset;
    type.tp_free = base.tp_free;
    if (PyType_Ready(&type) < 0)
        return false;
    EntryTypeReady = true;
    return true;
}

// Checks the interpreter frame's links against the frame objects of the calling frame and its
// caller: function entries read them.
bool FrameLinksKnown()
{
    PyFrameObject* frame = PyEval_GetFrame();
    if (!frame || !FrameTraceLayoutKnown)
        return false;
    auto* inner = static_cast<TInterpreterFrame*>(reinterpret_cast<TFrameObject*>(frame)->Frame);
    PyCodeObject* code = PyFrame_GetCode(frame);
    bool known = inner && inner->Code == code && inner->PrevInstr >= _PyCode_CODE(code) &&
                 inner->PrevInstr < _PyCode_CODE(code) + Py_SIZE(code);
    Py_DECREF(code);
    PyFrameObject* back = PyFrame_GetBack(frame);
    if (known && back) {
        known = inner->Previous ==
                static_cast<TInterpreterFrame*>(reinterpret_cast<TFrameObject*>(back)->Frame);
    }
    Py_XDECREF(back);
    return known;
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
    FrameEval.Installed = true;
    EvaluateFrames(PyThreadState_Get()->interp);
    Py_RETURN_NONE;
}

// Forgets what was worked out for the breakpoints of an earlier generation.
int ResetGeneration()
{
    FrameEval.Blocked = false;
    FrameEval.SweepNeeded = true;
    FrameEval.Sweeps = 0;
    if (FrameEval.ReachByCode)
        PyDict_Clear(FrameEval.ReachByCode);
    return 0;
}

// frame_stop(): the interpreter evaluates frames itself again.
PyObject* FrameStop(PyObject* /*aModule*/, PyObject* /*aUnused*/)
{
    if (FrameEval.Evaluating)
        _PyInterpreterState_SetEvalFrameFunc(PyThreadState_Get()->interp, _PyEval_EvalFrameDefault);
    FrameEval.Installed = false;
    FrameEval.Evaluating = false;
    FrameEval.Functions = false;
    ResetGeneration();
    Py_RETURN_NONE;
}

// frame_invalidate(): breakpoints changed; every code object is looked at again, and frames are
// evaluated until the functions of interest are known again.
PyObject* FrameInvalidate(PyObject* /*aModule*/, PyObject* /*aUnused*/)
{
    ++FrameEval.Generation;
    ResetGeneration();
    if (FrameEval.Installed)
        EvaluateFrames(PyThreadState_Get()->interp);
    Py_RETURN_NONE;
}

// frame_enter(): frames are evaluated from now on, until nothing needs it (a thread that starts
// tracing asks for it, so that its first frames of interest are seen).
PyObject* FrameEnter(PyObject* /*aModule*/, PyObject* /*aUnused*/)
{
    if (FrameEval.Installed)
        EvaluateFrames(PyThreadState_Get()->interp);
    Py_RETURN_NONE;
}

// functions_start(sweep, reach): with the frame path running, stop evaluating frames whenever
// nothing needs it (see TFrameEval). Answers whether this interpreter allows it.
PyObject* FunctionsStart(PyObject* /*aModule*/, PyObject* const* aArgs, Py_ssize_t aCount)
{
    if (aCount != 2 || !PyCallable_Check(aArgs[0]) || !PyCallable_Check(aArgs[1])) {
        PyErr_SetString(PyExc_TypeError, "functions_start() takes two callables");
        return nullptr;
    }
    if (!FrameEval.Installed || !CodeExtraLayoutKnown || !FrameLinksKnown())
        Py_RETURN_FALSE;
    if (!MakeEntryType())
        return nullptr;
    if (!FrameEval.ReachByCode && !(FrameEval.ReachByCode = PyDict_New()))
        return nullptr;
    if (!AuditHookAdded) {
        if (PySys_AddAuditHook(AuditHook, nullptr) < 0)
            return nullptr;
        AuditHookAdded = true;
    }
    Py_INCREF(aArgs[0]);
    Py_XSETREF(FrameEval.Sweep, aArgs[0]);
    Py_INCREF(aArgs[1]);
    Py_XSETREF(FrameEval.Reach, aArgs[1]);
    ResetGeneration();
    FrameEval.Functions = true;
    Py_RETURN_TRUE;
}

// functions_active(): whether frames are evaluated only while needed.
PyObject* FunctionsActive(PyObject* /*aModule*/, PyObject* /*aUnused*/)
{
    return PyBool_FromLong(FrameEval.Installed && FrameEval.Functions);
}

// frames_evaluated(): whether frames go through the debugger at this moment.
PyObject* FramesEvaluated(PyObject* /*aModule*/, PyObject* /*aUnused*/)
{
    return PyBool_FromLong(FrameEval.Evaluating);
}

// function_entry(function): every call of a plain function goes through its own entry from now
// on; answers whether it did.
PyObject* FunctionEntryOn(PyObject* /*aModule*/, PyObject* aFunction)
{
    if (!EntryTypeReady || !Py_IS_TYPE(aFunction, &PyFunction_Type))
        Py_RETURN_FALSE;
    auto* function = reinterpret_cast<PyFunctionObject*>(aFunction);
    Py_SET_TYPE(aFunction, &EntryFunctionType);
    function->vectorcall = FunctionEntry;
    // Call sites specialised for it see another version and fall back to a plain call.
    function->func_version = 0;
    Py_RETURN_TRUE;
}

// function_plain(function): takes the entry away again.
PyObject* FunctionEntryOff(PyObject* /*aModule*/, PyObject* aFunction)
{
    if (!EntryTypeReady || !Py_IS_TYPE(aFunction, &EntryFunctionType))
        Py_RETURN_FALSE;
    auto* function = reinterpret_cast<PyFunctionObject*>(aFunction);
    Py_SET_TYPE(aFunction, &PyFunction_Type);
    function->vectorcall = _PyFunction_Vectorcall;
    function->func_version = 0;
    Py_RETURN_TRUE;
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
    if (mode != smNone && FrameEval.Installed)
        EvaluateFrames(PyThreadState_Get()->interp);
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
    {"frame_enter", FrameEnter, METH_NOARGS, "frame_enter(): evaluate frames until not needed"},
    {"functions_start", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(FunctionsStart)),
     METH_FASTCALL, "functions_start(sweep, reach): evaluate frames only while needed"},
    {"functions_active", FunctionsActive, METH_NOARGS,
     "functions_active(): whether frames are evaluated only while needed"},
    {"frames_evaluated", FramesEvaluated, METH_NOARGS,
     "frames_evaluated(): whether frames go through the debugger at this moment"},
    {"function_entry", FunctionEntryOn, METH_O,
     "function_entry(function): calls of function go through its own entry"},
    {"function_plain", FunctionEntryOff, METH_O, "function_plain(function): takes the entry away"},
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
