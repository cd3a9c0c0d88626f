#pragma once
// The whole IDE for a bench that types into real editors: the main window, its data modules and
// every service, shown on the offscreen platform with settings of its own, and the helpers such
// a bench times with.
#include "Editor/uCoreEditorDataModule.h"
#include "Services/uAppOptions.h"
#include "Services/uServiceManager.h"
#include "uMainDataModule.h"
#include "uMainForm.h"
#include "uStartup.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

// Main-thread CPU time: the machine may be shared, and wall time then says little.
inline double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The value below which the fraction p of the values lies (-1 for none).
inline double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// Runs the event loop until nothing is left to do now; with `settleMs`, also for that long, so
// that the timers the last action started (typing pauses, idle steps, background parses) fire.
inline void Drain(int settleMs = 0)
{
    QApplication::sendPostedEvents();
    QApplication::processEvents(QEventLoop::AllEvents);
    if (settleMs <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(settleMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// The offscreen platform and a private home folder: the bench never touches the user's own
// settings. Made before the QApplication, and kept until the end.
class TBenchHome
{
public:
    TBenchHome()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        qputenv("HOME", QFile::encodeName(fHome.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(fHome.path() + "/config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(fHome.path() + "/data"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(fHome.path() + "/cache"));
    }

private:
    QTemporaryDir fHome;
};

// The IDE as the program starts it, with its window shown at `aSize`; torn down in the order the
// program uses. Made after the QApplication.
class TBenchIDE
{
public:
    explicit TBenchIDE(QSize aSize)
    {
        RunUnitStartup();
        fMainForm = std::make_unique<TMainForm>();
        fMainDataModule = std::make_unique<TMainDataModule>();
        MainDataModule = fMainDataModule.get();
        fCoreEditorDataModule = std::make_unique<TCoreEditorDataModule>();
        CoreEditorDataModule = fCoreEditorDataModule.get();
        TServiceManager::InitializeServices();
        // The helper scripts (the error highlighter's among them) are built beside the program,
        // not beside the benches.
        AppPaths.ProgramFolder = QStringLiteral(VELMOR_BUILD_ROOT "/bin/");
        AppPaths.HelperFolder = AppPaths.ProgramFolder;
        AppOptions->LoadFromDisk();
        fMainForm->ApplicationLoaded();
        fMainForm->resize(aSize);
        fMainForm->show();
        TServiceManager::DoApplicationLoaded();
    }
    ~TBenchIDE() { ReleaseMainObjects(fMainForm, fMainDataModule, fCoreEditorDataModule); }
    TBenchIDE(const TBenchIDE&) = delete;
    TBenchIDE& operator=(const TBenchIDE&) = delete;

    TMainForm& MainForm() { return *fMainForm; }

private:
    std::unique_ptr<TMainForm> fMainForm;
    std::unique_ptr<TMainDataModule> fMainDataModule;
    std::unique_ptr<TCoreEditorDataModule> fCoreEditorDataModule;
};
