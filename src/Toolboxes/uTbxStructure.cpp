/*
 * Keeps an outline tree for each open Python page in a stacked widget and shows the one of the
 * active page, or an empty default tree for other pages. Editor events create, switch and free the
 * trees; code service events load, stop and clear them. fTrees ties a page to its tree, and both
 * sides can vanish on their own, so entries are tested before use. A load runs over several turns
 * of the event loop and must ask whether its outline is still in the cache. Renames are handled
 * one turn later, when the code service has dealt with them. The jump action works on the current
 * node of the active page's tree.
 */
#include "Toolboxes/uTbxStructure.h"

#include "Editor/BufferPage.h"
#include "Editor/ThemeStyle.h"
#include "Platform/TColor.h"
#include "Platform/uFinalizing.h"
#include "Platform/uShortcuts.h"
#include "Services/uAppOptions.h"
#include "Services/uGUIThemes.h"
#include "Services/uShortcutManager.h"
#include "Services/uSvcCodeService.h"
#include "Services/uSvcEditor.h"
#include "Utils/uCommonFunctions.h"

#include <QAction>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using CodeExplorers::TNodeData;
using CodeExplorers::TSimple_CodeExplorer;

TtbxStructure* tbxStructure = nullptr;

namespace {

// Text added to the consistency errors below: "-1" while the program is shutting down, else "0".
QString FinalizingFlag()
{
    return IsIDEFinalizing() ? QStringLiteral("-1") : QStringLiteral("0");
}

// A load of the tree reads the outline between two turns of the event loop: only while the cache
// still holds it.
std::function<bool()> ModuleStillInstalled(const QString& aFileName,
                                           const TModuleNameSpace* aModule)
{
    // The name is copied, and the module pointer is only compared, never followed, because the
    // outline may have been freed by the time the load asks. A cache item that is gone or holds
    // another module ends the load.
    return [aFileName, aModule] {
        const TnsCacheItem* item =
            CodeService ? CodeService->NameSpaces()->FindItem(aFileName) : nullptr;
        return item && item->Module == aModule;
    };
}

TBufferPage* PythonBuffer(TBasePageModel* aPage)
{
    // The cast also yields null for a null page and for pages that are not text buffers, so
    // callers can pass whatever page they have.
    auto* buffer = qobject_cast<TBufferPage*>(aPage);
    return buffer && IsPythonFile(buffer->FileName()) ? buffer : nullptr;
}

} // namespace

// ---- Observers ------------------------------------------------------------------------------

void TCodeServiceObserver::OnCodeServiceEvent(TCodeServiceEvent Event)
{
    TtbxStructure* window = ftbxStructure;
    if (!window || !Event.CacheItem)
        return;
    const TnsCacheItem* item = Event.CacheItem;
    // Every tree of the file: two pages may show it, and each must let go of the outline.
    switch (Event.EventKind) {
    // The trees keep their rows during a parse, so the window does not go blank while the new
    // outline is made.
    case ekUpdating:
        // The trees hold copies of what they show; only a load still reading the outline about
        // to be freed must stop.
        for (TSimple_CodeExplorer* tree : window->TreesOfFile(item->FileName, false))
            tree->CancelLoad();
        break;
    case ekUpdated:
        for (TSimple_CodeExplorer* tree : window->TreesOfFile(item->FileName, false)) {
            // A failed parse leaves no outline: the tree stays empty until the next one.
            if (item->Module) {
                tree->BeginLoad(item->Module, ModuleStillInstalled(item->FileName, item->Module),
                                item->Prepared);
            } else {
                // ProcessExpandedNodes comes before Clear, while the tree still has its nodes; the
                // other places that empty a tree keep this order.
                tree->ProcessExpandedNodes();
                tree->Clear();
            }
        }
        // The current node may have gone with the old rows, so the jump action is checked again.
        window->actJumpUpdate();
        break;
    case ekRemoving:
        // Passing true also finds trees that still show the removed outline under the name it had
        // before a rename.
        for (TSimple_CodeExplorer* tree : window->TreesOfFile(item->FileName, true)) {
            tree->ProcessExpandedNodes();
            tree->Clear();
            // Turns painting on again whatever state the tree was in, so that the emptied tree
            // gets drawn.
            tree->setUpdatesEnabled(true);
        }
        window->actJumpUpdate();
        break;
    }
}

