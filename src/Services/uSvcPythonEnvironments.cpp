/*
 * Keeps the list of Python interpreters the IDE can run, with one of them current, stores it as
 * JSON and fills it by searching the disk. fEnvironments owns the entries and fCurrentEnvironment
 * merely points at one. Settings are loaded first; ApplicationLoaded then runs the detection only
 * if the list is still empty. The detectors append to a collection and recognise known
 * interpreters by their command line or through AddUnique. A file that could not be read is
 * remembered in fUnreadable, which makes the next save move it aside before writing. An entry's
 * module search path is fetched on demand by running its interpreter.
 */
#include "Services/uSvcPythonEnvironments.h"

#include "Platform/AtomicFile.h"
#include "Platform/Exception.h"
#include "Platform/FileRead.h"
#include "Platform/uCommandLine.h"
#include "Platform/uJson.h"
#include "Platform/uJsonReader.h"
#include "Services/uAppOptions.h"
#include "Services/uProject.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"
#include "Utils/uCommonUIFunctions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

TPythonEnvironmentService* PythonEnvironmentService = nullptr;

namespace {

const QString CrLf = QStringLiteral("\r\n");
// Milliseconds for starting and running the interpreter together.
constexpr int SysPathTimeLimit = 10000;
// The largest search path listing that is read back, 16 MiB.
constexpr qint64 MaxSysPathFileSize = 16 * 1024 * 1024;

// The hourglass for as long as the main thread waits; restored on every way out.
class TWaitCursor
{
public:
    TWaitCursor() : fSet(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (fSet)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TWaitCursor()
    {
        if (fSet)
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time and so undo somebody else's override.
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    bool fSet;
};

// Lines split at CR LF, CR or LF; a line break at the end does not start another line.
QStringList SplitLines(const QString& text)
{
    // CR LF must be the first alternative. With "\r" first, "a\r\nb" would split into "a", an
    // empty line and "b".
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(lineBreak);
    // Just one empty piece is dropped: "a\r\nb\r\n" gives "a" and "b", while a real blank line at
    // the end, as in "a\n\n", is kept.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Ends every line with a break, the last one too, so that SplitLines gives back the same list: "a"
// and "b" become "a\r\nb\r\n". An empty list becomes an empty string and returns as an empty list.
QString JoinLines(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + CrLf;
    return text;
}

// "3.N" from an interpreter's file name, "3" when it names no minor version.
QString InterpreterVersion(const QString& fileName)
{
    // Anchored at the start only: "python3.11" and "python3.11-dbg" both give "3.11", while plain
    // "python3" falls back to "3".
    static const QRegularExpression versioned(QStringLiteral("^python(3\\.[0-9]+)"));
    const QRegularExpressionMatch match = versioned.match(fileName);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("3");
}

// pyenv's own folder: PYENV_ROOT, else ~/.pyenv.
QString PyenvRoot()
{
    const QString root = qEnvironmentVariable("PYENV_ROOT");
    return root.isEmpty() ? QDir::homePath() + QStringLiteral("/.pyenv") : root;
}

// The versions pyenv selects outside any project: PYENV_VERSION, else the global "version" file.
QStringList PyenvSelectedVersions(const QString& aRoot)
{
    // A non-empty variable hides the file. A file that cannot be opened gives an empty list, so no
    // version counts as selected.
    QString text = qEnvironmentVariable("PYENV_VERSION");
    if (text.isEmpty()) {
        QFile file(aRoot + QStringLiteral("/version"));
        if (file.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(file.read(4096));
    }
    // Both sources may name several versions, in order of preference: "3.11.2:3.10.4" and the same
    // two on separate lines give the same list.
    static const QRegularExpression separators(QStringLiteral("[\\s:]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

// The interpreter a pyenv shim named aName runs: the first selected version that has a program
// of that name; empty when none has (the shim would fail) or the system's is selected (found in
// its own folder). The shim itself is a shell script that costs a second at every start.
QString ResolvePyenvShim(const QString& aRoot, const QString& aName)
{
    for (const QString& version : PyenvSelectedVersions(aRoot)) {
        // A version is used as a folder name below. One with a slash or a leading dot, such as
        // "../x", could lead out of the versions folder and is passed over.
        if (version == QLatin1String("system") || version.contains(QLatin1Char('/')) ||
            version.startsWith(QLatin1Char('.')))
            continue;
        const QFileInfo program(aRoot + QStringLiteral("/versions/") + version +
                                QStringLiteral("/bin/") + aName);
        // The canonical path is what the scan of the version's own "bin" folder also arrives at,
        // so the same interpreter is not listed twice.
        if (program.isFile() && program.isExecutable())
            return program.canonicalFilePath();
    }
    return QString();
}

// Folders in which interpreters are looked for, in order.
QStringList InterpreterFolders()
{
    // PATH comes first because the order of the folders becomes the order of the detected entries,
    // and ApplicationLoaded makes the first entry current. The list may hold duplicates and
    // relative folders; DetectFromRegistry drops them.
    QStringList folders = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders << QStringLiteral("/usr/bin") << QStringLiteral("/usr/local/bin");
    const QDir versions(PyenvRoot() + QStringLiteral("/versions"));
    // Every installed pyenv version is searched, selected or not, in the order of their names.
    for (const QString& version : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        folders << versions.filePath(version) + QStringLiteral("/bin");
    return folders;
}

// The names in a folder that may be interpreters, sorted. Read with readdir: /usr/bin holds
// thousands of files, and a filtered QDir listing costs milliseconds at every first start.
QStringList InterpreterNamesIn(const QString& aFolder)
{
    // Accepts "python3" and "python3.11" but not companions such as "python3-config" or
    // "python3.11-config".
    static const QRegularExpression candidate(QStringLiteral("^python3(\\.[0-9]+)?$"));
    QStringList names;
    DIR* dir = opendir(QFile::encodeName(aFolder).constData());
    // A folder that is missing or may not be read simply has no names.
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        // A comparison of raw bytes, so that the many unrelated entries cost neither a string
        // conversion nor a pattern match.
        if (std::strncmp(entry->d_name, "python3", 7) != 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (candidate.match(name).hasMatch())
            names << name;
    }
    closedir(dir);
    // readdir promises no order; sorting makes each detection give the same sequence.
    names.sort();
    return names;
}

} // namespace

// ---- TPythonEnvironment ----------------------------------------------------------------------

TPythonEnvironment::TPythonEnvironment(TPythonEnvironmentCollection* aCollection)
    : fCollection(aCollection)
{}

TPythonEnvironment::~TPythonEnvironment() = default;

// Takes a plain number and turns everything but the two known debugger types into dtNone, so that
// no undefined value gets into the field.
void TPythonEnvironment::SetDebuggerTypeValue(int Value)
{
    DebuggerType = Value == dtPython25 || Value == dtPython26 ? TDebuggerType(Value) : dtNone;
}

// Empty when the environment has no debugger. The name is appended without a separator, so
// HelperFolder has to end with one.
QString TPythonEnvironment::DebuggerPath() const
{
    switch (DebuggerType) {
    case dtPython25:
        return AppPaths.HelperFolder + QStringLiteral("dravo25");
    case dtPython26:
        return AppPaths.HelperFolder + QStringLiteral("dravo26");
    default:
        return QString();
    }
}

void TPythonEnvironment::Assign(const TPythonEnvironment& Source)
{
    if (&Source == this)
        return;
    // fCollection is left out on purpose: a copy stays in the collection that created it. A new
    // field must be added here and, to survive a restart, in LoadFromDisk and SaveToDisk.
    fDisplayName = Source.fDisplayName;
    ExecutablePath = Source.ExecutablePath;
    PythonShell = Source.PythonShell;
    PythonShell2 = Source.PythonShell2;
    PythonShell3 = Source.PythonShell3;
    HelpPath = Source.HelpPath;
    fPaths = Source.fPaths;
    DebuggerType = Source.DebuggerType;
}

void TPythonEnvironment::Assign(QObject* Source)
{
    // A null source and an object of another class both end in RaiseAssignError, which must not
    // return, since the pointer is dereferenced afterwards.
    auto* environment = qobject_cast<TPythonEnvironment*>(Source);
    if (!environment)
        RaiseAssignError(Source ? Source->metaObject()->className() : nullptr,
                         "TPythonEnvironment");
    Assign(*environment);
}

// Fills fPaths by letting the interpreter run a helper script that writes its search path to a
// temporary file. The caller waits meanwhile. Each failure leaves fPaths empty, so the next call
// tries again.
void TPythonEnvironment::FetchSysPath()
{
    TWaitCursor wait;
    // Paths that are already there, whether fetched, loaded or copied, are kept; they must be
    // cleared to be fetched anew.
    if (!fPaths.isEmpty())
        return;
    // A folder of our own: a fixed name in the shared temporary folder could be planted or
    // clash with another instance.
    QTemporaryDir folder;
    if (!folder.isValid())
        return;
    const QString output = folder.filePath(QStringLiteral("syspath.txt"));
    // ExecutablePath is a command line with options, not a bare file name, so the whole line is
    // built first and then split. "/usr/bin/python3.11 -u" yields the program
    // "/usr/bin/python3.11" and the arguments "-u", the script and the output file. The two added
    // paths are quoted because they may contain spaces.
    QStringList arguments =
        SplitCommandLine(ExecutablePath + QLatin1Char(' ') +
                         QuoteArgument(AppPaths.HelperFolder + QStringLiteral("dumpsyspath.py")) +
                         QLatin1Char(' ') + QuoteArgument(output));
    // takeFirst below needs at least one element.
    if (arguments.isEmpty())
        return;
    const QString program = arguments.takeFirst();

    QProcess process;
    // Standard input at its end, so that an interpreter waiting for input cannot hold us.
    process.setStandardInputFile(QProcess::nullDevice());
    // The result comes back through the file, so whatever the interpreter prints is discarded.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Its own process group, so that a time-out ends whatever it started too.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    // One deadline covers both waits: if starting takes 2000 ms, 8000 ms remain for the run.
    const QDeadlineTimer deadline(SysPathTimeLimit);
    process.start(program, arguments);
    if (!process.waitForStarted(int(deadline.remainingTime())))
        return;
    // The lower bound of zero matters because QProcess takes a negative time as "wait without
    // limit".
    if (!process.waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 0)))) {
        ::kill(-pid_t(process.processId()), SIGKILL);
        process.kill();
        // Lets the killed process be collected before the QProcess object is destroyed.
        process.waitForFinished(1000);
        return;
    }
    try {
        const std::optional<QByteArray> data = ReadFileIfExists(output, MaxSysPathFileSize);
        QFile::remove(output);
        // The missing file is the sign that the script did not deliver; the exit code is not
        // consulted.
        if (!data)
            return;
        // A UTF-8 byte order mark is cut off, so that it cannot become part of the first path.
        QStringList paths =
            SplitLines(QString::fromUtf8(data->startsWith("\xEF\xBB\xBF") ? data->mid(3) : *data));
        // An empty entry names no folder.
        paths.removeAll(QString());
        fPaths = paths;
    } catch (const Exception& e) {
        // A listing that cannot be read is only logged; the environment stays usable without its
        // paths.
        WriteInternal(QStringLiteral("The module search path of %1 could not be read: %2")
                          .arg(fDisplayName, e.Message()));
    }
}

// ---- TPythonEnvironmentCollection ------------------------------------------------------------

TPythonEnvironmentCollection::TPythonEnvironmentCollection() = default;

TPythonEnvironmentCollection::~TPythonEnvironmentCollection() = default;

// The collection owns the new entry. The returned pointer stays valid while the list grows,
// because the vector holds pointers and not the objects, and ends with Delete or Clear.
TPythonEnvironment* TPythonEnvironmentCollection::Add()
{
    fItems.push_back(std::make_unique<TPythonEnvironment>(this));
    return fItems.back().get();
}

TPythonEnvironment* TPythonEnvironmentCollection::Items(int Index) const
{
    // Tested while still signed: converted to size_t, a negative index would become a huge one.
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return fItems[size_t(Index)].get();
}

void TPythonEnvironmentCollection::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    // Frees the entry and moves the later ones down, so indexes above this one are stale
    // afterwards.
    fItems.erase(fItems.begin() + Index);
}

void TPythonEnvironmentCollection::Clear()
{
    fItems.clear();
}

int TPythonEnvironmentCollection::FindByDisplayName(const QString& aName) const
{
    return CollectionIndexOfName(*this, aName);
}

void TPythonEnvironmentCollection::Extend(const TPythonEnvironmentCollection& anotherCollection)
{
    // Counted first: extending a collection with itself doubles it once.
    const int count = anotherCollection.Count();
    // Each copy is a new object with its own fields. Growing the list during a self-extension does
    // not move the entries being read, since they live on the heap.
    for (int i = 0; i < count; ++i)
        Add()->Assign(*anotherCollection.Items(i));
}

void TPythonEnvironmentCollection::Assign(const TPythonEnvironmentCollection& Source)
{
    // Without this test, assigning a collection to itself would clear it before the copying
    // starts.
    if (&Source == this)
        return;
    Clear();
    Extend(Source);
}

TPythonEnvironment*
TPythonEnvironmentCollection::Select(const TSelectPredicate<TPythonEnvironment>& Selector) const
{
    return CollectionSelect(*this, Selector);
}

void TPythonEnvironmentCollection::Each(const TEachPredicate<TPythonEnvironment>& Callback) const
{
    CollectionEach(*this, Callback);
}

void TPythonEnvironmentCollection::ToComboBox(QComboBox* aComboBox) const
{
    CollectionToComboBox(*this, aComboBox);
}

void TPythonEnvironmentCollection::ToListBox(QListWidget* aListBox) const
{
    CollectionToListBox(*this, aListBox);
}

// ---- TPythonEnvironmentService ---------------------------------------------------------------

TPythonEnvironmentService::TPythonEnvironmentService()
    : TCustomIDEService(QStringLiteral("TPythonEnvironmentService")),
      fEnvironments(std::make_unique<TPythonEnvironmentCollection>())
{}

TPythonEnvironmentService::~TPythonEnvironmentService() = default;

TPythonEnvironment* TPythonEnvironmentService::Add()
{
    return fEnvironments->Add();
}

void TPythonEnvironmentService::Delete(int aIndex)
{
    fEnvironments->Delete(aIndex);
}

// Passing null clears the current environment without telling the observers. The environment is
// not owned here; it is saved by its display name and looked up again by that name in
// fEnvironments.
void TPythonEnvironmentService::SetCurrentEnvironment(TPythonEnvironment* Value)
{
    if (!Value) {
        fCurrentEnvironment = nullptr;
        return;
    }
    // Choosing the current environment again is no change and raises no notification.
    if (Value == fCurrentEnvironment)
        return;
    fCurrentEnvironment = Value;
    // The new value is stored in any case. While the options dialog is open or the options are
    // loading, it is not announced from here.
    if (!State.testFlag(pmsInOptionDialog) && !(AppOptions && AppOptions->IsInLoadingState()))
        NotifyObservers();
}

// ---- Observers -------------------------------------------------------------------------------

int TPythonEnvironmentService::RegisterObserver(TEnvironmentEventObserverFunc aObserverFunc)
{
    // The returned token is the handle for removal, as function objects cannot be compared with
    // each other.
    return fObserverFuncs.Add(std::move(aObserverFunc));
}

void TPythonEnvironmentService::UnRegisterObserver(int aToken)
{
    fObserverFuncs.RemoveToken(aToken);
}

void TPythonEnvironmentService::RegisterObserver(IProfilesObserver* aObserver)
{
    // Registered twice, told twice.
    if (aObserver)
        fObservers.Append(aObserver);
}

void TPythonEnvironmentService::UnRegisterObserver(IProfilesObserver* aObserver)
{
    // Takes back one registration per call, so an observer registered twice has to be unregistered
    // twice.
    fObservers.RemoveFirst(aObserver);
}

void TPythonEnvironmentService::RegisterObserver(TCustom_ProfilesObserver* aObserver)
{
    if (aObserver)
        fObservers.Add(aObserver);
}

void TPythonEnvironmentService::UnRegisterObserver(TCustom_ProfilesObserver* aObserver)
{
    // The cast selects the IProfilesObserver overload; without it this method would call itself
    // endlessly.
    UnRegisterObserver(static_cast<IProfilesObserver*>(aObserver));
}

void TPythonEnvironmentService::NotifyObservers()
{
    // Observer objects are told before the registered functions.
    fObservers.Notify([](IProfilesObserver* aObserver) { aObserver->ProfilesUpdated(); });
    fObserverFuncs.Notify([](const TEnvironmentEventObserverFunc& aFunc) {
        // Calling an empty std::function would throw, so empty ones are skipped.
        if (aFunc)
            aFunc();
    });
}

// ---- Settings --------------------------------------------------------------------------------

void TPythonEnvironmentService::LoadSettings()
{
    TCustomIDEService::LoadSettings();
    LoadFromDisk();
}

void TPythonEnvironmentService::SaveSettings()
{
    TCustomIDEService::SaveSettings();
    SaveToDisk();
}

// Parses and checks the complete file before the first environment is added, so a malformed file
// leaves the list untouched.
void TPythonEnvironmentService::LoadFromDisk()
{
    const QString fileName = AppPaths.EnvironmentsFile;
    TJSONValue root;
    try {
        const std::optional<QByteArray> data = ReadFileIfExists(fileName, TJSONValue::MaxTextSize);
        // A missing file is no error: the list stays empty and ApplicationLoaded detects what is
        // installed.
        if (!data)
            return;
        root = ReadJSONText(QStringLiteral("JSON file \"%1\"").arg(fileName), *data,
                            TJSONMode::jmLenient);
        const TJSONValue& list = root.Member(QStringLiteral("environments"));
        if (!list.IsArray())
            throw EJSONError(
                QStringLiteral("JSON file \"%1\" has no \"environments\" array").arg(fileName));
        // Checked in a pass of its own, because finding a bad element in the middle of the filling
        // loop would leave half a list. Elements are counted from 1 in the message.
        for (size_t i = 0; i < list.Items().size(); ++i)
            if (!list.Items()[i].IsObject())
                throw EJSONError(
                    QStringLiteral("JSON file \"%1\": element %2 of \"environments\" is not an "
                                   "object")
                        .arg(fileName)
                        .arg(i + 1));
    } catch (const Exception& e) {
        // Kept as it is: the next save renames it aside before writing.
        fUnreadable = e.Message();
        // The caller still learns of the failure; fUnreadable only carries it on to SaveToDisk.
        throw;
    }

    for (const TJSONValue& item : root.Member(QStringLiteral("environments")).Items()) {
        TPythonEnvironment* environment = fEnvironments->Add();
        environment->SetDisplayName(item.S(QStringLiteral("DisplayName")));
        environment->ExecutablePath = item.S(QStringLiteral("ExecutableCmdLine"));
        environment->PythonShell = item.S(QStringLiteral("PythonShell"));
        environment->PythonShell2 = item.S(QStringLiteral("PythonShell2"));
        environment->PythonShell3 = item.S(QStringLiteral("PythonShell3"));
        environment->HelpPath = item.S(QStringLiteral("HelpPath"));
        const qint64 debugger = item.I(QStringLiteral("DebuggerType"));
        // Compared as a 64-bit number before the cast, so an unknown value in the file, such as
        // 99, becomes dtNone.
        environment->DebuggerType =
            debugger == dtPython25 || debugger == dtPython26 ? TDebuggerType(debugger) : dtNone;
        // The paths are stored as one string with line breaks, the counterpart of JoinLines in
        // SaveToDisk.
        environment->Paths() = SplitLines(item.S(QStringLiteral("CodeCompletion Paths")));
    }
    // The current environment is stored by name, so it can only be found once the list is filled.
    // If no entry has that name, the current environment stays as it is.
    const int current = fEnvironments->FindByDisplayName(root.S(QStringLiteral("current")));
    if (current >= 0)
        SetCurrentEnvironment(fEnvironments->Items(current));
}

void TPythonEnvironmentService::SaveToDisk()
{
    const QString fileName = AppPaths.EnvironmentsFile;
    TJSONValue root = TJSONValue::Parse("{\"options.version\": \"1.0\"}");
    root.Set(QStringLiteral("current"),
             fCurrentEnvironment ? fCurrentEnvironment->DisplayName() : QString());
    // A reference into root: what is appended to it below becomes part of the saved document.
    TJSONValue& list = root.Set(QStringLiteral("environments"), TJSONValue::NewArray());
    fEnvironments->Each([&list](TPythonEnvironment* environment) {
        TJSONValue item = TJSONValue::NewObject();
        item.Set(QStringLiteral("DisplayName"), environment->DisplayName());
        item.Set(QStringLiteral("ExecutableCmdLine"), environment->ExecutablePath);
        item.Set(QStringLiteral("PythonShell"), environment->PythonShell);
        item.Set(QStringLiteral("PythonShell2"), environment->PythonShell2);
        item.Set(QStringLiteral("PythonShell3"), environment->PythonShell3);
        item.Set(QStringLiteral("HelpPath"), environment->HelpPath);
        // Stored as the number of the enum value, so the values of TDebuggerType must not change,
        // or existing files would be read differently.
        item.Set(QStringLiteral("DebuggerType"), int(environment->DebuggerType));
        item.Set(QStringLiteral("CodeCompletion Paths"), JoinLines(environment->Paths()));
        list.Append(std::move(item));
    });

    // Set only after a failed load. The rejected file may hold the user's own edits, so it is
    // moved aside and not overwritten.
    if (!fUnreadable.isEmpty()) {
        const QFileInfo info(fileName);
        // exists() follows links and is false for a link whose target is gone; isSymLink() catches
        // that case.
        if (info.exists() || info.isSymLink()) {
            QFile file(fileName);
            const QString aside = UnreadableAsideName(fileName);
            // Throws before anything is written, so the old file stays in its place.
            if (!file.rename(aside))
                throw EFileWriteError(
                    QStringLiteral("the unreadable file \"%1\" could not be kept as \"%2\" (%3), "
                                   "so it was not overwritten")
                        .arg(fileName, aside, file.errorString()));
        }
        // Cleared only once the file is out of the way, so a save that failed above tries the
        // renaming again next time.
        fUnreadable.clear();
    }
    root.SaveToFile(fileName);
}

void TPythonEnvironmentService::ApplicationLoaded()
{
    // A start without environments (the file went missing, or the first-run form was closed
    // without OK) takes what is installed and makes the first one current; the first-run form,
    // shown afterwards, lets the user choose. Detection only looks at files, so the window does
    // not wait for it.
    if (fEnvironments->Count() > 0)
        return;
    AutoDetect(fEnvironments.get());
    // The first entry comes from the earliest folder with an interpreter, PATH before the fixed
    // folders and pyenv's versions.
    if (fEnvironments->Count() > 0)
        SetCurrentEnvironment(fEnvironments->Items(0));
}

// ---- Detection -------------------------------------------------------------------------------

void TPythonEnvironmentService::AutoDetect(TPythonEnvironmentCollection* aCollection)
{
    // New entries are appended after those the collection already holds; nothing is removed or
    // replaced.
    if (!aCollection)
        return;
    DetectFromRegistry(*aCollection);
    DetectIronPython(*aCollection);
    // Virtual environments are looked for only in the root folder of the open project.
    if (ProjectService && ProjectService->ActiveProject())
        DetectVirtualEnvironments(*aCollection, ProjectService->ActiveProject()->RootPath());
}

void TPythonEnvironmentService::DetectVirtualEnvironments(TPythonEnvironmentCollection& aCollection,
                                                          const QString& aProjectFolder)
{
    if (aProjectFolder.isEmpty())
        return;
    QSet<QString> seen;
    // Starting with the command lines already present makes a repeated detection add nothing.
    aCollection.Each([&seen](TPythonEnvironment* e) { seen.insert(e->ExecutablePath); });
    const QDir project(aProjectFolder);
    for (const QString& name :
         {QStringLiteral(".venv"), QStringLiteral("venv"), QStringLiteral("env")}) {
        const QString folder = project.absoluteFilePath(name);
        QFile config(folder + QStringLiteral("/pyvenv.cfg"));
        const QFileInfo python(folder + QStringLiteral("/bin/python3"));
        // Both signs are required: an executable "bin/python3" and a readable "pyvenv.cfg". A
        // folder that just happens to be called "env" is passed over.
        if (!python.exists() || !python.isExecutable() || !config.open(QIODevice::ReadOnly))
            continue;
        // "version = 3.11.2" (older tools write "version_info").
        static const QRegularExpression versionLine(
            QStringLiteral("^\\s*version(?:_info)?\\s*=\\s*(3\\.[0-9]+)"),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match =
            versionLine.match(QString::fromUtf8(config.read(64 * 1024)));
        // Without a version line the entry is labelled with "3" alone, which also goes into the
        // help path.
        const QString version = match.hasMatch() ? match.captured(1) : QStringLiteral("3");
        // Cleaned but deliberately not canonical. In a virtual environment "bin/python3" is
        // commonly a link to the base interpreter; following it would start that one, without the
        // packages of the environment.
        const QString program = QuoteArgument(QDir::cleanPath(python.absoluteFilePath()));
        const QString commandLine = program + QStringLiteral(" -u");
        if (seen.contains(commandLine))
            continue;
        seen.insert(commandLine);
        TPythonEnvironment* environment = aCollection.Add();
        // The folder names tell environments of one version apart: ".venv" in a project folder
        // "demo" gives "Python 3.11 (demo/.venv)".
        environment->SetDisplayName(QStringLiteral("Python %1 (%2/%3)")
                                        .arg(version, QFileInfo(aProjectFolder).fileName(), name));
        environment->ExecutablePath = commandLine;
        environment->PythonShell = QStringLiteral("x-terminal-emulator -e ") + program;
        const QString localHelp =
            QStringLiteral("/usr/share/doc/python%1/html/index.html").arg(version);
        // Installed documentation is preferred, as it opens without a network.
        environment->HelpPath = QFileInfo::exists(localHelp)
                                    ? localHelp
                                    : QStringLiteral("https://docs.python.org/%1/").arg(version);
        AddUnique(aCollection, aCollection.Count() - 1);
    }
}

void TPythonEnvironmentService::DetectFromRegistry(TPythonEnvironmentCollection& aCollection)
{
    // Links such as /bin/python3 -> python3.11 and /usr/bin/python3.11 on a merged /usr are one
    // interpreter: each file is taken once, under its canonical path. One the collection already
    // runs is skipped too: two installations of one version share a name, and the name alone
    // would let a second detection add the later one again.
    QSet<QString> seen;
    aCollection.Each([&seen](TPythonEnvironment* e) { seen.insert(e->ExecutablePath); });
    // PATH names /bin and /usr/bin, which a merged /usr makes one folder: each is read once.
    QSet<QString> folders;
    const QString pyenvRoot = PyenvRoot();
    // Empty when there is no shims folder, hence the extra test below before the two paths are
    // compared.
    const QString shims = QFileInfo(pyenvRoot + QStringLiteral("/shims")).canonicalFilePath();
    for (const QString& folder : InterpreterFolders()) {
        // A relative PATH entry would depend on the working folder.
        if (QDir::isRelativePath(folder))
            continue;
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        // A folder that does not exist has no canonical path. PATH may well name such folders.
        if (canonicalFolder.isEmpty() || folders.contains(canonicalFolder))
            continue;
        folders.insert(canonicalFolder);
        const QDir dir(folder);
        const bool shimFolder = !shims.isEmpty() && canonicalFolder == shims;
        for (const QString& name : InterpreterNamesIn(folder)) {
            // A shim is a script whose canonical path would be the shim itself, so it is resolved
            // to the interpreter behind it. Elsewhere, following the links is enough.
            const QString canonical = shimFolder
                                          ? ResolvePyenvShim(pyenvRoot, name)
                                          : QFileInfo(dir.filePath(name)).canonicalFilePath();
            const QFileInfo target(canonical);
            // An empty path means a broken link or a shim without a target. A folder or a file
            // without execute permission can carry a matching name too.
            if (canonical.isEmpty() || !target.isFile() || !target.isExecutable())
                continue;
            const QString program = QuoteArgument(canonical);
            const QString commandLine = program + QStringLiteral(" -u");
            // If "python3" links to "python3.11", both names yield "/usr/bin/python3.11 -u" and
            // the second is skipped. The " -u" has to be part of the comparison because the stored
            // ExecutablePath includes it.
            if (seen.contains(commandLine))
                continue;
            seen.insert(commandLine);

            // Taken from the link's target and not from the name found, so an entry reached
            // through "python3" is still labelled "3.11".
            const QString version = InterpreterVersion(target.fileName());
            TPythonEnvironment* environment = aCollection.Add();
            environment->SetDisplayName(version);
            // A bare version such as "3.11" becomes "Python 3.11".
            if (!version.toLower().contains(QLatin1String("python")))
                environment->SetDisplayName(QStringLiteral("Python ") + version);
            environment->ExecutablePath = commandLine;
            // An interpreter started without a terminal would have no window to talk in.
            environment->PythonShell = QStringLiteral("x-terminal-emulator -e ") + program;
            const QString localHelp =
                QStringLiteral("/usr/share/doc/python%1/html/index.html").arg(version);
            environment->HelpPath =
                QFileInfo::exists(localHelp)
                    ? localHelp
                    : QStringLiteral("https://docs.python.org/%1/").arg(version);
            AddUnique(aCollection, aCollection.Count() - 1);
        }
    }
}

void TPythonEnvironmentService::DetectIronPython(TPythonEnvironmentCollection& aCollection)
{
    for (const QString& root : IronPythonRoots) {
        const QDir dir(root);
        if (!dir.exists())
            continue;
        for (const QString& name :
             dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
            // The listing ignores case when sorting and so does this test, so "IronPython 3.4" and
            // "ironpython" both count.
            if (!name.startsWith(QLatin1String("ironpython"), Qt::CaseInsensitive))
                continue;
            const QFileInfo ipy(dir.filePath(name) + QStringLiteral("/ipy"));
            if (!ipy.isFile() || !ipy.isExecutable())
                continue;
            const QString program = QuoteArgument(ipy.absoluteFilePath());
            TPythonEnvironment* environment = aCollection.Add();
            // The folder name serves as the display name. A second detection therefore produces
            // the same name and command line, and AddUnique removes the repeat.
            environment->SetDisplayName(name);
            environment->ExecutablePath = program + QStringLiteral(" -u");
            environment->PythonShell = program;
            environment->HelpPath = QStringLiteral("https://ironpython.net/documentation/");
            AddUnique(aCollection, aCollection.Count() - 1);
        }
    }
}

void TPythonEnvironmentService::AddUnique(TPythonEnvironmentCollection& aCollection, int aIndex)
{
    // An entry is a duplicate only if name and command line both match; two installations sharing
    // the name "Python 3.11" are both kept. The item itself is in the list, so the search by name
    // finds at least that. Only the first entry of the name is compared, which is why other
    // detectors also check command lines beforehand. The entry may be freed here, so callers must
    // not use their pointer to it afterwards.
    TPythonEnvironment* item = aCollection.Items(aIndex);
    const int first = aCollection.FindByDisplayName(item->DisplayName());
    if (first != aIndex && aCollection.Items(first)->ExecutablePath == item->ExecutablePath)
        aCollection.Delete(aIndex);
}
