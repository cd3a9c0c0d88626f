// Opens a 10 MB Python file and a 100 MB text file into the document editor and reports the
// time until the control is editable and the memory it takes, next to reading and decoding the
// same file with QStringDecoder. Goal: within 3x the decode time and 3x the file size.
#include "Editor/CoreEditorAdapter.h"
#include "Platform/SyntEdit/SyntPositions.h"
#include "Platform/SyntEdit/TextStorage.h"
#include "Platform/uCharsetDetector.h"
#include "ProcStatus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Adds whole classes until the size is reached, so the text can run over it by up to one class. A
// class takes about 230 bytes at these sizes, which the 256 spare bytes hold without a
// reallocation.
QByteArray PythonText(qint64 size)
{
    QByteArray text;
    text.reserve(size + 256);
    for (int i = 0; text.size() < size; ++i) {
        text += "class Item" + QByteArray::number(i) + "(Base):\n";
        text += "    \"\"\"A record with a caf\xC3\xA9 \xE2\x82\xAC price.\"\"\"\n\n";
        text += "    def compute(self, value, factor=2):\n";
        text += "        result = [x * factor for x in range(value) if x % 3 == 0]\n";
        text += "        return sum(result) + self.offset  # keep it small\n\n";
    }
    return text;
}

QByteArray PlainText(qint64 size)
{
    QByteArray text;
    text.reserve(size + 256);
    for (int i = 0; text.size() < size; ++i) {
        text +=
            "Line " + QByteArray::number(i) +
            ": the quick brown fox jumps over the lazy dog, na\xC3\xAFve r\xC3\xA9sum\xC3\xA9\n";
    }
    return text;
}

double Ms(QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// CPU time of this thread: the machine may be shared, and wall time then says little.
double CpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // 2 s and 500,000,000 ns give 2500 ms. One reading says little by itself; callers subtract
    // two.
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Expects an existing, non-empty file, as the memory ratio divides by its size. The control stays
// alive through the decoding and the separate steps because the save near the end takes its text.
void Measure(const char* label, const QString& file, qint64 size)
{
    std::printf("\n== %s (%.1f MB)\n", label, static_cast<double>(size) / (1024 * 1024));

    // The control: load, then show and let it lay out once.
    const long rssBefore = StatusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = CpuMs();
    auto* editor = new TCoreEditorControl;
    editor->Lines().LoadFromFile(file);
    const double loadMs = Ms(timer);
    editor->resize(800, 600);
    editor->show();
    // Runs the pending show and paint events, so the first layout falls within the editable time.
    QApplication::processEvents();
    const double editableMs = Ms(timer);
    const double editableCpu = CpuMs() - cpuStart;
    // Read before the byte arrays below exist, so the growth holds what the control and its load
    // left resident, not the benchmark's own copies.
    const long rssAfter = StatusKb("VmRSS:");
    const long growthKb = rssAfter - rssBefore;

    // Reading and decoding the same file.
    timer.restart();
    double decodeMs = 0;
    double decodeCpu = CpuMs();
    {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        QStringDecoder decoder(QStringConverter::Utf8);
        // The decoder returns a proxy that decodes only when converted, so naming QString here
        // makes the work happen inside the timed span.
        const QString text = decoder(bytes);
        decodeMs = Ms(timer);
        decodeCpu = CpuMs() - decodeCpu;
        // An unreadable file would give a tiny decode time and a meaningless ratio, so the run
        // stops.
        if (text.isEmpty())
            std::abort();
    }

    // Where the load's time goes.
    QFile f(file);
    // The steps are repeated outside the control, each with the timer restarted, so they need not
    // add up to the load time.
    f.open(QIODevice::ReadOnly);
    timer.restart();
    const QByteArray bytes = f.readAll();
    const double readMs = Ms(timer);
    timer.restart();
    TCharsetDetector detector;
    detector.csd_HandleData(bytes.constData(), bytes.size());
    detector.csd_DataEnd();
    const TCharsetInfo info = detector.csd_GetDetectedCharset();
    const double detectMs = Ms(timer);
    timer.restart();
    const bool valid = IsValidUtf8(bytes.constData(), bytes.size());
    const double validateMs = Ms(timer);
    timer.restart();
    const TTextFormat format = DetectTextFormat(bytes);
    const double formatMs = Ms(timer);
    timer.restart();
    QByteArray saved;
    editor->Lines().SaveToBytes(saved);
    const double saveMs = Ms(timer);
    // One altered line end or character between loading and saving prints NO.
    const bool same = saved == bytes;

    // Growth of 20,480 kB on a 10 MB file prints as 20.0 MB and 2.00x.
    std::printf("control: load %.0f ms, editable %.0f ms; RSS growth %.1f MB (%.2fx file)\n",
                loadMs, editableMs, growthKb / 1024.0,
                growthKb * 1024.0 / static_cast<double>(size));
    std::printf("read + QStringDecoder: %.0f ms -> control/decode %.2fx\n", decodeMs,
                editableMs / decodeMs);
    std::printf("CPU time: control %.0f ms, read + decode %.0f ms -> %.2fx\n", editableCpu,
                decodeCpu, editableCpu / decodeCpu);
    std::printf("load parts: read %.0f ms, detection %.0f ms (%s), UTF-8 check %.0f ms (%s), "
                "line ends %.0f ms (%d)\n",
                readMs, detectMs, info.Name.constData(), validateMs, valid ? "valid" : "invalid",
                formatMs, format);
    // VmHWM is the highest RSS of the process and does not fall when memory is freed, so the
    // second file's figure can still show the first one's peak.
    std::printf("encode for save: %.0f ms, unchanged: %s; peak RSS so far %.1f MB\n", saveMs,
                same ? "yes" : "NO", StatusKb("VmHWM:") / 1024.0);
    delete editor;
}

} // namespace

int main(int argc, char** argv)
{
    // The 0 keeps a platform the caller has already set. This must come before QApplication, which
    // picks its platform plugin when constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // One-time costs (fonts, gutter pictures) are not the file's.
    delete new TCoreEditorControl;
    const struct
    {
        const char* label;
        const char* name;
        qint64 size;
        QByteArray (*make)(qint64);
    } files[] = {{"Python file", "big.py", 10LL * 1024 * 1024, PythonText},
                 {"text file", "huge.txt", 100LL * 1024 * 1024, PlainText}};
    for (const auto& f : files) {
        const QString path = dir.filePath(f.name);
        {
            // The inner scope closes the file, so its buffered end is written out before Measure
            // opens it.
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            out.write(f.make(f.size));
        }
        // Asks the disk for the size, as the generators overshoot the one requested.
        Measure(f.label, path, QFileInfo(path).size());
        QFile::remove(path);
    }
    return 0;
}
