/*
 * Reads template folders into a list of items and creates files or projects from them. Refresh
 * builds the list, reading each folder's template.ini to choose the item class; a caller then
 * picks an item, sets its TargetFullPath and calls Instantiniate. Both kinds of item ask their
 * questions and run their checks before the copy starts, and report a refusal, a cancel or a
 * failed copy by throwing ETemplateAbort. Files that were already open in the editor are reloaded
 * after the copy.
 */
#include "Services/uSvcIDEItems.h"

#include "Platform/FileRead.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uInternalLog.h"
#include "Platform/uPrompts.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcProjects.h"
#include "Utils/uCommonFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

TIDEItemService* IDEItemService = nullptr;

namespace {

const QString General = QStringLiteral("General");
const QString CrLf = QStringLiteral("\r\n");
const QString UserCanceled = QStringLiteral("User canceled.");

QString IniText(const TMemIniFile& aIni, const char* aKey)
{
    return aIni.ReadString(General, QLatin1String(aKey), QString());
}

// The abort text of a copy that did not finish.
QString CopyFailureText(const TTemplateCopyResult& aResult)
{
    // A cancel takes precedence over any error text. An empty RollbackError means the undo
    // succeeded, and only then does the message promise that nothing was kept.
    QString text = aResult.WasCancelled ? UserCanceled : aResult.Error;
    if (aResult.RollbackError.isEmpty())
        text += CrLf + QStringLiteral("Nothing was kept: what had been copied was removed again.");
    else
        text += CrLf + aResult.RollbackError;
    return text;
}

// Buffers showing files the template has just written would otherwise keep the old text, and a
// later save would undo the copy.
void ReloadOpenBuffers(const QStringList& aFiles)
{
    if (!EditorService)
        return;
    // ReloadActiveBuffer works on the active buffer, so each file is opened first to bring it to
    // the front. Files without a buffer are passed over rather than opened.
    for (const QString& file : aFiles)
        if (EditorService->FindBuffer(file) && EditorService->Open(file, TOpenOptions()))
            EditorService->ReloadActiveBuffer();
}

// The function-local static is built on first use, so SetNewItemWizard works even when called
// during static initialisation of another source file.
TNewItemWizardFunc& NewItemWizard()
{
    static TNewItemWizardFunc wizard;
    return wizard;
}

} // namespace

// ---- Templates -------------------------------------------------------------------------------

TTemplateItem::TTemplateItem(const TMemIniFile& Ini, const QString& aSourceDirectory)
    : DisplayName(IniText(Ini, "Name").trimmed()),
      Description(IniText(Ini, "Description").trimmed()),
      Category(IniText(Ini, "Category").trimmed()),
      DefaultTargetName(IniText(Ini, "DefaultTargetName")),
      ResponsiblePlugin(IniText(Ini, "ResponsiblePlugin").trimmed()),
      SourceDirectory(aSourceDirectory)
{}

