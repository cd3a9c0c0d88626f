/*
 * Implements the editor page of one file and the master that opens, saves, moves and closes such
 * pages. The master routes a save to the page, which writes through its memo, while a page that
 * was never saved goes through SaveOrMoveAs to get a name. Changes are announced through
 * DoDocumentEvent, where the master updates tooltip, read-only mark and status bar before passing
 * the event to its base class. Dialogs, language hooks and renaming are reached through the
 * optional callbacks in BufferPageServices, so each is tested before it is called. Caption and
 * status bar are derived from the page's state and are refreshed after a change.
 */
#include "Editor/BufferPage.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileRead.h"
#include "Platform/SyntEdit/TextStorage.h"
#include "Platform/uInternalLog.h"
#include "Platform/uPrompts.h"
#include "Utils/uCommonFunctions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QScopedValueRollback>

#include <optional>

// Built on first use, so it can be filled in during start-up whatever the order in which other
// statics are created.
TBufferPageServices& BufferPageServices()
{
    static TBufferPageServices services;
    return services;
}

const QString IID_IEditOperations = QStringLiteral("{C5342D7A-6D62-4654-BF76-B767267CB583}");
const QString IID_ICodeCompletionTarget = QStringLiteral("{F0070C33-E4B9-4E7B-A6FD-2AF1BB722519}");

namespace {

// Success is zero, so a result of QueryInterface must be compared with this and not tested as a
// truth value.
constexpr int S_OK_ = 0;

// Without the callback the message is dropped, so callers still have to report failure through
// their result.
void ShowError(const QString& aMessage)
{
    if (BufferPageServices().ShowError)
        BufferPageServices().ShowError(aMessage);
}

const QString CannotOpen = QStringLiteral("Cannot open file \"%1\". %2");

// Read whole before any page exists, so that a file that cannot be read leaves nothing behind.
QByteArray ReadForBuffer(const QString& aFileName, TFileIdentity& aIdentity)
{
    // Asked before reading: a file too large for the editor would take its size in memory first.
    if (const QString refusal = FileSizeRefusal(QFileInfo(aFileName).size()); !refusal.isEmpty())
        throw EFOpenError(CannotOpen.arg(aFileName, refusal));
    // Empty after the read means that the file does not exist, which is a different case from a
    // read that failed. Both leave here as EFOpenError, so OpenBuffer's callers have one type to
    // expect for them.
    std::optional<QByteArray> bytes;
    try {
        bytes = ReadFileIfExists(aFileName, TTextStorage::MaxTextSize, &aIdentity);
    } catch (const EFileReadError& e) {
        throw EFOpenError(e.Message());
    }
    if (!bytes)
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(aFileName));
    return *std::move(bytes);
}

QString CaretPanelText(TCoreEditorControl& aMemo)
{
    return QString::asprintf("%6d:%3d", aMemo.CaretY(), aMemo.CaretX());
}

