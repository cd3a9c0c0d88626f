#pragma once
// The text-file page of the editor tabs and the page host of one editor window.
#include "Editor/BufferPageEx.h"
#include "Platform/uPrompts.h"

#include <QDateTime>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TBuilderPageMaster;
class TBufferPage;

// The editor window's status bar as the page host sees it. Panels: 0 the active page's status
// note, 1 caret position, 2 modified text, 3 read-only text, 4 encoding.
class IStatusBar
{
public:
    virtual ~IStatusBar() = default;
    virtual QString GetPanelText(int aIndex) = 0;
    virtual void SetPanelText(int aIndex, const QString& aText) = 0;
};

// The clipboard, undo and focus operations of a page, for the main window's edit actions.
class IEditOperations
{
public:
    virtual ~IEditOperations() = default;
    virtual bool CanCut() = 0;
    virtual bool CanCopy() = 0;
    virtual bool CanPaste() = 0;
    virtual bool CanDelete() = 0;
    virtual bool CanUndo() = 0;
    virtual bool CanRedo() = 0;
    virtual bool CanSelectAll() = 0;
    virtual bool IsFocused() = 0;
    virtual void CutToClipBoard() = 0;
    virtual void Paste() = 0;
    virtual void CopyToClipboard() = 0;
    virtual void Delete() = 0;
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    virtual void SelectAll() = 0;
    virtual void Focus() = 0;
};

class ICodeCompletionTarget
{
public:
    virtual ~ICodeCompletionTarget() = default;
    virtual bool CanInvokeCodeCompletion() = 0;
    virtual bool CanInvokeParameterCalltips() = 0;
    virtual void InvokeCodeCompletion() = 0;
    virtual void InvokeParameterCallTips() = 0;
};

// What a buffer asks of the services above the editor. They install it when the layers are
// connected (ConnectLayers); an entry that is not installed does what a missing service would:
// nothing, or the answer given here.
struct TBufferPageServices
{
    // The error dialog.
    std::function<void(const QString& aMessage)> ShowError;
    // mrYes for "Save", mrNo for "Don't Save", mrCancel otherwise (also when not installed).
    std::function<TModalResult(const QString& aFileName)> AskSave;
    // True when the user chose the first button; false when not installed.
    std::function<bool(const QString& aMessage, const QString& aYesText, const QString& aNoText,
                       bool aIsWarning)>
        AskYesNo;
    // Installs the language profile of the buffer's extension.
    std::function<void(TBufferPage* aBuffer)> InstallLanguageHooks;
    // The filter of the save dialogs.
    std::function<QString()> DialogFilter;
    // Moves the buffers open under aOld (and the file, when there is one) to aNew; false when
    // that failed and the move must stop.
    std::function<bool(const QString& aOld, const QString& aNew)> MoveBuffer;
    std::function<void(TBufferPage* aBuffer)> InvokeCodeCompletion;
    std::function<void(TBufferPage* aBuffer)> InvokeParameterCallTips;
    // The text changed without an edit (a template was loaded).
    std::function<void(TBufferPage* aBuffer)> BufferModified;
};
TBufferPageServices& BufferPageServices();

extern const QString IID_IEditOperations;
extern const QString IID_ICodeCompletionTarget;

// The edit operations on one buffer's editor control.
class TBasicEditOpImplementor : public IEditOperations
{
public:
    explicit TBasicEditOpImplementor(TBufferPage* aPage) : fPage(aPage) {}

    bool CanCut() override;
    bool CanCopy() override;
    bool CanPaste() override;
    bool CanDelete() override { return true; }
    bool CanUndo() override;
    bool CanRedo() override;
    bool CanSelectAll() override { return true; }
    bool IsFocused() override;
    void CutToClipBoard() override;
    void Paste() override;
    void CopyToClipboard() override;
    void Delete() override;
    void Undo() override;
    void Redo() override;
    void SelectAll() override;
    void Focus() override;

private:
    TCoreEditorControl* Memo() const;

    TBufferPage* fPage;
};

// One file in a tab: its editor control, saving, save-as and move-as, and the save question
// before it closes.
class TBufferPage : public TBufferPageEx, public ICodeCompletionTarget
{
    Q_OBJECT

public:
    explicit TBufferPage(TPageMasterModel* aMaster);
    ~TBufferPage() override;

    bool CanClose() override;
    Q_INVOKABLE void DoUnderlyingControlReady() override;
    void SetFileName(const QString& Value) override;
    bool GetModified() const override;
    void SetModified(bool Value) override;
    void SetNewAndUnsaved(bool Value) override;
    int QueryInterface(const QString& IID) override;

    // Stores the name without any event and installs the language profile of its extension.
    void InitFileName(const QString& aFileName);
    void MemoStatusChanged(TceStatusChangeReason Reason);

