/*
 * Moves a project's ignore patterns, run tasks, open documents and breakpoints between its
 * metadata files and the running program. Reading has two steps: the readers fill plain structs
 * from an XML store, and the Apply functions then change the project, editor and debugger, so what
 * was read before a malformed value can still be used. Writing fills a store and passes its bytes
 * to WriteMetaFile. Settings errors reach the caller, while history errors are caught and reported
 * as text. Loading the settings sets the unreadable mark that a later save obeys.
 */
#include "Services/ProjectUtils.h"

#include "Editor/BufferPage.h"
#include "Platform/AtomicFile.h"
#include "Platform/DocumentDecoding.h"
#include "Platform/FileRead.h"
#include "Platform/XmlSettingsStore.h"
#include "Services/uAppOptions.h"
#include "Services/uProject.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uUpperLayers.h"
#include "Utils/uCommonFunctions.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

const QString TProjectStreaming::IgnoreFileName = QStringLiteral("ignore.list");
const QString TProjectStreaming::DefaultIgnoreFileName = QStringLiteral("ignore.list.default");
const QString TProjectStreaming::HistoryFileName = QStringLiteral("project.hst");

namespace {

// 4 MiB, or 4,194,304 bytes, handed to the file reader as its limit.
constexpr qint64 MaxIgnoreFileSize = 4 * 1024 * 1024;

QString MetaFile(const TIDEProject* aProject, const QString& aName)
{
    return PathJoin(aProject->MetaPath(), aName);
}

// Never the root itself: a project folder deleted meanwhile is not brought back.
void MakeMetaFolder(const TIDEProject* aProject)
{
    // An empty reason means success; any text becomes the end of the error message.
    const QString reason = QFileInfo(aProject->RootPath()).isDir()
                               ? MakeFolders(aProject->MetaPath())
                               : QStringLiteral("The project's folder is gone");
    if (!reason.isEmpty())
        throw EProjectError(
            QStringLiteral("Cannot create folder \"%1\"! %2.").arg(aProject->MetaPath(), reason));
}

// Written atomically, and put into the project's tree: the watcher must not take the IDE's own
// metadata for a change on disk.
void WriteMetaFile(TIDEProject* aProject, const QString& aName, const QByteArray& aBytes)
{
    const QString path = MetaFile(aProject, aName);
    WriteFileAtomically(path, aBytes);
    if (TProjectItems* items = aProject->Items())
        items->AddWrittenFile(path);
}

// The ignore list of the project's own file, else of the settings folder's default, else none.
bool LoadIgnoreList(TIDEProject* aProject)
{
    // The first file found wins and the two are not merged. With neither, the project's list stays
    // as it was and the result is false.
    for (const QString& name :
         {MetaFile(aProject, TProjectStreaming::IgnoreFileName),
          AppPaths.SettingsFolder.isEmpty()
              ? QString()
              : AppPaths.SettingsFolder + TProjectStreaming::DefaultIgnoreFileName}) {
        // An empty name means that no settings folder is set, so there is no default to try.
        if (name.isEmpty())
            continue;
        std::optional<QByteArray> bytes;
        try {
            bytes = ReadFileIfExists(name, MaxIgnoreFileSize);
        } catch (const EFileReadError& e) {
            // Passed on as a project error, the type that MakeMetaFolder raises too.
            throw EProjectError(e.Message());
        }
        if (bytes) {
            // Assigns and does not append, so patterns held before the load are replaced.
            aProject->IgnoreList() =
                TProjectStreaming::ReadLines(DecodeDocumentBytes(*bytes).Text());
            return true;
        }
    }
    return false;
}

// Each pattern ends with CR LF: "*.pyc" and "build" become "*.pyc\r\nbuild\r\n", which ReadLines
// turns back into the same two entries. An empty list gives an empty file.
void WriteIgnoreList(TIDEProject* aProject)
{
    QByteArray bytes;
    for (const QString& line : aProject->IgnoreList())
        bytes += line.toUtf8() + "\r\n";
    WriteMetaFile(aProject, TProjectStreaming::IgnoreFileName, bytes);
}

void WriteHistory(TIDEProject* aProject)
{
    TXmlSettingsStore store(QStringLiteral("history"));
    if (EditorService && EditorService->PagesCount() > 0) {
        const int count = EditorService->PagesCount();
        // Counts every page, also those skipped below because they are no text buffer. With text,
        // other, text the count is 3 and only item0 and item2 are written; ReadHistory uses the
        // count as an upper bound for the numbers.
        store.WriteInteger(QStringLiteral("loaded_documents\\count"), count);
        for (int i = 0; i < count; ++i)
            if (auto* buffer = qobject_cast<TBufferPage*>(EditorService->GetPage(i)))
                store.WriteString(QStringLiteral("loaded_documents\\item%1").arg(i),
                                  buffer->FileName());
    }
    // Without a debugger hook the list is empty, and a count of 0 is written.
    const std::vector<TProjectHistory::TBreak> breaks =
        DebuggerHooks().Breakpoints ? DebuggerHooks().Breakpoints()
                                    : std::vector<TProjectHistory::TBreak>();
    const int count = int(breaks.size());
    store.WriteInteger(QStringLiteral("breakpoints\\count"), count);
    for (int i = 0; i < count; ++i) {
        const TProjectHistory::TBreak* b = &breaks[size_t(i)];
        const QString item = QStringLiteral("breakpoints\\Item%1\\").arg(i);
        store.WriteString(item + QStringLiteral("filename"), b->FileName);
        store.WriteInteger(item + QStringLiteral("lineno"), b->LineNo);
        store.WriteBool(item + QStringLiteral("enabled"), b->Enabled);
        store.WriteInteger(item + QStringLiteral("hitcounttobreak"), b->HitcountToBreak);
        store.WriteString(item + QStringLiteral("condition"), b->Condition);
        store.WriteBool(item + QStringLiteral("canexecstatement"), b->CanExecStatement);
        store.WriteString(item + QStringLiteral("execstatement"), b->ExecStatement);
    }
    // The store is complete before the disk is touched, so an error while collecting leaves the
    // old file as it was.
    MakeMetaFolder(aProject);
    WriteMetaFile(aProject, TProjectStreaming::HistoryFileName, store.SaveToBytes());
}

void ApplyHistory(const TProjectHistory& aHistory)
{
    // A history names files only: a folder or "project.ppr" in it must not open a project.
    if (EditorService)
        for (const QString& name : aHistory.Documents)
            if (!name.isEmpty())
                EditorService->Open(name, TOpenOptions(ooProjectResourceAsFile));
    // Comes after the documents are opened, and is called with an empty list too.
    if (DebuggerHooks().RestoreBreakpoints)
        DebuggerHooks().RestoreBreakpoints(aHistory.Breakpoints);
}

// Every property, also when it holds its default, so that the file reads the same anywhere.
void WriteTasks(TXmlSettingsStore& aStore, const TIDETasks& aTasks)
{
    // The readers rely on this count: they visit Item0 up to Item(count - 1) and nothing beyond.
    aStore.WriteInteger(QStringLiteral("tasks\\Count"), aTasks.Count());
    for (int i = 0; i < aTasks.Count(); ++i) {
        const TIDETask* task = aTasks.GetItem(i);
        const QString item = QStringLiteral("tasks\\Item%1\\").arg(i);
        aStore.WriteString(item + QStringLiteral("DisplayName"), task->DisplayName());
        aStore.WriteString(item + QStringLiteral("Executable"), task->Executable);
        aStore.WriteString(item + QStringLiteral("Module"), task->Module);
        aStore.WriteString(item + QStringLiteral("Parameters"), task->Parameters);
        aStore.WriteString(item + QStringLiteral("WorkingDir"), task->WorkingDir);
        aStore.WriteBool(item + QStringLiteral("CaptureOutput"), task->CaptureOutput);
        aStore.WriteBool(item + QStringLiteral("Flags\\tfUseForDebugging"),
                         task->Flags().testFlag(tfUseForDebugging));
        aStore.WriteBool(item + QStringLiteral("Flags\\tfUseForExecuting"),
                         task->Flags().testFlag(tfUseForExecuting));
    }
}

// The project's tasks become exactly those read.
void ApplyResource(TIDEProject* aProject, const TProjectResource& aRead)
{
    // Added to the patterns that LoadIgnoreList put there. The next save writes the joined list to
    // the ignore file, and WriteTasks writes no "ignored_files" element, so old patterns move
    // over.
    aProject->IgnoreList() << aRead.IgnoredFiles;
    TIDETasks* tasks = aProject->ProjectTasks();
    tasks->Clear();
    // Copied one by one, since the tasks read belong to aRead and go when it does.
    for (int i = 0; i < aRead.Tasks->Count(); ++i)
        tasks->Add()->Assign(*aRead.Tasks->GetItem(i));
}

} // namespace

