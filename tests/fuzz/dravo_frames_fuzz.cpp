// Any bytes as the debugger's event stream: the frame reader splits them the same way however
// they arrive, never hands out more than it received, and stops for good at a bad length line;
// every frame it hands out goes through the event handler, which skips what it cannot use and
// never raises.
//
// The same bytes as the script's command stream (data/bin/dravo_impl.py, run in an embedded
// interpreter): its reader too splits them the same way however they arrive; the frames it hands
// out are the IDE reader's first ones (its length lines are stricter); and decoding a frame
// either gives a message or raises its FrameError, never anything else (a RecursionError of a
// deeply nested text included).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Utils/uPythonProcess.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

class TFuzzLink : public TDravoConnection
{
public:
    using TDravoConnection::HandleMessage;
};

struct TSplit
{
    QList<QByteArray> Frames;
    bool Failed = false;
};

TSplit Split(QByteArrayView aData, qsizetype aChunk)
{
    TDravoFrameReader reader;
    TSplit split;
    try {
        for (qsizetype i = 0; i < aData.size(); i += aChunk) {
            reader.Feed(aData.sliced(i, std::min(aChunk, aData.size() - i)));
            QByteArray frame;
            while (reader.Next(frame)) {
                if (frame.size() > TDravoFrameReader::MaxFrameBytes)
                    std::abort();
                split.Frames << frame;
            }
        }
    } catch (const EDravoFrameError&) {
        split.Failed = true;
        if (!reader.Failed())
            std::abort();
    }
    qsizetype total = 0;
    for (const QByteArray& frame : split.Frames)
        total += frame.size();
    if (total > aData.size())
        std::abort();
    return split;
}

// Runs the script's reader over a stream; answers its frames, or aborts on anything but a
// FrameError or the end of the stream.
const char* const ScriptHarness = R"(
import sys
sys.path.insert(0, DRAVO_DIR)
sys.dont_write_bytecode = True
import dravo_impl

class TFeed:
    def __init__(self, data, chunk):
        self.data, self.chunk, self.at = data, chunk, 0

    def recv_into(self, view):
        size = min(len(view), self.chunk, len(self.data) - self.at)
        view[:size] = self.data[self.at:self.at + size]
        self.at += size
        return size

def split(data, chunk):
    channel = dravo_impl.TChannel(TFeed(data, chunk))
    frames = []
    while True:
        try:
            frames.append(bytes(channel.receive_bytes()))
        except dravo_impl.FrameError:
            return frames, True
        except dravo_impl.LinkClosed:
            return frames, False

def check(data, chunk):
    whole = split(data, max(len(data), 1))
    if split(data, chunk) != whole:
        raise AssertionError("the script's reader splits differently by chunk")
    for frame in whole[0]:
        try:
            dravo_impl.decode_message(frame)
        except dravo_impl.FrameError:
            pass
    return whole[0]
)";

// The interpreter keeps its small objects in arenas of its own, which LeakSanitizer does not read,
// so the larger blocks they point to look lost: what the interpreter allocates is not checked.
struct TInterpreterAllocations
{
#if defined(__SANITIZE_ADDRESS__)
    TInterpreterAllocations()
    {
        __lsan_disable();
    }
    ~TInterpreterAllocations()
    {
        __lsan_enable();
    }
#endif
};

PyObject* ScriptCheck()
{
    static PyObject* check = [] {
        [[maybe_unused]] TInterpreterAllocations unchecked;
        Py_InitializeEx(0);
        PyObject* globals = PyDict_New();
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
        PyObject* dir = PyUnicode_FromString(VELMOR_DRAVO_DIR);
        PyDict_SetItemString(globals, "DRAVO_DIR", dir);
        Py_DECREF(dir);
        PyObject* done = PyRun_String(ScriptHarness, Py_file_input, globals, globals);
        if (!done) {
            PyErr_Print();
            std::abort();
        }
        Py_DECREF(done);
        return PyDict_GetItemString(globals, "check");
    }();
    return check;
}

// The frames the script's reader hands out for aStream fed in aChunk-byte pieces.
QList<QByteArray> ScriptFrames(QByteArrayView aStream, qsizetype aChunk)
{
    [[maybe_unused]] TInterpreterAllocations unchecked;
    PyObject* result = PyObject_CallFunction(ScriptCheck(), "y#n", aStream.data(),
                                             Py_ssize_t(aStream.size()), Py_ssize_t(aChunk));
    if (!result) {
        PyErr_Print();
        std::abort();
    }
    QList<QByteArray> frames;
    for (Py_ssize_t i = 0; i < PyList_Size(result); ++i) {
        PyObject* frame = PyList_GetItem(result, i);
        frames << QByteArray(PyBytes_AsString(frame), PyBytes_Size(frame));
    }
    Py_DECREF(result);
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView stream(reinterpret_cast<const char*>(data + 1),
                                static_cast<qsizetype>(size - 1));
    const qsizetype chunk = data[0] % 17 + 1;
    const TSplit whole = Split(stream, std::max<qsizetype>(stream.size(), 1));
    const TSplit pieces = Split(stream, chunk);
    if (whole.Frames != pieces.Frames || whole.Failed != pieces.Failed)
        std::abort();
    const QList<QByteArray> script = ScriptFrames(stream, chunk);
    if (script.size() > whole.Frames.size() || whole.Frames.mid(0, script.size()) != script)
        std::abort();

    static TFuzzLink* link = [] {
        auto* made = new TFuzzLink;
        made->OnBroken = [](TDravoConnection*, const TDravoBreak& aBreak) {
            for (const TDravoStackFrame& frame : aBreak.CallStack)
                if (frame.FileName.isNull() && frame.Name.isNull() && frame.LineNo != 0)
                    std::abort();
        };
        made->OnWatchValues = [](TDravoConnection*, const QStringList&) {};
        made->OnError = [](TDravoConnection*, const QString& aText) {
            if (aText.isEmpty())
                std::abort();
        };
        return made;
    }();
    for (const QByteArray& frame : whole.Frames) {
        try {
            link->HandleMessage(frame);
        } catch (...) {
            std::abort();
        }
    }
    return 0;
}