// The extension with its dot, or nothing.
QString FileExt(const QString& aFileName)
{
    const QString suffix = ExtractFileExtWithoutDot(aFileName);
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TBasicEditOpImplementor

TCoreEditorControl* TBasicEditOpImplementor::Memo() const
{
    // Null without a page, or while the page has no editor yet, which is why the operations below
    // test it before use.
    return fPage ? fPage->Memo() : nullptr;
}

bool TBasicEditOpImplementor::CanCut()
{
    return Memo() && Memo()->hasSelectedText();
}

bool TBasicEditOpImplementor::CanCopy()
{
    return CanCut();
}

bool TBasicEditOpImplementor::CanPaste()
{
    return Memo() && Memo()->SendScintilla(QsciScintillaBase::SCI_CANPASTE) != 0;
}

bool TBasicEditOpImplementor::CanUndo()
{
    return Memo() && Memo()->isUndoAvailable();
}

bool TBasicEditOpImplementor::CanRedo()
{
    return Memo() && Memo()->isRedoAvailable();
}

bool TBasicEditOpImplementor::IsFocused()
{
    return Memo() && Memo()->hasFocus();
}

void TBasicEditOpImplementor::CutToClipBoard()
{
    if (Memo())
        Memo()->cut();
}

void TBasicEditOpImplementor::Paste()
{
    if (Memo())
        Memo()->paste();
}

void TBasicEditOpImplementor::CopyToClipboard()
{
    if (Memo())
        Memo()->copy();
}

// Acts on a selection only. With none it does nothing, and the character at the caret stays.
void TBasicEditOpImplementor::Delete()
{
    if (Memo() && Memo()->SelLength() > 0)
        Memo()->removeSelectedText();
}

void TBasicEditOpImplementor::Undo()
{
    if (Memo())
        Memo()->undo();
}

void TBasicEditOpImplementor::Redo()
{
    if (Memo())
        Memo()->redo();
}

void TBasicEditOpImplementor::SelectAll()
{
    if (Memo())
        Memo()->selectAll();
}

void TBasicEditOpImplementor::Focus()
{
    if (Memo())
        Memo()->setFocus();
}

// ---------------------------------------------------------------------------------------------
// TBufferPage

TBufferPage::TBufferPage(TPageMasterModel* aMaster)
    : TBufferPageEx(aMaster), fMaster(qobject_cast<TBuilderPageMaster*>(aMaster)),
      fEditOpImplementor(std::make_unique<TBasicEditOpImplementor>(this))
{
    // The cast gives null for a master of another class, and the page calls fMaster without
    // testing it almost everywhere.
    VELMOR_ASSERT(fMaster != nullptr);
    fNewAndUnsaved = false;
    // The status bar shows the active buffer, so a note on a page in the background waits until
    // that page is activated.
    connect(this, &TBufferPageEx::StatusNoteChanged, this, [this] {
        if (fMaster && fMaster->ActiveBuffer() == this)
            fMaster->UpdateStatusBar();
    });
}

TBufferPage::~TBufferPage() = default;

// fMaster is a typed second pointer to the base class's master, and both must change together. It
// is set first, so code run by the base call already meets the new master.
void TBufferPage::SetMaster(TPageMasterModel* aMaster)
{
    auto* master = qobject_cast<TBuilderPageMaster*>(aMaster);
    VELMOR_ASSERT(master != nullptr);
    fMaster = master;
    TBufferPageEx::SetMaster(aMaster);
}

// The editor is a child of the page's sheet and can be made only once that sheet exists. Until
// this has run, fMemo is null and the page counts as unmodified.
void TBufferPage::DoUnderlyingControlReady()
{
    QWidget* sheet = UnderlyingControl();
    VELMOR_ASSERT(sheet != nullptr);
    auto* memo = new TCoreEditorControl(sheet);
    memo->setObjectName(QStringLiteral("Memo"));
    memo->UglyReferenceToBuffer_ = this;
    if (sheet->layout())
        sheet->layout()->addWidget(memo);
    // A layout shows a child of a visible sheet only at the next dispatch, and focus given to the
    // memo before then is lost: keys typed at once would go elsewhere.
    memo->show();
    memo->SetPopupMenu(fMaster->MemosPopup());
    memo->OnStatusChanged = [this](QObject*, TceStatusChangeReason Reason) {
        MemoStatusChanged(Reason);
    };
    // Text the code page cannot hold is never written with substitutes: the user decides.
    memo->Lines().OnConfirmSaveAsUTF8 = [](const QString& aFileName) {
        return MessageDlg(QStringLiteral("The file \"%1\" contains characters that its code "
                                         "page cannot hold. Save it as UTF-8?")
                              .arg(aFileName),
                          mtConfirmation, {mbYes, mbNo}) == mrYes;
    };
    // Another program's change on disk is never overwritten without asking.
    memo->Lines().OnConfirmOverwriteChanged = [](const QString& aFileName) {
        // With no callback to ask through, the answer is no, and the version on disk is kept.
        return BufferPageServices().AskYesNo &&
               BufferPageServices().AskYesNo(
                   QStringLiteral("The file \"%1\" has been changed on disk since it was loaded "
                                  "or saved. Overwrite it?")
                       .arg(aFileName),
                   QStringLiteral("Overwrite"), QStringLiteral("Cancel"), true);
    };
    // Assigned after the callbacks are in place, so nobody reaches the editor through the page
    // before saves can ask their questions.
    fMemo = memo;
    if (IBasePageView* view = Adaptor())
        view->_SetPopupMenu(fMaster->TabsPopup());
}

// The new name is in place before the event goes out, and the old one travels as its data.
// DoDocumentEvent compares the two extensions.
void TBufferPage::SetFileName(const QString& Value)
{
    if (Value == fFileName)
        return;
    const QString old = fFileName;
    fFileName = Value;
    intptr_t Data3 = 0;
    fMaster->DoDocumentEvent(dePageFileNameChanged, this, old, nullptr, Data3);
}

bool TBufferPage::GetModified() const
{
    return fMemo && fMemo->Modified();
}

// The editor holds the flag, and the page keeps no copy that could disagree with it.
void TBufferPage::SetModified(bool Value)
{
    if (fMemo)
        fMemo->SetModified(Value);
}

// The caption marks a page that was never saved, so a change here has to reach PageChanged.
void TBufferPage::SetNewAndUnsaved(bool Value)
{
    if (Value == fNewAndUnsaved)
        return;
    fNewAndUnsaved = Value;
    fMaster->PageChanged(this);
}

// Ids are compared without regard to case. An id not known here is passed on to the base class.
int TBufferPage::QueryInterface(const QString& IID)
{
    if (IID.compare(IID_IEditOperations, Qt::CaseInsensitive) == 0 ||
        IID.compare(IID_ICodeCompletionTarget, Qt::CaseInsensitive) == 0)
        return S_OK_;
    return TBufferPageEx::QueryInterface(IID);
}

// Gives a fresh page its name without the event that SetFileName raises, because no observer has
// been told of the page yet. The hooks come after the name, since they are handed just the page.
void TBufferPage::InitFileName(const QString& aFileName)
{
    fFileName = aFileName;
    fMaster->PageChanged(this);
    InstallLanguageHooks();
}

void TBufferPage::InstallLanguageHooks()
{
    if (BufferPageServices().InstallLanguageHooks)
        BufferPageServices().InstallLanguageHooks(this);
}

void TBufferPage::MemoStatusChanged(TceStatusChangeReason Reason)
{
    // A caret move comes with every keystroke and changes only the caret's panel.
    if (Reason == cescrCaretPositionChanged)
        fMaster->UpdateCaretPanel(this);
    else
        fMaster->UpdateStatusBar();
    // The star in the caption depends on the modified flag, so this reason also renews the
    // caption.
    if (Reason == cescrModifiedStatusChanged)
        fMaster->PageChanged(this);
}

void TBufferPage::InvokeCodeCompletion()
{
    if (BufferPageServices().InvokeCodeCompletion)
        BufferPageServices().InvokeCodeCompletion(this);
}

void TBufferPage::InvokeParameterCallTips()
{
    if (BufferPageServices().InvokeParameterCallTips)
        BufferPageServices().InvokeParameterCallTips(this);
}

void TBufferPage::InvalidateEditor()
{
    if (fMemo)
        fMemo->viewport()->update();
}

void TBufferPage::InvalidateEditorLine(int line)
{
    if (!fMemo || line < 1 || line > fMemo->LineCount())
        return;
    const long pos = fMemo->BytePosOfXY(QPoint(1, line));
    const int y = int(fMemo->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, pos));
    const int height = int(fMemo->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, line - 1));
    // The whole width, so that the gutter's marks are repainted too.
    fMemo->viewport()->update(0, y, fMemo->viewport()->width(), height);
    fMemo->update();
}