void TEditorServiceObserver::OnEditorEvent(TEditorEventRecord& aEvent)
{
    TtbxStructure* window = ftbxStructure;
    // During shutdown the events are ignored, the closing of pages included; the trees then go
    // with the stacked widget that is their parent.
    if (!window || IsIDEFinalizing())
        return;
    switch (aEvent.EventType) {
    case eetDocumentOpened:
        // The tree is made here without asking for a parse. ShowActiveTree then finds it ready;
        // were it missing, it would make one itself and force a parse at once.
        if (TBufferPage* buffer = PythonBuffer(aEvent.ThePage)) {
            if (!window->TreeOf(buffer))
                // A big file's outline is parsed in the background once its text shows; its
                // installation fills the tree.
                window->LoadTree(window->CreateTree(buffer), buffer, false);
        }
        // A page opened in the background must not take the view from the active one.
        window->ShowActiveTree();
        break;
    case eetActiveDocumentChanged:
        window->ShowActiveTree();
        break;
    case eetDocumentClosing:
        window->FreeTree(aEvent.ThePage);
        // A count of 1 is taken to be the page that is closing, so no other page's tree is left to
        // show.
        if (EditorService && EditorService->PagesCount() == 1)
            window->pcFileViewCEsHolder->setCurrentWidget(window->fDefaultTree);
        window->actJumpUpdate();
        break;
    case eetDocumentRenamed:
        // The code service hears of the rename after this window and re-keys or drops the
        // outline then: the trees follow once every observer has run.
        if (!window->fRenameSyncPending) {
            // Several renames in one turn of the event loop lead to a single sync. With the window
            // as the timer's context, nothing runs if the window is destroyed first.
            window->fRenameSyncPending = true;
            QTimer::singleShot(0, window, [window] { window->SyncRenamedPages(); });
        }
        break;
    default:
        break;
    }
}

// ---- Window ---------------------------------------------------------------------------------

TtbxStructure::TtbxStructure(QWidget* parent)
    : TCustomToolBox(parent), Panel2(new QWidget(this)),
      pcFileViewCEsHolder(new QStackedWidget(Panel2)), popStructure(new QMenu(this)),
      actJump(new QAction(QStringLiteral("&Jump to Source"), this))
{
    setObjectName(QStringLiteral("tbxStructure"));
    setWindowTitle(QStringLiteral("Structure"));
    tbxStructure = this;
    FormCreate();
}

TtbxStructure::~TtbxStructure()
{
    FormDestroy();
    if (tbxStructure == this)
        tbxStructure = nullptr;
}

void TtbxStructure::FormCreate()
{
    Panel2->setObjectName(QStringLiteral("Panel2"));
    pcFileViewCEsHolder->setObjectName(QStringLiteral("pcFileViewCEsHolder"));
    popStructure->setObjectName(QStringLiteral("popStructure"));
    actJump->setObjectName(QStringLiteral("actJump"));
    auto* panelLayout = new QVBoxLayout(Panel2);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(pcFileViewCEsHolder);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel2);

    // Enter is 13: Return and the keypad's Enter.
    actJump->setShortcuts(
        {ShortCutToKeySequence(13), QKeySequence(Qt::KeypadModifier | Qt::Key_Enter)});
    // The trees are children of this window, so Enter works with the focus in whichever of them is
    // shown.
    actJump->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(actJump, &QAction::triggered, this, [this] { actJumpExecute(); });
    addAction(actJump);
    popStructure->addAction(actJump);
    popStructure->setDefaultAction(actJump);
    popStructure->addSeparator();
    popStructure->addAction(actFocusEditor);
    popStructure->addAction(actCloseToolbox);
    // Before a key reaches the action, its enabled state is brought up to date.
    connect(popStructure, &QMenu::aboutToShow, this, [this] { actJumpUpdate(); });

    // Made before the theme link, whose callback reads and changes this tree's palette.
    fDefaultTree = NewTree();
    fDefaultTree->setObjectName(QStringLiteral("DefaultTree"));
    pcFileViewCEsHolder->addWidget(fDefaultTree);

    fThemeLink = std::make_unique<TThemeObserverLink>();
    // The default tree takes the theme's colours first and serves as the pattern: ApplyTheme
    // copies its palette to the existing trees, and CreateTree to each later one. Without a theme
    // or the style, the colours stay as they are, and so does a single colour that is not valid.
    fThemeLink->Connect([this](TIDETheme* aTheme) {
        const TceThemeStyle* style =
            aTheme ? aTheme->FindStyle(QStringLiteral("Toolwindow.Content")) : nullptr;
        if (!style)
            return;
        QPalette palette = fDefaultTree->palette();
        const QColor back = TColorToQColor(style->BgColor());
        const QColor text = TColorToQColor(style->Font().Color);
        if (back.isValid())
            palette.setColor(QPalette::Base, back);
        if (text.isValid())
            palette.setColor(QPalette::Text, text);
        fDefaultTree->setPalette(palette);
        ApplyTheme();
    });

    fCodeServiceObserver = std::make_unique<TCodeServiceObserver>();
    // The back pointer is set before the observer is registered, because both observers drop
    // events that arrive without it.
    fCodeServiceObserver->ftbxStructure = this;
    fEditorServiceObserver = std::make_unique<TEditorServiceObserver>();
    fEditorServiceObserver->ftbxStructure = this;
    if (EditorService)
        EditorService->RegisterEventObserver(fEditorServiceObserver.get());
    if (CodeService) {
        CodeService->RegisterObserver(fCodeServiceObserver.get());
        // The rows of an open buffer's outline are made where it is parsed.
        CodeService->NameSpaces()->SetViewPreparer(&CodeExplorers::PrepareOutlineRows);
    }
    if (AppOptions)
        AppOptions->CodeExplorerOptions()->OnApply = [this] { ApplyOptions(); };

    // The window borrows the icon of the action with this object name; if there is none, no icon
    // is set here.
    if (MainActionList)
        for (QAction* action : MainActionList->Actions())
            if (action->objectName() == QLatin1String("actViewStructure")) {
                setWindowIcon(action->icon());
                break;
            }
    actJumpUpdate();
}