QStringList TProjectStreaming::ReadLines(const QString& aText)
{
    // Splitting an empty text would give one empty line instead of none.
    if (aText.isEmpty())
        return QStringList();
    QString text = aText;
    // The pair goes first: replacing single CRs first would turn "a\r\nb" into "a\n\nb" and add an
    // empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Only one break is dropped, so "a\n\n" still gives "a" and an empty line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

void TProjectStreaming::ReadResource(const TXmlSettingsStore& aStore, TProjectResource& aResult)
{
    const int ignored = aStore.ReadCount(QStringLiteral("ignored_files\\Count"), MaxCount);
    for (int i = 0; i < ignored; ++i) {
        const QString path = QStringLiteral("ignored_files\\Item%1").arg(i);
        // A number without an element is skipped; reading it would add an empty pattern.
        if (aStore.ElementExists(path))
            aResult.IgnoredFiles << aStore.ReadString(path, QString());
    }
    const int count = aStore.ReadCount(QStringLiteral("tasks\\Count"), MaxCount);
    for (int i = 0; i < count; ++i) {
        const QString item = QStringLiteral("tasks\\Item%1\\").arg(i);
        // Read whole before it is added: a value that cannot be read leaves no half task.
        TIDETask read(nullptr);
        read.SetDisplayName(aStore.ReadString(item + QStringLiteral("DisplayName"), QString()));
        read.Executable = aStore.ReadString(item + QStringLiteral("Executable"), QString());
        read.Module = aStore.ReadString(item + QStringLiteral("Module"), QString());
        read.Parameters = aStore.ReadString(item + QStringLiteral("Parameters"), QString());
        read.WorkingDir = aStore.ReadString(item + QStringLiteral("WorkingDir"), QString());
        read.CaptureOutput = aStore.ReadBool(item + QStringLiteral("CaptureOutput"), false);
        TIDETaskFlags flags;
        if (aStore.ReadBool(item + QStringLiteral("Flags\\tfUseForDebugging"), false))
            flags |= tfUseForDebugging;
        if (aStore.ReadBool(item + QStringLiteral("Flags\\tfUseForExecuting"), false))
            flags |= tfUseForExecuting;
        TIDETask* task = aResult.Tasks->Add();
        task->Assign(read);
        // Through the collection, so that a flag given twice stays with the later task only.
        task->SetFlags(flags);
    }
}

void TProjectStreaming::ReadHistory(const TXmlSettingsStore& aStore, TProjectHistory& aResult)
{
    const int documents = aStore.ReadCount(QStringLiteral("loaded_documents\\count"), MaxCount);
    // Pages that were no text buffer left gaps, so only the items present are visited.
    std::vector<std::pair<int, QString>> items;
    // At most five digits, so toInt cannot overflow. Other element names, "count" among them, do
    // not match.
    static const QRegularExpression itemName(QStringLiteral("^item(\\d{1,5})$"));
    const QDomElement list = aStore.FindElement(QStringLiteral("loaded_documents"));
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QRegularExpressionMatch m = itemName.match(e.tagName());
        // The count is exclusive: with 3 documents, item2 is taken and item3 is ignored.
        if (m.hasMatch() && m.captured(1).toInt() < documents)
            items.emplace_back(m.captured(1).toInt(), e.text());
    }
    // Elements may stand in any order in the file. The sort is stable, so of two with the same
    // number the first in the file comes first, and the loop below keeps only that one: item2,
    // item0, item2 gives item0 and the first item2.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < items.size(); ++i)
        if (i == 0 || items[i].first != items[i - 1].first)
            aResult.Documents << items[i].second;

    const int breaks = aStore.ReadCount(QStringLiteral("breakpoints\\count"), MaxCount);
    for (int i = 0; i < breaks; ++i) {
        const QString item = QStringLiteral("breakpoints\\Item%1\\").arg(i);
        TProjectHistory::TBreak b;
        // The defaults in these reads equal those of TBreak, so an absent element leaves the field
        // as a new breakpoint has it.
        b.FileName = aStore.ReadString(item + QStringLiteral("filename"), QString());
        b.LineNo = aStore.ReadInteger(item + QStringLiteral("lineno"), 0);
        b.Enabled = aStore.ReadBool(item + QStringLiteral("enabled"), true);
        b.HitcountToBreak = aStore.ReadInteger(item + QStringLiteral("hitcounttobreak"), 0);
        b.Condition = aStore.ReadString(item + QStringLiteral("condition"), QString());
        b.CanExecStatement = aStore.ReadBool(item + QStringLiteral("canexecstatement"), true);
        b.ExecStatement = aStore.ReadString(item + QStringLiteral("execstatement"), QString());
        // Added only once all its fields are read, so a value that raises leaves just the whole
        // breakpoints before it.
        aResult.Breakpoints.push_back(b);
    }
}