void TBufferPage::InvalidateEditorGutterLine(int line)
{
    InvalidateEditorLine(line);
}

// Notes the size and time of the file as this buffer left it, which DeletePlaceholder later
// compares. If no file is there, nothing is remembered and nothing will be deleted.
void TBufferPage::RememberPlaceholder()
{
    const QFileInfo info(fFileName);
    fPlaceholderKnown = info.isFile();
    fPlaceholderSize = info.size();
    fPlaceholderTime = info.lastModified();
}

void TBufferPage::DeletePlaceholder()
{
    // Only the empty file this buffer wrote itself: by now a real file may have taken the name.
    if (!fPlaceholderKnown)
        return;
    // Cleared before the check, so a second call finds nothing to do even if the file was kept.
    fPlaceholderKnown = false;
    const QFileInfo info(fFileName);
    if (info.isFile() && info.size() == fPlaceholderSize && info.lastModified() == fPlaceholderTime)
        QFile::remove(fFileName);
}

// A modified page asks first. Yes closes only if the save succeeds, No closes and drops the
// placeholder of a page that was never saved, and anything else keeps the page open. An unmodified
// new page loses its placeholder without a question.
bool TBufferPage::CanClose()
{
    if (!TBufferPageEx::CanClose())
        return false;
    bool result = true;
    bool deleteFile = !GetModified() && NewAndUnsaved();
    if (GetModified()) {
        // SaveActivePage below saves whichever page is active, so this page must be made the
        // active one before the question. With no callback to ask through, the answer counts as
        // Cancel and the text is not lost.
        fMaster->ForceActivePage(this);
        const TModalResult answer =
            BufferPageServices().AskSave ? BufferPageServices().AskSave(fFileName) : mrCancel;
        if (answer == mrYes) {
            result = fMaster->SaveActivePage();
        } else if (answer == mrNo) {
            deleteFile = NewAndUnsaved();
        } else {
            result = false;
        }
    }
    if (deleteFile)
        DeletePlaceholder();
    return result;
}

