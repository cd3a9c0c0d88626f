// The before-debug action: save every buffer, or flush the modified ones to their files for the
// session, each file backed up first and put back, bytes and last-write time, afterwards.
#include "Debugger/uSvcDebugger.h"

#include "Editor/BufferPage.h"
#include "Editor/PageMasterView.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileRead.h"
#include "Services/EditorForm.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kBackupExt = QStringLiteral(".~debugtmp");

// Far beyond any text the editor takes; a bound all the same.
constexpr qint64 kMaxFileBytes = qint64(4) << 30;

void ShowError(const QString& aMessage)
{
    if (GUIService)
        GUIService->ExecuteErrorDialog(aMessage);
}

QByteArray ReadWhole(const QString& aFileName)
{
    std::optional<QByteArray> bytes = ReadFileIfExists(aFileName, kMaxFileBytes);
    if (!bytes)
        throw EFileReadError(QStringLiteral("The file \"%1\" does not exist").arg(aFileName));
    return std::move(*bytes);
}

// Tells the buffers of aFileName whose text was last read or written as aWas that the file is
// now aNow.
void UpdateDiskIdentity(const QString& aFileName, const std::optional<TFileIdentity>& aWas,
                        const std::optional<TFileIdentity>& aNow)
{
    if (!EditorService)
        return;
    EditorService->ForEachBuffer([&](TBufferPage* aBuffer) {
        TTextStorage& lines = aBuffer->Memo()->Lines();
        if (SameFileName(aBuffer->FileName(), aFileName) && lines.DiskIdentity() == aWas)
            lines.SetDiskFile(aBuffer->FileName(), aNow);
    });
}

} // namespace

void TDebuggerService::DoBeforeDebugAction()
{
    if (fBDACount != 0)
        RaiseAssertion(qPrintable(QStringLiteral("DoBeforeDebugAction fail:%1").arg(fBDACount)),
                       __FILE__, __LINE__);
    ++fBDACount;
    switch (fDebuggerOptions->BeforeDebugAction) {
    case bdaSaveAll:
        // Every buffer of every editor window, as Save All does.
        if (EditorService)
            for (int i = 0; i < EditorService->EditorWindowsCount(); ++i)
                EditorService->EditorWindow(i)->PageMaster()->SaveAllPages();
        break;
    case bdaFlush:
        FlushBuffers();
        fMustRestoreFiles = true;
        break;
    case bdaDoNothing:
        break;
    }
}

void TDebuggerService::WarnUnsavedBuffers()
{
    if (fDebuggerOptions->BeforeDebugAction != bdaDoNothing || !EditorService || !GUIService)
        return;
    EditorService->ForEachBuffer([](TBufferPage* aBuffer) {
        if (!aBuffer->GetModified())
            return;
        const QString name = aBuffer->FileName();
        GUIService->WriteLn(
            QFileInfo::exists(name)
                ? QStringLiteral("*** %1 has unsaved edits: the file as it is on disk runs ***")
                      .arg(name)
                : QStringLiteral("*** %1 is not saved: it is not on disk and cannot run ***")
                      .arg(name),
            4);
    });
}

void TDebuggerService::DoCleanupBeforeDebugAction()
{
    if (fBDACount != 1)
        RaiseAssertion(
            qPrintable(QStringLiteral("DoCleanupBeforeDebugAction fail:%1").arg(fBDACount)),
            __FILE__, __LINE__);
    --fBDACount;
    if (fMustRestoreFiles) {
        fMustRestoreFiles = false;
        RestoreFiles();
    }
}

QStringList TDebuggerService::FilesToRestore() const
{
    QStringList names;
    for (const TFlushedFile& file : fFilesToRestore)
        names << file.FileName;
    return names;
}

int TDebuggerService::IndexOfFileToRestore(const QString& aFileName) const
{
    for (size_t i = 0; i < fFilesToRestore.size(); ++i)
        if (SameFileName(fFilesToRestore[i].FileName, aFileName))
            return int(i);
    return -1;
}