// Takes back what FormCreate gave to the services: raw pointers to the observers and a callback
// that captures this window. The observers are unregistered before they are destroyed, or the
// services would be left with dangling pointers. Each service is tested, since it may already be
// gone.
void TtbxStructure::FormDestroy()
{
    if (EditorService && fEditorServiceObserver)
        EditorService->UnRegisterEventObserver(fEditorServiceObserver.get());
    if (CodeService && fCodeServiceObserver) {
        CodeService->UnRegisterObserver(fCodeServiceObserver.get());
        CodeService->NameSpaces()->SetViewPreparer({});
    }
    if (AppOptions)
        AppOptions->CodeExplorerOptions()->OnApply = nullptr;
    fEditorServiceObserver.reset();
    fCodeServiceObserver.reset();
    // This drops the entries only; the trees themselves belong to the stacked widget.
    fTrees.clear();
}

TSimple_CodeExplorer* TtbxStructure::NewTree()
{
    auto* tree = new TSimple_CodeExplorer(pcFileViewCEsHolder);
    connect(tree, &QAbstractItemView::doubleClicked, this, [this, tree](const QModelIndex& aIndex) {
        // actJumpExecute works on the current node, so the node that was double-clicked has to
        // become current first.
        tree->setCurrentIndex(aIndex);
        actJumpExecute();
    });
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this, tree](const QPoint& aPos) { ShowPopup(tree, aPos); });
    // The connection is to the selection model the tree has now. Setting another model on the tree
    // would bring a new selection model, and this connection would no longer serve it.
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { actJumpUpdate(); });
    return tree;
}

TSimple_CodeExplorer* TtbxStructure::CreateTree(TBufferPage* aPage)
{
    TSimple_CodeExplorer* tree = NewTree();
    tree->Page = aPage;
    // ApplyTheme and ApplyOptions reach only trees that exist when they run, so a new one is given
    // the present palette and options here.
    tree->setPalette(fDefaultTree->palette());
    pcFileViewCEsHolder->addWidget(tree);
    fTrees.push_back({aPage, tree});
    if (AppOptions)
        AppOptions->CodeExplorerOptions()->ApplyTo(tree);
    return tree;
}