// Turns a failed write into a message and false, so callers can stop before they clear the
// modified flag. A plain false from SaveToFile is passed on without a message.
bool TBufferPage::WriteTo(const QString& aFileName)
{
    VELMOR_ASSERT(fMemo != nullptr);
    try {
        return fMemo->SaveToFile(aFileName);
    } catch (const Exception& e) {
        ShowError(e.Message());
        return false;
    }
}

bool TBufferPage::Save()
{
    // A page that was never saved has to go through SaveNewAndUnsaved, which asks for a name.
    VELMOR_ASSERT(!NewAndUnsaved());
    // Read before the write, because the attribute is changed below and the outcome decides about
    // the buffer's mark afterwards.
    const bool wasReadOnly = HasFileAttribute(fFileName, faReadOnly);
    if (wasReadOnly) {
        const TModalResult answer = MessageDlg(
            QStringLiteral("File \"%1\" is read-only! Do you still want to save?").arg(fFileName),
            mtInformation, {mbYes, mbNo});
        if (answer != mrYes)
            return false;
        QFile file(fFileName);
        if (!file.setPermissions(file.permissions() | QFileDevice::WriteOwner)) {
            ShowError(QStringLiteral("Couldn't change the read-only flag of the file!"));
            return false;
        }
    }
    if (!WriteTo(fFileName))
        return false;
    // Only a file made writable here lifts the buffer's read-only mark.
    if (wasReadOnly)
        SetReadOnly(false);
    // Reached only after a successful write, so a failed save leaves the page marked as modified.
    SetModified(false);
    return true;
}

// MoveCurrentPageAs works on the active page, hence the activation first. The empty name makes
// SaveOrMoveAs ask the user.
bool TBufferPage::SaveNewAndUnsaved()
{
    fMaster->ForceActivePage(this);
    return fMaster->MoveCurrentPageAs(QString());
}

QString TBufferPage::AskNewName(const QString& aOld, const QString& aOldExt, bool Move)
{
    TPromptRequest request;
    request.Kind = pkSaveFile;
    request.Title = (Move ? QStringLiteral("Move %1 As") : QStringLiteral("Save %1 As")).arg(aOld);
    request.Folder = QFileInfo(aOld).absolutePath();
    request.Value = QFileInfo(aOld).fileName();
    request.Filter =
        BufferPageServices().DialogFilter ? BufferPageServices().DialogFilter() : QString();
    // Drops the dot: ".py" becomes "py", and an empty extension stays empty.
    request.DefaultExt = aOldExt.mid(1);
    request.OverwritePrompt = true;
    const TPromptAnswer answer = Prompt(request);
    // An empty result stands for a cancelled dialog, and SaveOrMoveAs then gives up without
    // touching anything.
    return answer.Result == mrOk && !answer.Files.isEmpty() ? answer.Files.first() : QString();
}

