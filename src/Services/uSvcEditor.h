#pragma once
// The editor service: documents, editor windows and the editor event bus.
#include "Editor/FileEncodings.h"
#include "Editor/PageMasterModel.h"
#include "Platform/ObserverList.h"
#include "Services/EditorEvents.h"
#include "Services/EditorForm.h"
#include "Services/uServiceManager.h"

#include <QFlags>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QSplitter;
class TBufferPage;
class TFileFormattingActions;
class TIDEHistory;
class TLanguageProfiles;

Q_MOC_INCLUDE("Services/IDEHistory.h")
Q_MOC_INCLUDE("Editor/uLanguageProfiles.h")

enum TOpenOption
{
    // A file that cannot be opened is reported by the result only.
    ooDontShowErrors = 0x1,
    // Never treat the name as a project.
    ooProjectResourceAsFile = 0x2,
    // Open without activating the new page.
    ooNoFocus = 0x4
};
Q_DECLARE_FLAGS(TOpenOptions, TOpenOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TOpenOptions)

enum TLocateOption
{
    loCenter = 0x1,
    // Remember the current position in the back list first.
    loAddToNavLists = 0x2
};
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

enum TNewEditorPosition
{
    nepRight,
    nepBottom,
    nepFloating
};

enum TEditorServiceStateFlag
{
    essOpening = 0x1,
    essClosing = 0x2
};
Q_DECLARE_FLAGS(TEditorServiceState, TEditorServiceStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TEditorServiceState)

using TEachBufferFunc = std::function<void(TBufferPage*)>;

class TEditorService : public TCustomIDEService
{
    Q_OBJECT
    Q_PROPERTY(TEditorForm* ActiveEditor READ ActiveEditor WRITE SetActiveEditor)
    Q_PROPERTY(TBufferPage* ActiveBuffer READ ActiveBuffer)
    Q_PROPERTY(TBasePageModel* ActivePage READ ActivePage)
    Q_PROPERTY(bool HasAnyPage READ HasAnyPage)
    Q_PROPERTY(bool HasActiveBuffer READ HasActiveBuffer)
    Q_PROPERTY(int EditorWindowsCount READ EditorWindowsCount)
    Q_PROPERTY(bool CanNavigateBack READ CanNavigateBack)
    Q_PROPERTY(bool CanNavigateForward READ CanNavigateForward)
    Q_PROPERTY(TIDEHistory* History READ History)
    Q_PROPERTY(TLanguageProfiles* Languages READ Languages)
    Q_PROPERTY(int PagesCount READ PagesCount)
    Q_PROPERTY(int State READ StateValue)

public:
    TEditorService();
    ~TEditorService() override;

    // ---- Life cycle ----
    void Initialize() override;
    void ApplicationLoaded() override;
    void LoadSettings() override;
    void SaveSettings() override;
    void Finalize() override;

    // ---- Event bus ----
    // An observer is called once however often it registers.
    void RegisterEventObserver(IEditorEventObserver* aObserver);
    // Every registration adds a call; the token removes it again.
    int RegisterEventObserver(TEditorEventObserverFunc aObserverFunc);
    void UnRegisterEventObserver(IEditorEventObserver* aObserver);
    void UnRegisterEventObserver(int aToken);
    // Interfaces first, then closures, each in registration order, all with the same record.
    // Exceptions of observers go on to the caller.
    void NotifyEventObservers(TEditorEventRecord& aEventRecord);
    // The handler of every editor window's page host.
    void Handle_EditorForm_PageMaster_DocumentEvent(TDocumentEvent aDocumentEvent,
                                                    TBasePageModel* aPage, const QString& Data1,
                                                    void* Data2, intptr_t& Data3);
    // Renames every buffer open under OldName, then raises eetDocumentRenamed.
    Q_INVOKABLE void FixBufferRenaming(const QString& OldName, const QString& NewName);

    // ---- Documents ----
    bool Open(const QString& aFileName, TOpenOptions Options);
    // For scripts: opens without error dialogs whatever the integer says.
    Q_INVOKABLE bool Open(const QString& aFileName, int Options);
    // Opens each name in order; results are ignored.
    void Open(const QStringList& aFileList);
    Q_INVOKABLE TBufferPage* NewDocument(const QString& aFileName, bool aCreateFile,
                                         const QString& aTemplateFile);
    Q_INVOKABLE TBufferPage* NewDocumentForActiveProject(const QString& aFileName,
                                                         const QString& aTemplateFile);
    Q_INVOKABLE bool SaveActiveBuffer();
    Q_INVOKABLE bool SaveAllBuffers();
    Q_INVOKABLE bool SaveActiveBufferAs(const QString& aNewName);
    Q_INVOKABLE bool MoveActiveBufferAs(const QString& aNewName);
    Q_INVOKABLE bool CloseActivePage();
    // False at the first page that refuses to close; the last window goes first.
    Q_INVOKABLE bool CloseAllPages();
    Q_INVOKABLE void CloseOtherPages();
    Q_INVOKABLE bool AnyUnsavedBuffers();
    Q_INVOKABLE bool RenameBuffer(const QString& aOldName, const QString& aNewName, bool ShowError,
                                  bool ConfirmOverwrite);
    // Why the last RenameBuffer answered false; empty after one that did not.
    QString LastRenameError() const { return fLastRenameError; }
    Q_INVOKABLE bool ReloadActiveBuffer();
    bool ReloadActiveBufferAs(TceFileEncoding WithEncoding);
    Q_INVOKABLE TBufferPage* FindBuffer(const QString& AFileName);
    void ForEachBuffer(const TEachBufferFunc& EachPageFunc);
    Q_INVOKABLE bool IsBuffer(TBasePageModel* aPage) const;
    // Raises for a page of another class.
    Q_INVOKABLE TBufferPage* AsBuffer(TBasePageModel* aPage) const;
    void RegisterPageClass(const TBasePageModelClass& aPageClass);
    Q_INVOKABLE void RepaintAllEditors(const QString& HintFileName, int HintLine);
    // nullptr past the end: the pages of all windows, window by window.
    Q_INVOKABLE TBasePageModel* GetPage(int i) const;

