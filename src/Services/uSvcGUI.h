#pragma once
// The GUI service: dialogs, tool windows, docking layouts and the output window.
#include "Platform/uInternalLog.h"
#include "Platform/uPrompts.h"
#include "Services/uServiceManager.h"
#include "Services/uToolWindows.h"

#include <QFlags>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QDockWidget;
class QWidget;

Q_MOC_INCLUDE(<QWidget>)

enum TLayoutState
{
    lssActivating = 0x1,
};
Q_DECLARE_FLAGS(TLayoutStates, TLayoutState)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLayoutStates)

// A named docking layout, kept in its own file in the layouts folder.
class TIDELayout : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString FileName READ FileName)

public:
    explicit TIDELayout(const QString& aName);

    const QString& Name() const { return fName; }
    void SetName(const QString& Value) { fName = Value; }
    // The layouts folder + Name + ".layout".
    QString FileName() const;

private:
    QString fName;
};

class TGUIService : public TCustomIDEService
{
    Q_OBJECT
    Q_PROPERTY(int State READ StateValue WRITE SetStateValue)
    Q_PROPERTY(TIDELayout* ActiveLayout READ ActiveLayout WRITE SetActiveLayout)
    Q_PROPERTY(TIDELayout* DebugLayout READ DebugLayout WRITE SetDebugLayout)
    Q_PROPERTY(int LayoutCount READ LayoutCount)
    Q_PROPERTY(int ToolBoxCount READ ToolBoxCount)

public:
    TGUIService();
    ~TGUIService() override;

    // The window whose dock panels the service arranges: the one given here, else the main
    // window of the facade.
    QMainWindow* MainWindow() const;
    void SetMainWindow(QMainWindow* Value) { fMainWindow = Value; }

    // ---- Dialogs ----
    Q_INVOKABLE void ExecuteErrorDialog(const QString& Msg);
    // mrYes for "Save", mrNo for "Don't Save", mrCancel for anything else.
    Q_INVOKABLE TModalResult ExecuteSaveDialog(const QString& FileName);
    // mrYes when the first button was chosen, mrNo in every other case.
    Q_INVOKABLE TModalResult ExecuteYesNoDialog(const QString& Msg, const QString& YesText,
                                                const QString& NoText, bool IsWarning);

    // ---- Output ----
    // Safe from any thread; nothing happens while there is no output window. The channel does
    // not change where the text goes.
    Q_INVOKABLE void Write(const QString& S, int ChannelId);
    Q_INVOKABLE void WriteLn(const QString& S, int ChannelId);

    // ---- Lookups for scripts ----
    Q_INVOKABLE QWidget* FindFormByName(const QString& Name) const;
    Q_INVOKABLE QObject* FindComponentByName(QObject* Form, const QString& ComponentName) const;

    // ---- Layouts ----
    TLayoutStates State() const { return fState; }
    void SetState(TLayoutStates Value) { fState = Value; }
    TIDELayout* ActiveLayout() const { return fActiveLayout; }
    // Stores the layout and applies it.
    void SetActiveLayout(TIDELayout* Value);
    TIDELayout* DebugLayout() const { return fDebugLayout; }
    void SetDebugLayout(TIDELayout* Value) { fDebugLayout = Value; }
    int LayoutCount() const { return int(fLayouts.size()); }
    int ToolBoxCount() const { return int(fToolBoxes.size()); }
    Q_INVOKABLE TIDELayout* GetLayout(int Index) const;
    Q_INVOKABLE TIDELayout* FindLayout(const QString& Name) const;
    // The tool window's form; scripts reach its own class through the meta-object.
    Q_INVOKABLE QWidget* GetToolBox(int Index) const;

    Q_INVOKABLE void SaveActiveLayout();
    Q_INVOKABLE void SaveActiveLayoutAs();
    Q_INVOKABLE void RemoveLayout(TIDELayout* aLayout);

    // The entries of the main window's layout box: one per layout, in order, the debugging
    // layout's marked " <debug layout>".
    QStringList LayoutBoxItems() const;

    // The tool windows the service creates at initialisation, in order of registration. A factory
    // registered under a class name already known replaces it.
    using TToolBoxFactory = std::function<IToolBox*()>;
    static void RegisterToolBoxFactory(const QString& aClassName, TToolBoxFactory aFactory);

    // A first start builds the default arrangement as it loads; its file is written here, once
    // the window has painted its first frame (the write waits for the disk), or at the latest
    // when the settings are saved or the service is finalized. Does nothing otherwise.
    void SaveBuiltDefaultLayout();

    void Initialize() override;
    void LoadSettings() override;
    void SaveSettings() override;
    void ApplicationLoaded() override;
    void Finalize() override;

signals:
    // The main window refills its layout box: the layouts were loaded, one was saved under a
    // name, or one was removed.
    void LayoutListChanged();

private:
    int StateValue() const { return int(fState); }
    void SetStateValue(int Value) { fState = TLayoutStates(Value); }

    TIDELayout* AddLayout(const QString& aName);
    void ApplyLayout(TIDELayout& aLayout);
    void SaveLayout(TIDELayout& aLayout);
    void BuildDefaultArrangement();
    QDockWidget* PanelOf(const QString& aClassName) const;
    void FreeToolBoxes();
    void FlushPendingOutput();
    // A restore marker left by a start that died restoring a layout: sets that layout aside.
    void SetAsideLayoutOfLastCrash();

    TLayoutStates fState;
    std::vector<std::unique_ptr<TIDELayout>> fLayouts;
    TIDELayout* fActiveLayout = nullptr;
    TIDELayout* fDebugLayout = nullptr;
    struct TToolBoxEntry
    {
        QPointer<QWidget> Form;
        IToolBox* ToolBox;
    };
    std::vector<TToolBoxEntry> fToolBoxes;
    std::vector<QPointer<QDockWidget>> fPanels;
    QPointer<QMainWindow> fMainWindow;
    bool fBuildDefaultLayout = false;
    // The default arrangement was built and its file is still to be written.
    bool fDefaultLayoutUnsaved = false;
    // A layout or the default arrangement has been applied to the panels.
    bool fArranged = false;
    // What the output window is told once it exists: a layout set aside at the start.
    QString fSetAsideNotice;
    QString fSetAsideName;
    // Text written by other threads that the main thread has not taken yet.
    std::mutex fPendingLock;
    QString fPendingOutput;
};

extern TGUIService* GUIService;

// The output channel of the IDE's own diagnostics, such as the reason of a failure that no dialog
// shows. Base code writes there through WriteInternal (Platform/uInternalLog.h).
constexpr int InternalChannel = 255;

// The name of the built-in layout.
extern const char* const DefaultLayoutName; // "default layout"