// Fills a tree from the cache if it can. A clean cache item is loaded, or the tree is cleared if
// its parse left no outline. With no item or a dirty one, a tree that already shows something
// keeps its rows and at most changes its file name. An empty tree asks for a parse only if
// aParseIfMissing is set; otherwise it waits for the next ekUpdated.
void TtbxStructure::LoadTree(TSimple_CodeExplorer* aTree, TBufferPage* aPage, bool aParseIfMissing)
{
    if (!CodeService)
        return;
    const QString fileName = aPage->FileName();
    const TnsCacheItem* item = CodeService->NameSpaces()->FindItem(fileName);
    if (item && !item->IsDirty) {
        aTree->ProcessExpandedNodes();
        if (item->Module)
            aTree->BeginLoad(item->Module, ModuleStillInstalled(item->FileName, item->Module),
                             item->Prepared);
        else
            aTree->Clear();
        return;
    }
    // A renamed buffer's tree still shows its last outline, now under the new name; the next
    // idle parse replaces it. Only a tree with nothing to show asks for a parse.
    if (!aTree->ModuleFileName().isEmpty()) {
        if (!SameFileName(aTree->ModuleFileName(), fileName))
            aTree->RenameModuleFile(fileName);
        return;
    }
    // The call only requests the outline; the tree is filled later, by the ekUpdated event.
    if (aParseIfMissing)
        CodeService->NameSpaces()->ForceAccessAsync(fileName);
}

TSimple_CodeExplorer* TtbxStructure::TreeOf(const TBasePageModel* aPage) const
{
    // The test matters: an entry whose page has been destroyed holds a null page pointer and would
    // match a null aPage.
    if (!aPage)
        return nullptr;
    for (const TTreeEntry& entry : fTrees)
        if (entry.Page == aPage)
            return entry.Tree;
    return nullptr;
}

void TtbxStructure::FreeTree(const TBasePageModel* aPage)
{
    // Entries of pages that went without a closing event go too.
    for (auto it = fTrees.begin(); it != fTrees.end();) {
        if (!it->Page && it->Tree) {
            // Such a tree can no longer be found by its page, so this is where it is deleted.
            delete it->Tree.data();
            it = fTrees.erase(it);
        } else {
            ++it;
        }
    }
    // A null aPage could match the entry of a destroyed page here, so the result is used only
    // after aPage has been tested too.
    const auto it = std::find_if(fTrees.begin(), fTrees.end(),
                                 [aPage](const TTreeEntry& e) { return e.Page == aPage; });
    // A page without a tree (not a Python file) is normal.
    if (!aPage || it == fTrees.end())
        return;
    // The pointer is taken out before the entry is erased. Erasing comes before the checks, so the
    // entry is gone even when one of them throws.
    TSimple_CodeExplorer* tree = it->Tree;
    fTrees.erase(it);
    if (!tree)
        throw EStructureViewError(QStringLiteral("Internal consistency error: \"ce\" was nil! ") +
                                  FinalizingFlag());
    if (tree->parentWidget() != pcFileViewCEsHolder)
        throw EStructureViewError(
            QStringLiteral("Internal consistency error: \"ce.parent\" was nil!") +
            FinalizingFlag());
    // Asked before the removal, because removeWidget makes the stack pick another current widget,
    // which could be the tree of some other page.
    const bool wasShown = pcFileViewCEsHolder->currentWidget() == tree;
    pcFileViewCEsHolder->removeWidget(tree);
    delete tree;
    if (wasShown)
        pcFileViewCEsHolder->setCurrentWidget(fDefaultTree);
}

void TtbxStructure::ShowActiveTree()
{
    TBasePageModel* page = EditorService ? EditorService->ActivePage() : nullptr;
    TSimple_CodeExplorer* tree = fDefaultTree;
    if (TBufferPage* buffer = PythonBuffer(page)) {
        // TreeOf replaces the default tree with null for a page that has no tree yet, which leads
        // to the creation below.
        tree = TreeOf(buffer);
        // A page that became a Python file by a rename gets its tree now.
        if (!tree) {
            tree = CreateTree(buffer);
            LoadTree(tree, buffer, true);
        }
    }
    pcFileViewCEsHolder->setCurrentWidget(tree);
    actJumpUpdate();
}

void TtbxStructure::SyncRenamedPages()
{
    // Cleared first, so that a rename arriving during the sync schedules another one.
    fRenameSyncPending = false;
    // FreeTree erases from fTrees, which would break the loop over it, so the pages to drop are
    // collected first. After a.py becomes a.txt its tree is freed; after a.py becomes b.py,
    // LoadTree loads the outline cached for b.py or puts the new name on the old rows.
    std::vector<TBasePageModel*> gone;
    for (const TTreeEntry& entry : fTrees) {
        auto* buffer = qobject_cast<TBufferPage*>(entry.Page.data());
        if (!buffer || !entry.Tree)
            continue;
        if (!IsPythonFile(buffer->FileName()))
            gone.push_back(buffer);
        else if (!SameFileName(entry.Tree->ModuleFileName(), buffer->FileName()))
            LoadTree(entry.Tree, buffer, true);
    }
    for (TBasePageModel* page : gone)
        FreeTree(page);
    ShowActiveTree();
}