    // ---- Positions and navigation ----
    bool Locate(const QString& aFile, int aLine, int aCol, TLocateOptions LocateOptions);
    Q_INVOKABLE void NavigateBack();
    Q_INVOKABLE void NavigateForward();

    // ---- Editor windows ----
    TEditorForm* NewEditorWindow(TNewEditorPosition Position);
    void DestroyEditorWindow(TEditorForm* aEditorForm);
    Q_INVOKABLE void ToggleFullScreen();

    // ---- Search ----
    // The find bar on the active buffer, with the replace field or without it.
    Q_INVOKABLE void ShowSearch(bool ShowReplace);
    // The next or previous match of the find bar; the bar opens on the active buffer first when
    // it is elsewhere.
    Q_INVOKABLE void SearchNext(bool SearchPrevious);
    TEditorForm* EditorWindow(int i) const;

    // ---- Languages ----
    // Installs the language profile of the buffer's extension.
    void InstallHooksToBuffer(TBufferPage* aBuffer);
    // The filter of the save dialogs.
    QString DialogFilter() const;

    // ---- Properties ----
    TEditorForm* ActiveEditor() const { return fActiveEditor; }
    // Only one of this service's windows can become the active one.
    void SetActiveEditor(TEditorForm* Value);
    TBufferPage* ActiveBuffer() const;
    TBasePageModel* ActivePage() const;
    bool HasAnyPage() const;
    bool HasActiveBuffer() const;
    int EditorWindowsCount() const;
    bool CanNavigateBack() const { return !fNavBackList.empty(); }
    bool CanNavigateForward() const { return !fNavForwList.empty(); }
    TIDEHistory* History() const { return fHistory.get(); }
    TLanguageProfiles* Languages() const { return fLanguages.get(); }
    int PagesCount() const;
    TEditorServiceState State() const { return fState; }

    // The line-end, byte-order-mark, encoding and reload-as actions of every editor window and
    // of the main window's buttons; made at the first call.
    TFileFormattingActions* FileFormattingActions();

    // The panel of the main window that holds the editor windows; the main window hands it over
    // when it is made and takes it back (nullptr) when it goes. Its child "lblPlaceholder" is
    // shown while there is no editor window.
    void SetHostPanel(QWidget* aPanel);

private:
    QString fLastRenameError;
    // The tab controls' gestures reach the active buffer and the desktop helpers.
    void ConnectTabGestures();
    struct TNavEntry
    {
        QString FileName;
        int Line;
        int Column;
    };

    int StateValue() const { return int(fState); }
    bool NotifyOpening(const QString& aFileName);
    bool OpenPageClass(const QString& aName, bool NoFocus);
    void EnsureEditorWindow(bool aReuseActive);
    QSplitter* EditorSplitter();
    void ShowPlaceholder();
    QString UniqueNewFileName(const QString& aFileName);
    bool ReloadActive(const std::function<void(TBufferPage*)>& aLoad);
    void PushNav(std::vector<TNavEntry>& aList);
    void NavigateFrom(std::vector<TNavEntry>& aFrom, std::vector<TNavEntry>& aTo);

    TObserverList<IEditorEventObserver*> fObservers;
    TObserverList<TEditorEventObserverFunc> fObserverFuncs;
    QList<QPointer<TEditorForm>> fEditorWindows;
    QPointer<TEditorForm> fActiveEditor;
    QPointer<QSplitter> fSplitter;
    QPointer<QWidget> fHostPanel;
    QPointer<QWidget> fFullScreenParent;
    TEditorServiceState fState;
    std::vector<TNavEntry> fNavBackList;
    std::vector<TNavEntry> fNavForwList;
    QList<TBasePageModelClass> fRegisteredPageClasses;
    std::unique_ptr<TIDEHistory> fHistory;
    std::unique_ptr<TLanguageProfiles> fLanguages;
    std::unique_ptr<TFileFormattingActions> fFileFormattingActions;
};

extern TEditorService* EditorService;