// Keeps the trailing slash, so a file name can be appended directly: "/home/u/demo/a.py" gives
// "/home/u/demo/". A bare "a.py" gives an empty string.
QString TTemplateItem::TargetDirectory() const
{
    const QString path = QDir::cleanPath(TargetFullPath);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString TTemplateItem::TargetFile() const
{
    // Without a slash lastIndexOf returns -1, so mid(0) yields the whole name. cleanPath drops a
    // trailing slash first, hence "/home/u/demo/" gives "demo".
    const QString path = QDir::cleanPath(TargetFullPath);
    return path.mid(path.lastIndexOf(u'/') + 1);
}

void TTemplateItem::Log(const QString& aText)
{
    if (MessageLog)
        MessageLog->append(aText);
}

// An empty name passes, since a template need not set one. Both Instantiniate methods call this
// before they write anything.
void TTemplateItem::CheckDefaultTargetName() const
{
    if (!DefaultTargetName.isEmpty() && !IsValidFileName(DefaultTargetName))
        throw ETemplateAbort(QStringLiteral("The template's target name \"%1\" is not a plain file "
                                            "name; it could write outside the target folder.")
                                 .arg(DefaultTargetName));
}

TFileTemplate::TFileTemplate(const TMemIniFile& Ini, const QString& aSourceDirectory)
    : TTemplateItem(Ini, aSourceDirectory), FileToCopy(IniText(Ini, "FileToCopy"))
{}

// Only announces the target: the path is put into the text and not stored. Instantiniate reads
// TargetFullPath, which must be set separately.
QString TFileTemplate::PreInstantiniate(const QString& aTargetFullPath)
{
    const QString text = QStringLiteral("Creating a file named %1").arg(aTargetFullPath);
    Log(text);
    return text;
}

// fFile is emptied first and set only after a successful copy, so it never names the file of an
// earlier run after an abort.
void TFileTemplate::Instantiniate()
{
    fFile.clear();
    const QString target = QDir::cleanPath(TargetFullPath);
    CheckDefaultTargetName();
    const QString source = ContentFileOf(ContentDirectory(), FileToCopy);
    if (source.isEmpty())
        throw ETemplateAbort(QStringLiteral("Cannot copy \"%1\" to \"%2\"!")
                                 .arg(ContentDirectory() + FileToCopy, target));

    const QString folder = TargetDirectory();
    if (!SafeDirectoryExists(folder) &&
        MessageDlg(QStringLiteral("Specified directory doesn't exist. Do you want to create it?"),
                   mtConfirmation, {mbYes, mbCancel}) != mrYes)
        throw ETemplateAbort(UserCanceled);
    // exists() follows links and is false for a dangling one; the isSymLink test makes sure such a
    // link is not replaced without asking either.
    QFileInfo existing(target);
    if ((existing.exists() || existing.isSymLink()) &&
        MessageDlg(QStringLiteral("File '%1' already exists.").arg(target) + CrLf +
                       QStringLiteral("Do you want to overwrite it?"),
                   mtConfirmation, {mbYes, mbNo}) != mrYes)
        throw ETemplateAbort(UserCanceled);

    bool made = false;
    // The folders made here are handed to RunTemplateCopy together with the entry, so the copy
    // knows which ones did not exist before.
    const QStringList createdFolders = MakeFolderPath(folder, made);
    if (!made)
        throw ETemplateAbort(QStringLiteral("Cannot copy \"%1\" to \"%2\"!").arg(source, target));
    struct stat st;
    // The new file takes the permission bits of its source, so a script with mode 0755 stays
    // executable; the mask drops the file type bits. If the source cannot be examined, 0644 is
    // used.
    const mode_t mode =
        ::stat(QFile::encodeName(source).constData(), &st) == 0 ? st.st_mode & 0777 : 0644;
    // Must be asked before the copy and the Open below, because after Open a buffer exists in any
    // case. Only a buffer that was there before holds old text and needs the reload.
    const bool wasOpen = EditorService && EditorService->FindBuffer(target);
    const TTemplateCopyResult result =
        RunTemplateCopy(folder, {{TargetFile(), source, false, mode}}, true, createdFolders);
    if (!result.Ok)
        throw ETemplateAbort(CopyFailureText(result));

    fFile = target;
    if (EditorService && EditorService->Open(target, TOpenOptions()) && wasOpen)
        EditorService->ReloadActiveBuffer();
}

QString TProjectTemplate::PreInstantiniate(const QString& aTargetFullPath)
{
    const QString text =
        QStringLiteral("Press <Finish> to create the project in \"%1\"..").arg(aTargetFullPath);
    Log(text);
    return text;
}

void TProjectTemplate::Instantiniate()
{
    // Everything that can refuse the template is looked at before the open project is closed.
    CheckDefaultTargetName();
    const std::vector<TTemplateEntry> entries = ListTemplateContent(ContentDirectory());
    // For a project the last part of the target path is the folder to fill: "/home/u/demo" is
    // split into "/home/u/" and "demo" and joined again.
    const QString root = QDir::cleanPath(TargetDirectory() + TargetFile());
    CheckTargetLinks(root, entries);

    if (ProjectService && !ProjectService->RequestCloseActiveProject())
        throw ETemplateAbort(UserCanceled);
    // A handler that sets handled takes over the creation entirely and CopyContent is skipped. The
    // project is opened at TargetFullPath in both cases, so the handler must have put it there.
    bool handled = false;
    if (IDEItemService && IDEItemService->OnManualInstantiniation)
        IDEItemService->OnManualInstantiniation(this, handled);
    if (!handled)
        CopyContent(entries);
    if (ProjectService)
        ProjectService->OpenProject(TargetFullPath, false);
}

void TProjectTemplate::CopyContent(const std::vector<TTemplateEntry>& aEntries)
{
    const QString root = QDir::cleanPath(TargetDirectory() + TargetFile());
    // Asked once for the whole folder, before anything is created. An empty or absent folder
    // raises no question.
    if (DirectoryHasEntries(root) &&
        MessageDlg(QStringLiteral("This directory contains files. Same named files will be "
                                  "overwritten!") +
                       CrLf + QStringLiteral("Are you sure to proceed?"),
                   mtWarning, {mbYes, mbNo}) != mrYes)
        throw ETemplateAbort(UserCanceled);
    bool made = false;
    const QStringList createdFolders = MakeFolderPath(root, made);
    if (!made)
        throw ETemplateAbort(QStringLiteral("Cannot create the target directory!"));
    const TTemplateCopyResult result = RunTemplateCopy(root, aEntries, false, createdFolders);
    if (!result.Ok)
        throw ETemplateAbort(CopyFailureText(result));
    // Reached only when the copy succeeded, so the buffers are reloaded from files that are
    // complete.
    ReloadOpenBuffers(result.Written);
}

// ---- The service -----------------------------------------------------------------------------

TIDEItemService::TIDEItemService() : TCustomIDEService(QStringLiteral("TIDEItemService")) {}

TIDEItemService::~TIDEItemService() = default;

// Clearing the list destroys the items, so pointers obtained from Templates are invalid after this
// call. Registered folders come after those of the templates folder, and a folder found in both is
// listed twice.
void TIDEItemService::Refresh()
{
    fList.clear();
    const QString folder = AppPaths.FileTemplatesFolder;
    if (!folder.isEmpty()) {
        const QStringList names =
            QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
        // The two parts are joined without a separator, so the templates folder must end in a
        // slash.
        for (const QString& name : names)
            ReadTemplateFolder(folder + name);
    }
    if (fCustomTemplateFolders)
        for (const QString& registered : std::as_const(*fCustomTemplateFolders))
            ReadTemplateFolder(registered);
}

// Adds at most one item. A folder that is absent or has no template.ini is passed over silently.
void TIDEItemService::ReadTemplateFolder(const QString& aFolder)
{
    QString folder = aFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    if (!SafeDirectoryExists(folder))
        return;
    const QString iniName = folder + QStringLiteral("template.ini");
    TMemIniFile ini;
    try {
        const std::optional<QByteArray> bytes = ReadFileIfExists(iniName, MaxTemplateIniSize);
        if (!bytes)
            return;
        ini.LoadFromBytes(*bytes);
    } catch (const Exception& e) {
        // The failure is logged and costs only this template; Refresh goes on with the next
        // folder.
        WriteInternal(QStringLiteral("Template skipped: %1").arg(e.Message()));
        return;
    }
    const QString kind = IniText(ini, "Kind");
    std::unique_ptr<TTemplateItem> item;
    if (kind.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
        item = std::make_unique<TFileTemplate>(ini, folder);
    else if (kind.compare(QLatin1String("project"), Qt::CaseInsensitive) == 0)
        item = std::make_unique<TProjectTemplate>(ini, folder);
    // An unknown Kind leaves item null. The display name was trimmed, so a name of blanks alone is
    // dropped too.
    if (item && !item->DisplayName.isEmpty())
        fList.push_back(std::move(item));
}

// Only the path is recorded, neither checked nor read; the template appears in the list at the
// next Refresh.
void TIDEItemService::RegisterTemplate(const QString& aTemplateFolderPath)
{
    if (!fCustomTemplateFolders)
        fCustomTemplateFolders = std::make_unique<QStringList>();
    fCustomTemplateFolders->append(aTemplateFolderPath);
}

void TIDEItemService::UnregisterTemplate(const QString& aTemplateFolderPath)
{
    if (!fCustomTemplateFolders)
        return;
    // Removes the first match only, so a folder registered twice needs two calls. Leaving the loop
    // at once also keeps the index valid after the removal.
    for (qsizetype i = 0; i < fCustomTemplateFolders->size(); ++i)
        if (SameFileName(fCustomTemplateFolders->at(i), aTemplateFolderPath)) {
            fCustomTemplateFolders->removeAt(i);
            return;
        }
}

TTemplateItem* TIDEItemService::Templates(int Index) const
{
    // The range check comes before the cast, where -1 would turn into a huge index. The list keeps
    // ownership of the returned item.
    if (Index < 0 || Index >= TemplateCount())
        RaiseListIndexError(Index);
    return fList[size_t(Index)].get();
}

void SetNewItemWizard(TNewItemWizardFunc aWizard)
{
    NewItemWizard() = std::move(aWizard);
}

// False means that no wizard is set. True says only that it was run, not that an item was created.
bool ExecuteNewItemWizard(const QString& InitialDir, const QString& Category)
{
    if (!NewItemWizard())
        return false;
    NewItemWizard()(InitialDir, Category);
    return true;
}