std::vector<TSimple_CodeExplorer*> TtbxStructure::TreesOfFile(const QString& aFileName,
                                                              bool aAlsoShown) const
{
    std::vector<TSimple_CodeExplorer*> trees;
    for (const TTreeEntry& entry : fTrees) {
        auto* buffer = qobject_cast<TBufferPage*>(entry.Page.data());
        if (!buffer || !entry.Tree)
            continue;
        // The page's name and the tree's can differ after a rename: with a page now called b.py
        // whose tree still shows a.py, asking for a.py finds the tree only if aAlsoShown is set.
        if (SameFileName(buffer->FileName(), aFileName) ||
            (aAlsoShown && SameFileName(entry.Tree->ModuleFileName(), aFileName)))
            trees.push_back(entry.Tree);
    }
    return trees;
}

TSimple_CodeExplorer* TtbxStructure::ActiveTree() const
{
    // This is the tree on view, which may be the default one; the jump code uses TreeOf with the
    // active page instead and so never works on the default tree.
    return qobject_cast<TSimple_CodeExplorer*>(pcFileViewCEsHolder->currentWidget());
}

void TtbxStructure::ApplyOptions()
{
    if (!AppOptions)
        return;
    // The default tree has no entry in fTrees and is not given the options.
    for (const TTreeEntry& entry : fTrees)
        if (entry.Tree)
            AppOptions->CodeExplorerOptions()->ApplyTo(entry.Tree);
}

void TtbxStructure::ApplyTheme()
{
    for (const TTreeEntry& entry : fTrees)
        if (entry.Tree)
            entry.Tree->setPalette(fDefaultTree->palette());
}

void TtbxStructure::actJumpUpdate()
{
    TSimple_CodeExplorer* tree = EditorService && EditorService->HasActiveBuffer()
                                     ? TreeOf(EditorService->ActivePage())
                                     : nullptr;
    // Needs an active buffer with a tree and a current node in it. Whether that node leads
    // anywhere is decided in actJumpExecute.
    actJump->setEnabled(tree && tree->currentIndex().isValid());
}

void TtbxStructure::actJumpExecute()
{
    // Double clicks call this directly, past the action and its enabled state, so the conditions
    // are tested again.
    if (!EditorService || !EditorService->HasActiveBuffer())
        return;
    TSimple_CodeExplorer* tree = TreeOf(EditorService->ActivePage());
    if (!tree)
        return;
    const QModelIndex index = tree->currentIndex();
    const TNodeData* data = tree->NodeData(index);
    if (!data)
        return;
    if (data->HasEntity) {
        // Copies: opening the file may re-parse it, which rebuilds the tree under the record.
        const QString fileName = tree->ModuleFileName();
        const int line = data->LineNo;
        const int column = data->OffSet;
        // From here on neither data nor index may be used, as the tree may have been rebuilt.
        EditorService->Locate(fileName, line, column, TLocateOptions(loCenter));
        return;
    }
    // These holders have no place in the source, so the jump folds or unfolds them instead. Other
    // nodes without an entity do nothing. If the tree folded on the same double click as well, the
    // two changes would cancel out.
    const bool holder = data->NodeType == CodeExplorers::ntImportsHolder ||
                        data->NodeType == CodeExplorers::ntModuleMethodHolder;
    // With the option on, the tree folds a holder on a double click by itself.
    if (holder && !(AppOptions && AppOptions->CodeExplorerOptions()->ToggleOnDoubleClick))
        tree->setExpanded(index, !tree->isExpanded(index));
}

void TtbxStructure::ShowPopup(TSimple_CodeExplorer* aTree, const QPoint& aPos)
{
    // A right click selects the node under the mouse.
    const QModelIndex index = aTree->indexAt(aPos);
    // A right click on empty space keeps the current node, and the menu then applies to that one.
    if (index.isValid())
        aTree->setCurrentIndex(index);
    actJumpUpdate();
    // The position of a scroll area's context menu signal is in viewport coordinates, as indexAt
    // expects, so it is mapped from the viewport and not from the tree.
    popStructure->popup(aTree->viewport()->mapToGlobal(aPos));
}