    Q_INVOKABLE bool CanInvokeCodeCompletion() override { return true; }
    Q_INVOKABLE bool CanInvokeParameterCalltips() override { return true; }
    Q_INVOKABLE void InvokeCodeCompletion() override;
    Q_INVOKABLE void InvokeParameterCallTips() override;
    Q_INVOKABLE void InvalidateEditor();
    Q_INVOKABLE void InvalidateEditorLine(int line);
    Q_INVOKABLE void InvalidateEditorGutterLine(int line);

    // A plain save under the current name.
    bool Save();
    // Asks for a name and moves the placeholder file there.
    bool SaveNewAndUnsaved();
    // Writes under aNewName (asked for when empty); Move also takes the old file along.
    bool SaveOrMoveAs(const QString& aNewName, bool Move);

    IEditOperations* EditOpImplementor() const { return fEditOpImplementor.get(); }
    TBuilderPageMaster* PageMaster() const { return fMaster; }

    // Remembers the empty file written for a new document, so that only that file, still
    // untouched, is ever deleted for it.
    void RememberPlaceholder();
    bool HasPlaceholder() const { return fPlaceholderKnown; }

protected:
    void SetMaster(TPageMasterModel* aMaster) override;

private:
    friend class TBuilderPageMaster;

    void InstallLanguageHooks();
    QString AskNewName(const QString& aOld, const QString& aOldExt, bool Move);
    // False when the write failed or was refused; a failure is shown, the old file kept.
    bool WriteTo(const QString& aFileName);
    void DeletePlaceholder();

    TBuilderPageMaster* fMaster;
    std::unique_ptr<TBasicEditOpImplementor> fEditOpImplementor;
    bool fPlaceholderKnown = false;
    qint64 fPlaceholderSize = 0;
    QDateTime fPlaceholderTime;
};

// The page host of one editor window: opens files into pages, makes new buffers, saves and
// closes them, keeps the captions and the status bar current.
class TBuilderPageMaster : public TPageMasterModel
{
    Q_OBJECT
    Q_PROPERTY(TBufferPage* ActiveBuffer READ ActiveBuffer WRITE SetActiveBuffer)
    Q_PROPERTY(QStringList HighLighters READ HighLighters)
    Q_PROPERTY(QMenu* MemosPopup READ MemosPopup WRITE SetMemosPopup)

public:
    explicit TBuilderPageMaster(IPageMasterView* Adaptor, QObject* parent = nullptr);
    ~TBuilderPageMaster() override;

    static TBasePageModelClass BufferPageClass();

    // The name arrives normalised. Raises EFileStreamError for a file that cannot be read; a
    // failure leaves no page behind and the previous page active again.
    Q_INVOKABLE bool OpenBuffer(const QString& aFileName, bool NoFocus);
    TBufferPage* NewBuffer(const QString& aFileName, const QString& aTemplateFile);
    Q_INVOKABLE bool SaveAllPages();
    Q_INVOKABLE bool SaveActivePage();
    Q_INVOKABLE bool SaveCurrentPageAs(const QString& aNewName);
    Q_INVOKABLE bool MoveCurrentPageAs(const QString& aNewName);
    Q_INVOKABLE bool SavePage(int aIndex);
    Q_INVOKABLE bool CheckAllPagesSaved();
    Q_INVOKABLE int FindBufferIndex(const QString& aFileName);
    Q_INVOKABLE bool CloseActivePage();
    Q_INVOKABLE bool CloseAllPages();
    Q_INVOKABLE void UpdateStatusBar();
    // Only the caret's panel, and only for the active buffer.
    void UpdateCaretPanel(TBufferPage* aBuffer);

    void PageChanged(TBasePageModel* aPage) override;
    void DoDocumentEvent(TDocumentEvent aDocumentEvent, TBasePageModel* ThePage,
                         const QString& Data1, void* Data2, intptr_t& Data3) override;
    bool ClosePage(TBasePageModel* aPage, bool QueryMode, bool NoQuery) override;

    TBufferPage* ActiveBuffer() const;
    void SetActiveBuffer(TBufferPage* Value);
    const QStringList& HighLighters() const { return fHighLighters; }
    QMenu* MemosPopup() const { return fMemosPopup; }
    void SetMemosPopup(QMenu* Value) { fMemosPopup = Value; }
    IStatusBar* StatusBar() const { return fStatusBar.get(); }
    void SetStatusBar(std::unique_ptr<IStatusBar> Value) { fStatusBar = std::move(Value); }

private:
    void Raise(TDocumentEvent aEvent, TBasePageModel* aPage, const QString& aData1 = QString());

    QStringList fHighLighters;
    QPointer<QMenu> fMemosPopup;
    std::unique_ptr<IStatusBar> fStatusBar;
};