void TProjectStreaming::LoadProjectSettings(TIDEProject* aProject)
{
    // Must come before the resource is applied: this assigns the ignore list, while ApplyResource
    // appends to it. The other way round, the old patterns would be lost.
    LoadIgnoreList(aProject);
    const QString resource = aProject->ResourcePath();
    TXmlSettingsStore store(QStringLiteral("settings"));
    // Cleared at each load, so a file repaired since the last one can be saved again.
    aProject->SetResourceUnreadable(false);
    bool exists = false;
    try {
        exists = store.LoadFromFile(resource);
        if (exists) {
            TProjectResource read;
            // Two nested handlers see the same exception: this one keeps what was read, the outer
            // one marks the file as unreadable. Both rethrow, so the caller still learns of it.
            try {
                ReadResource(store, read);
            } catch (...) {
                // What was read before the malformed value is kept all the same.
                ApplyResource(aProject, read);
                throw;
            }
            ApplyResource(aProject, read);
        }
    } catch (...) {
        // Left as it is, and kept so by the saves: it may hold what the user wants back.
        aProject->SetResourceUnreadable(true);
        throw;
    }
    // Reached only when the load gave a plain "no file"; a failed load has already left by the
    // rethrow.
    if (!exists) {
        // A plain folder becomes a project with an empty "project.ppr".
        MakeMetaFolder(aProject);
        WriteMetaFile(aProject, TIDEProject::ResourceFileName, store.SaveToBytes());
    }
}