void TDebuggerService::FlushBuffers()
{
    fFilesToRestore.clear();
    if (!EditorService)
        return;
    std::vector<QPointer<TBufferPage>> modified;
    EditorService->ForEachBuffer([&modified](TBufferPage* aBuffer) {
        if (aBuffer->GetModified())
            modified.emplace_back(aBuffer);
    });

    for (const QPointer<TBufferPage>& buffer : modified) {
        const QString fileName = buffer->FileName();
        const QString backup = fileName + kBackupExt;
        if (IndexOfFileToRestore(fileName) >= 0)
            continue;
        try {
            TFileState state(fileName);
            WriteFileAtomically(backup, ReadWhole(fileName));
            fFilesToRestore.push_back(TFlushedFile{fileName, state, std::nullopt});
        } catch (const Exception&) {
            ShowError(QStringLiteral("Can not backup the file contents to file '%1'").arg(backup));
        }
    }

    for (const QPointer<TBufferPage>& buffer : modified) {
        // A file that could not be backed up is not overwritten: nothing could put it back.
        const int index = buffer ? IndexOfFileToRestore(buffer->FileName()) : -1;
        if (index < 0 || fFilesToRestore[size_t(index)].Flushed)
            continue;
        TFlushedFile& file = fFilesToRestore[size_t(index)];
        TTextStorage& lines = buffer->Memo()->Lines();
        try {
            // The buffer's own encoding, mark and line ends, as its save writes them; it stays
            // modified.
            QByteArray bytes;
            if (!lines.SaveToBytes(bytes, file.FileName))
                throw Exception(QStringLiteral("The text was not encoded"));
            const std::optional<TFileIdentity> was = lines.DiskIdentity();
            file.Flushed = WriteFileAtomically(file.FileName, bytes);
            UpdateDiskIdentity(file.FileName, was, file.Flushed);
        } catch (const Exception&) {
            const QString fileName = file.FileName;
            QFile::remove(fileName + kBackupExt);
            fFilesToRestore.erase(fFilesToRestore.begin() + index);
            ShowError(
                QStringLiteral("Can not flush the file contents to file '%1'!").arg(fileName));
        }
    }
}

bool TDebuggerService::RestoreFile(const TFlushedFile& aFile)
{
    const QString backup = aFile.FileName + kBackupExt;
    try {
        WriteFileAtomically(aFile.FileName, ReadWhole(backup));
        // The backup goes only once its content is back: a failure above keeps it.
        if (!QFile::remove(backup))
            throw Exception(QStringLiteral("The backup was not removed"));
        if (!aFile.State.ToFile(aFile.FileName))
            throw Exception(QStringLiteral("The time was not set"));
        UpdateDiskIdentity(aFile.FileName, aFile.Flushed, FileIdentityOf(aFile.FileName));
        return true;
    } catch (const Exception&) {
        ShowError(QStringLiteral("Can not restore the original contents of file \r\n") +
                  aFile.FileName);
        return false;
    }
}

void TDebuggerService::RestoreFiles()
{
    // Taken first: a dialog of a failing file may let events in that touch the list.
    std::vector<TFlushedFile> files;
    files.swap(fFilesToRestore);
    for (const TFlushedFile& file : files)
        RestoreFile(file);
}

void TDebuggerService::ForgetFileToRestore(const QString& aFileName, bool aRestoreNow)
{
    const int index = IndexOfFileToRestore(aFileName);
    if (index < 0)
        return;
    const TFlushedFile file = fFilesToRestore[size_t(index)];
    fFilesToRestore.erase(fFilesToRestore.begin() + index);
    if (aRestoreNow && QFileInfo::exists(aFileName))
        RestoreFile(file);
    else
        QFile::remove(aFileName + kBackupExt);
}
