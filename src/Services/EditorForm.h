#pragma once
// One editor window: the tabs with their page host, a status bar for the active buffer, the
// context menus of the editors and of the tabs, and the window's own actions.
#include "Editor/BufferPage.h"

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QStatusBar;
class TBreakpoint;
class TIDETheme;
class TThemeObserverLink;
class TPageMasterView;

// What the editor window calls outside the editor layer. The main window and the dialogs fill
// these in as they come; an entry left empty does nothing (a main action not found is left out
// of the menus).
struct TEditorFormServices
{
    // The main action of that name ("actFileClose", "actEditCut", "actGotoLine", ...). By
    // default the action of that name under the IDE's main window.
    std::function<QAction*(const QString& aName)> MainAction;
    // A search for the text, match case off, whole words on, no regular expression: over the
    // active document only, or over the active project. The results window shows it.
    std::function<void(const QString& aText, bool aWholeProject)> SearchSelectedText;
    std::function<void(TBreakpoint* aBreakpoint)> ShowBreakpointProperties;
    // The options dialog, opened on the page "/Editor".
    std::function<void()> ShowEditorOptions;
    // Files and folders dropped on an editor window. By default the editor service opens them.
    std::function<void(const QStringList& aFiles)> DropFiles;
    // The breakpoint on the buffer's caret line, nullptr when there is none. The debugger
    // installs it.
    std::function<TBreakpoint*(TBufferPage* aBuffer)> BreakpointAtCaret;
};
TEditorFormServices& EditorFormServices();

// The status bar's encoding panel: a click pops up the format menu; the mouse over it darkens
// it by 5 per cent.
class TEncodingPanel : public QLabel
{
    Q_OBJECT

public:
    explicit TEncodingPanel(QWidget* parent = nullptr);

    QColor Color() const { return fColor; }
    // The colour the panel returns to when the mouse leaves (a new theme's status bar colour).
    void SetBaseColor(const QColor& aColor);

signals:
    void Clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Each of red, green and blue moved by aPercent * 2.55, kept within 0..255.
    void Shade(int aPercent);

    QColor fColor;
    bool fHovered = false;
};

// The status bar's note panel: it takes the room the other panels leave and never makes the
// window wider; a note too long for it shows its start and an ellipsis, and the whole note is its
// tooltip then.
class TNotePanel : public QLabel
{
    Q_OBJECT

public:
    explicit TNotePanel(QWidget* parent = nullptr);

    void SetNote(const QString& aNote);
    // What the panel paints: the note, or its start and an ellipsis where it does not fit.
    QString DisplayedText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateToolTip();
};

class TEditorForm : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(TBuilderPageMaster* PageMaster READ PageMaster)

public:
    // Sends the page host's notifications to the editor service.
    explicit TEditorForm(QWidget* parent = nullptr);
    ~TEditorForm() override;

    TBuilderPageMaster* PageMaster() const { return fPageMaster.get(); }
    TPageMasterView* PageMasterControl() const { return fPageMasterControl; }
    QStatusBar* StatusBar() const { return fStatusBar; }
    // Panels 0 to 4; panel 4 shows its text in EncodingPanel.
    QString PanelText(int aIndex) const;
    void SetPanelText(int aIndex, const QString& aText);
    TEncodingPanel* EncodingPanel() const { return fEncodingPanel; }
    QMenu* popBuffers() const { return fPopBuffers; }
    QMenu* popTabs() const { return fPopTabs; }
    QMenu* popFileFormating() const { return fPopFileFormating; }

    // The enabled states of this window's actions, from the active buffer (EditorActionsUpdate
    // and SearchInXXXUpdate).
    void UpdateActions();
    // Of every editor window and of the shared format actions.
    static void UpdateAllActions();

    // The editor service learns which window the focused control lies in.
    static void InstallActiveControlTracker();

    QAction* actSearchInThisFile;
    QAction* actSearchInProject;
    QAction* actReloadFile;
    QAction* actNextPage;
    QAction* actPrevPage;
    QAction* actCloseAll;
    QAction* actLocateInShell;
    QAction* actCommandPrompt;
    QAction* actCopyFilenametoClipboard;
    QAction* actCarbonCopyRight;
    QAction* actCarbonCopyInNewWindow;
    QAction* actShowShellMenu;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitCaretPanel(bool aAnew);
    // Colours the status bar as the theme's "Editor.Statusbar" says.
    void ApplyTheme(const TIDETheme* aTheme);
    void CreateActions();
    void CreateMenus();
    // The text to search for: a selection on one line, else the word at the caret; empty when
    // neither is there.
    static QString SearchText();
    void popBuffersPopup();
    void dxStatusBar1Panels3Click();
    void CarbonCopy(int aPosition);
    void miTabGroupRightClick();

    QWidget* fPnlEditor;
    TPageMasterView* fPageMasterControl;
    QStatusBar* fStatusBar;
    std::unique_ptr<TThemeObserverLink> fThemeLink;
    std::array<QLabel*, 4> fPanels{};
    TEncodingPanel* fEncodingPanel;
    QObject* fEditorActionList;
    QMenu* fPopBuffers;
    QMenu* fPopTabs;
    QMenu* fPopFileFormating = nullptr;
    QAction* fPmiBreakProps = nullptr;
    QMenu* fSubitemSearchText = nullptr;
    QAction* fMiTabGroupRight = nullptr;
    std::unique_ptr<TBuilderPageMaster> fPageMaster;
};

// The page host's view of an editor window's status bar.
class TStatusBarStub : public IStatusBar
{
public:
    explicit TStatusBarStub(TEditorForm* aStatusBar) : fStatusBar(aStatusBar) {}

    QString GetPanelText(int aIndex) override;
    void SetPanelText(int aIndex, const QString& aText) override;

private:
    QPointer<TEditorForm> fStatusBar;
};