// Settles the name, then moves, then writes, and changes the buffer's state only after the write
// succeeded. A name without a dot takes the old extension, so "notes" given for "main.py" becomes
// "notes.py".
bool TBufferPage::SaveOrMoveAs(const QString& aNewName, bool Move)
{
    // Kept because fFileName may change below, while the saved event has to carry the old name.
    const QString old = fFileName;
    const QString oldExt = FileExt(old);
    QString newName = aNewName;
    if (newName.isEmpty())
        newName = AskNewName(old, oldExt, Move);
    else if (QDir::isRelativePath(newName))
        // A bare name, or one with a relative folder, belongs beside the old file, never in
        // the process's working folder.
        newName = PathJoin(QFileInfo(old).absolutePath(), newName);
    if (newName.isEmpty())
        return false;
    // In the form of an opened file's name, whoever gave it.
    newName = FileNameKey(newName);
    // Only the file name counts: a folder such as "john.doe" gives no extension.
    if (!QFileInfo(newName).fileName().contains(QLatin1Char('.')))
        newName += oldExt;

    // A refused move ends here, before anything is written under the new name.
    if (Move) {
        const bool renamed =
            BufferPageServices().MoveBuffer ? BufferPageServices().MoveBuffer(old, newName) : true;
        if (!renamed)
            return false;
    }
    if (!WriteTo(newName))
        return false;
    // The mark described the old file; the buffer now stands for the one just written.
    SetReadOnly(HasFileAttribute(newName, faReadOnly));
    if (!Move)
        SetFileName(newName);
    SetModified(false);
    fNewAndUnsaved = false;
    // The file now holds the user's text, so closing the page must no longer delete it as a
    // placeholder.
    fPlaceholderKnown = false;
    intptr_t Data3 = 0;
    // Raised here because SavePage returns the result for a new page directly and raises the event
    // itself only after a plain save.
    fMaster->DoDocumentEvent(dePageSaved, this, old, nullptr, Data3);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TBuilderPageMaster

TBuilderPageMaster::TBuilderPageMaster(IPageMasterView* Adaptor, QObject* parent)
    : TPageMasterModel(Adaptor, parent)
{}

TBuilderPageMaster::~TBuilderPageMaster() = default;

// AddPage is given this class in OpenBuffer and NewBuffer, which is what makes their static_cast
// to TBufferPage valid.
TBasePageModelClass TBuilderPageMaster::BufferPageClass()
{
    return TBasePageModelClass::Of<TBufferPage>();
}

// For events whose answer does not matter: whatever a handler puts into Data3 is dropped.
void TBuilderPageMaster::Raise(TDocumentEvent aEvent, TBasePageModel* aPage, const QString& aData1)
{
    intptr_t Data3 = 0;
    DoDocumentEvent(aEvent, aPage, aData1, nullptr, Data3);
}

// Null when no page is active or the active one is not a text buffer, so callers have to test it.
TBufferPage* TBuilderPageMaster::ActiveBuffer() const
{
    return qobject_cast<TBufferPage*>(ActivePage());
}

void TBuilderPageMaster::SetActiveBuffer(TBufferPage* Value)
{
    SetActivePage(Value);
}

// The result is an index among all pages, not among buffers, since pages of other kinds are
// skipped but still counted.
int TBuilderPageMaster::FindBufferIndex(const QString& aFileName)
{
    for (int i = 0; i < PageCount(); ++i)
        if (auto* buffer = qobject_cast<TBufferPage*>(GetPage(i)))
            if (SameFileName(buffer->FileName(), aFileName))
                return i;
    return -1;
}

namespace {

// A save of the file that was killed while it wrote the file in place left the old content in
// a backup: the user chooses whether to put it back. The backup goes once they chose.
void OfferInterruptedSaves(const QString& aFileName)
{
    for (const QString& backup : InterruptedSaveBackups(aFileName)) {
        // Deciding later keeps both the file and its backup, and the opening goes on with the file
        // as it stands.
        const TModalResult answer = TaskDlg(
            QStringLiteral("Interrupted Save"),
            QStringLiteral("The last save of \"%1\" was interrupted: the file may hold only "
                           "part of what was saved. Its content from before that save "
                           "was kept in \"%2\".\n\nRestore that content, or keep the file "
                           "as it is?")
                .arg(aFileName, backup),
            mtWarning,
            {{mrRetry, QStringLiteral("&Restore")},
             {mrIgnore, QStringLiteral("&Keep the File")},
             {mrCancel, QStringLiteral("Decide &Later")}},
            mrRetry, mrCancel);
        if (answer == mrRetry) {
            // A restore that fails to write is reported, but it does not stop the file from being
            // opened.
            try {
                RestoreInterruptedSave(aFileName, backup);
            } catch (const EFileWriteError& e) {
                MessageDlg(e.Message(), mtError, {mbOK});
            }
        } else if (answer == mrIgnore) {
            DiscardInterruptedSaveBackup(backup);
        }
    }
}

} // namespace

// Opens the file in a page behind the active one, or activates the page that already has it.
// NoFocus matters only for a newly opened page. On failure the new page is removed, the former
// page is activated again and the exception goes on to the caller.
bool TBuilderPageMaster::OpenBuffer(const QString& aFileName, bool NoFocus)
{
    const int prev = ActivePageIndex();
    const int found = FindBufferIndex(aFileName);
    if (found >= 0) {
        SetActivePageIndex(found);
        if (ActivePageIndex() != prev && Adaptor())
            Adaptor()->_TriggerChangeEvent();
        return true;
    }

    // Becomes null if the page is destroyed along the way, for example by an observer, so the
    // cleanup below cannot delete it twice.
    QPointer<TBufferPage> page;
    bool announced = false;
    try {
        // Comes before the read, so that content the user restores is the content that gets
        // loaded.
        OfferInterruptedSaves(aFileName);
        TFileIdentity identity;
        const QByteArray bytes = ReadForBuffer(aFileName, identity);
        page = static_cast<TBufferPage*>(AddPage(BufferPageClass(), false));
        page->SetModified(false);
        page->InitFileName(aFileName);
        try {
            // Marks the page as loading, and the mark is taken back even when the load throws.
            const QScopedValueRollback loading(page->_IsLoading, true);
            page->Memo()->Lines().LoadFromBytes(bytes);
        } catch (const ETextTooLarge& e) {
            throw EFOpenError(CannotOpen.arg(aFileName, e.Message()));
        }
        // The identity was taken together with the bytes, so it describes the version that was
        // really loaded, which is the one to compare with when a save asks about changes on disk.
        page->Memo()->Lines().SetDiskFile(aFileName, identity);
        // What a killed save of this file left behind goes when the file is opened again.
        RemoveStaleTempFiles(aFileName);
        page->SetModified(false);
        // Puts the page right after the one that was active: with prev 2 it lands at 3. The index
        // prev therefore still names the former page, which the cleanup relies on.
        if (prev >= 0)
            MovePage(page, prev + 1);
        if (!NoFocus)
            SetActivePage(page);
        // Set before the event, because an observer may throw after others have already heard of
        // the page, and then they must be told that it closes.
        announced = true;
        Raise(dePageOpened, page);
        if (!NoFocus)
            Raise(dePageChanged, page);
    } catch (...) {
        // Not a scope guard: the rollback notifies observers, and one of them may throw.
        if (page) {
            // Whoever heard of the page must hear that it goes, or it keeps a dangling pointer;
            // the original failure is the one to report.
            if (announced) {
                try {
                    page->Closing();
                } catch (const std::exception& e) {
                    WriteInternal(QStringLiteral("Closing a page that failed to open: ") +
                                  QString::fromUtf8(e.what()));
                }
            }
            delete page.data();
        }
        if (prev >= 0 && prev < PageCount()) {
            SetActivePageIndex(prev);
            if (Adaptor())
                Adaptor()->_TriggerChangeEvent();
        }
        // Passes on the original exception. One thrown by Closing was only logged above.
        throw;
    }
    return true;
}

// The page starts modified and marked as never saved, so it is counted by SaveAllPages and
// CheckAllPagesSaved. It is announced before the template is read, so a template that fails throws
// while the page stays open.
TBufferPage* TBuilderPageMaster::NewBuffer(const QString& aFileName, const QString& aTemplateFile)
{
    auto* page = static_cast<TBufferPage*>(AddPage(BufferPageClass(), false));
    page->SetModified(true);
    page->InitFileName(aFileName);
    page->fNewAndUnsaved = true;
    SetActivePageIndex(PageCount() - 1);
    Raise(dePageOpened, page);
    Raise(dePageChanged, page);
    Raise(dePageModified, page);
    if (!aTemplateFile.isEmpty()) {
        try {
            const QScopedValueRollback loading(page->_IsLoading, true);
            page->Memo()->Lines().LoadFromFile(aTemplateFile);
        } catch (const Exception& e) {
            throw TPageMasterException(QStringLiteral("Can not load from template file \"%1\": %2")
                                           .arg(aTemplateFile, e.Message()));
        }
        // Set again after the load, so the page counts as modified whatever the load did to the
        // flag.
        page->SetModified(true);
        // The template was loaded silently: the outline has to learn of the new text.
        if (BufferPageServices().BufferModified)
            BufferPageServices().BufferModified(page);
    }
    return page;
}

// Stops at the first page that is not saved, and pages saved before it stay saved. A new page is
// included even when unmodified, since it still has no chosen name.
bool TBuilderPageMaster::SaveAllPages()
{
    for (int i = 0; i < PageCount(); ++i) {
        auto* buffer = qobject_cast<TBufferPage*>(GetPage(i));
        if (buffer && (buffer->GetModified() || buffer->NewAndUnsaved()) && !SavePage(i))
            return false;
    }
    return true;
}

bool TBuilderPageMaster::SaveActivePage()
{
    return SavePage(ActivePageIndex());
}

bool TBuilderPageMaster::SaveCurrentPageAs(const QString& aNewName)
{
    TBufferPage* buffer = ActiveBuffer();
    return buffer && buffer->SaveOrMoveAs(aNewName, false);
}

bool TBuilderPageMaster::MoveCurrentPageAs(const QString& aNewName)
{
    TBufferPage* buffer = ActiveBuffer();
    return buffer && buffer->SaveOrMoveAs(aNewName, true);
}

// A new page takes its own path, which may end in a file dialog. The cast gives null for a page of
// another kind, and the answer is then false.
bool TBuilderPageMaster::SavePage(int aIndex)
{
    auto* buffer = qobject_cast<TBufferPage*>(GetPage(aIndex));
    if (buffer == nullptr)
        return false;
    if (buffer->NewAndUnsaved())
        return buffer->SaveNewAndUnsaved();
    if (!buffer->Save())
        return false;
    Raise(dePageSaved, buffer);
    return true;
}

// Uses the same condition as SaveAllPages, but only looks and saves nothing.
bool TBuilderPageMaster::CheckAllPagesSaved()
{
    for (int i = 0; i < PageCount(); ++i) {
        auto* buffer = qobject_cast<TBufferPage*>(GetPage(i));
        if (buffer && (buffer->GetModified() || buffer->NewAndUnsaved()))
            return false;
    }
    return true;
}

bool TBuilderPageMaster::CloseActivePage()
{
    VELMOR_ASSERT(PageCount() > 0);
    return ClosePage(ActivePage(), false, false);
}

bool TBuilderPageMaster::CloseAllPages()
{
    // Runs backwards because closing a page shifts those behind it: with three pages the indexes
    // go 2, 1, 0 and none is skipped. The first refusal ends the loop, and pages closed by then
    // stay closed.
    for (int i = PageCount() - 1; i >= 0; --i) {
        TBasePageModel* page = GetPage(i);
        if (page == nullptr)
            continue;
        auto* buffer = qobject_cast<TBufferPage*>(page);
        // The save question is asked with its page in view.
        if (buffer && buffer->GetModified() && page != ActivePage())
            ForceActivePage(page);
        if (!ClosePage(page, false, false))
            return false;
    }
    return true;
}

bool TBuilderPageMaster::ClosePage(TBasePageModel* aPage, bool QueryMode, bool NoQuery)
{
    // Keys typed after closing the page that had the keyboard go to the page that takes its
    // place, as they do when the focus was nowhere.
    const QWidget* sheet = aPage ? aPage->UnderlyingControl() : nullptr;
    // The focus must be looked at before the page closes, since its sheet may be gone afterwards
    // and the question could no longer be answered.
    const QWidget* focus = QApplication::focusWidget();
    const bool hadFocus = sheet && focus && (focus == sheet || sheet->isAncestorOf(focus));
    const bool result = TPageMasterModel::ClosePage(aPage, QueryMode, NoQuery);
    // A mere query, a refusal or an empty master leaves the focus alone.
    if (!result || QueryMode || PageCount() == 0)
        return result;
    const QWidget* now = QApplication::focusWidget();
    // If the closed page did not have the focus and another widget has it now, such as a field in
    // a side panel, it is left there. No focus, or focus on a bare window, counts as nowhere.
    if (!hadFocus && now && !now->isWindow())
        return result;
    if (auto* buffer = qobject_cast<TBufferPage*>(ActivePage()); buffer && buffer->Memo())
        buffer->Memo()->setFocus(Qt::OtherFocusReason);
    else if (ActivePage() && ActivePage()->UnderlyingControl())
        ActivePage()->UnderlyingControl()->setFocus(Qt::OtherFocusReason);
    return result;
}

// Builds the caption from the file name without its folder: "main.py" when saved, "main.py*" when
// modified, "main.py**" when never saved. The last case wins over the second.
void TBuilderPageMaster::PageChanged(TBasePageModel* aPage)
{
    auto* buffer = qobject_cast<TBufferPage*>(aPage);
    if (buffer == nullptr)
        return;
    QString caption = QFileInfo(buffer->FileName()).fileName();
    if (buffer->NewAndUnsaved())
        caption += QStringLiteral("**");
    else if (buffer->GetModified())
        caption += QLatin1Char('*');
    buffer->SetCaption(caption);
}

// A buffer in the background is ignored, so its caret cannot overwrite the position shown for the
// active one.
void TBuilderPageMaster::UpdateCaretPanel(TBufferPage* aBuffer)
{
    if (fStatusBar && aBuffer == ActiveBuffer() && aBuffer->Memo())
        fStatusBar->SetPanelText(1, CaretPanelText(*aBuffer->Memo()));
}

// Reads the active buffer, whichever page caused the call. Panel 0 holds the note, 1 the caret, 2
// the modified state, 3 the read-only mark and 4 the encoding, and without a buffer these five are
// emptied.
void TBuilderPageMaster::UpdateStatusBar()
{
    if (!fStatusBar)
        return;
    TBufferPage* buffer = ActiveBuffer();
    if (buffer && buffer->Memo()) {
        TCoreEditorControl* memo = buffer->Memo();
        fStatusBar->SetPanelText(1, CaretPanelText(*memo));
        fStatusBar->SetPanelText(2, buffer->GetModified() ? QStringLiteral("Modified") : QString());
        fStatusBar->SetPanelText(
            4, TceHelpers::EncodingDisplayName(memo->FileEncoding(), memo->FileHasBOM()));
        fStatusBar->SetPanelText(3, buffer->ReadOnly() ? QStringLiteral("Read-only") : QString());
        fStatusBar->SetPanelText(0, buffer->StatusNote());
    } else {
        for (int panel : {1, 2, 4, 3, 0})
            fStatusBar->SetPanelText(panel, QString());
    }
}

void TBuilderPageMaster::DoDocumentEvent(TDocumentEvent aDocumentEvent, TBasePageModel* ThePage,
                                         const QString& Data1, void* Data2, intptr_t& Data3)
{
    auto* buffer = qobject_cast<TBufferPage*>(ThePage);
    switch (aDocumentEvent) {
    case dePageOpened:
        if (buffer) {
            if (QWidget* sheet = buffer->UnderlyingControl())
                sheet->setToolTip(buffer->FileName());
            // The mark is first taken from the file when the page opens. Later saves set it
            // themselves.
            buffer->SetReadOnly(HasFileAttribute(buffer->FileName(), faReadOnly));
            UpdateStatusBar();
        }
        break;
    case dePageChanged:
        UpdateStatusBar();
        break;
    case dePageSaved:
        // The save itself decides about the read-only mark.
        if (buffer)
            UpdateStatusBar();
        break;
    // Data1 carries the old name here. Going from "a.py" to "b.PY" keeps the hooks, while "a.py"
    // to "a.txt" installs them anew.
    case dePageFileNameChanged:
        if (buffer) {
            if (QWidget* sheet = buffer->UnderlyingControl())
                sheet->setToolTip(buffer->FileName());
            // The language profile follows the extension.
            if (FileExt(buffer->FileName()).compare(FileExt(Data1), Qt::CaseInsensitive) != 0)
                buffer->InstallLanguageHooks();
        }
        break;
    default:
        break;
    }
    // Comes last and for each event, so whatever the base class does with it meets a page whose
    // mark and hooks are already up to date.
    TPageMasterModel::DoDocumentEvent(aDocumentEvent, ThePage, Data1, Data2, Data3);
}