void TProjectStreaming::SaveProjectSettings(TIDEProject* aProject)
{
    // The folder may have gone since the load; without it nothing could ever be saved.
    MakeMetaFolder(aProject);
    // Written even when the resource file is marked unreadable, since that mark concerns
    // "project.ppr" alone.
    WriteIgnoreList(aProject);
    if (aProject->ResourceUnreadable()) {
        WriteInternal(QStringLiteral("\"%1\" was not written: it could not be read when the "
                                     "project was opened.")
                          .arg(aProject->ResourcePath()));
        return;
    }
    // A fresh store, so the file is built anew from the tasks in memory.
    TXmlSettingsStore store(QStringLiteral("settings"));
    WriteTasks(store, *aProject->ProjectTasks());
    WriteMetaFile(aProject, TIDEProject::ResourceFileName, store.SaveToBytes());
}

void TProjectStreaming::SaveHistoryOfProject(TIDEProject* aProject)
{
    try {
        WriteHistory(aProject);
    } catch (const std::exception& e) {
        if (GUIService)
            GUIService->WriteLn(QStringLiteral("Exception while saving history of the project") +
                                    QString::fromUtf8(e.what()),
                                2);
    }
}

void TProjectStreaming::LoadHistoryOfProject(TIDEProject* aProject)
{
    // Declared outside the first try, so that what was read before a malformed value is still
    // applied below.
    TProjectHistory history;
    QString error;
    try {
        TXmlSettingsStore store(QStringLiteral("history"));
        // Without a history file nothing is applied, not even an empty breakpoint list.
        if (!store.LoadFromFile(MetaFile(aProject, HistoryFileName)))
            return;
        ReadHistory(store, history);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    try {
        ApplyHistory(history);
    } catch (const std::exception& e) {
        // The reading error came first and is the one reported; an error from applying is kept
        // only if there was none.
        if (error.isEmpty())
            error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty() && GUIService)
        GUIService->WriteLn(
            QStringLiteral("Exception while loading history of the project") + error, 2);
}
