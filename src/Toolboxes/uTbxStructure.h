#pragma once
// The tool window "Structure": the outline of the active Python buffer. Every open Python buffer
// has its own tree on a hidden page, so that switching buffers keeps each tree's state.
#include "CodeCompletion/UCodeServiceUtils.h"
#include "Platform/Exception.h"
#include "Services/EditorEvents.h"
#include "Toolboxes/CodeExplorers.h"
#include "Toolboxes/uCustomToolBox.h"

#include <QPointer>

#include <memory>
#include <vector>

class QAction;
class QMenu;
class QStackedWidget;
class TBufferPage;
class TtbxStructure;

// An internal inconsistency of the window's trees and pages.
class EStructureViewError : public Exception
{
public:
    using Exception::Exception;
};

class TCodeServiceObserver : public ICodeServiceObserver
{
public:
    void OnCodeServiceEvent(TCodeServiceEvent Event) override;
    TtbxStructure* ftbxStructure = nullptr;
};

class TEditorServiceObserver : public IEditorEventObserver
{
public:
    void OnEditorEvent(TEditorEventRecord& aEvent) override;
    TtbxStructure* ftbxStructure = nullptr;
};

class TtbxStructure : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TtbxStructure(QWidget* parent = nullptr);
    ~TtbxStructure() override;

    // Applies the explorer options to every buffer's tree.
    Q_INVOKABLE void ApplyOptions();
    // Does nothing; kept for the callers that name it.
    Q_INVOKABLE void tbtnCE_PublicClick() {}

    // The tree shown now: the active buffer's, or the default tree.
    CodeExplorers::TSimple_CodeExplorer* ActiveTree() const;
    CodeExplorers::TSimple_CodeExplorer* DefaultTree() const { return fDefaultTree; }
    // The tree of a page, or nullptr.
    CodeExplorers::TSimple_CodeExplorer* TreeOf(const TBasePageModel* aPage) const;
    // Enables actJump when the active buffer's tree has a focused node.
    void actJumpUpdate();
    void actJumpExecute();

    QWidget* Panel2;
    QStackedWidget* pcFileViewCEsHolder;
    QMenu* popStructure;
    QAction* actJump;

private:
    friend class TCodeServiceObserver;
    friend class TEditorServiceObserver;

    struct TTreeEntry
    {
        QPointer<TBasePageModel> Page;
        QPointer<CodeExplorers::TSimple_CodeExplorer> Tree;
    };

    void FormCreate();
    void FormDestroy();
    CodeExplorers::TSimple_CodeExplorer* NewTree();
    CodeExplorers::TSimple_CodeExplorer* CreateTree(TBufferPage* aPage);
    // Loads the page's outline when the cache holds a current one; otherwise the background
    // parse it starts fills the tree when it is installed.
    void LoadTree(CodeExplorers::TSimple_CodeExplorer* aTree, TBufferPage* aPage,
                  bool aParseIfMissing);
    void FreeTree(const TBasePageModel* aPage);
    // Shows the active buffer's tree, made on demand for a Python buffer, else the default tree.
    void ShowActiveTree();
    // After a rename: trees follow their pages' new names.
    void SyncRenamedPages();
    // The trees whose page shows the file; aAlsoShown adds those still showing its outline.
    std::vector<CodeExplorers::TSimple_CodeExplorer*> TreesOfFile(const QString& aFileName,
                                                                  bool aAlsoShown) const;
    void ShowPopup(CodeExplorers::TSimple_CodeExplorer* aTree, const QPoint& aPos);
    void ApplyTheme();

    std::vector<TTreeEntry> fTrees;
    CodeExplorers::TSimple_CodeExplorer* fDefaultTree = nullptr;
    std::unique_ptr<TCodeServiceObserver> fCodeServiceObserver;
    std::unique_ptr<TEditorServiceObserver> fEditorServiceObserver;
    std::unique_ptr<TThemeObserverLink> fThemeLink;
    bool fRenameSyncPending = false;
};

// The one instance while the GUI service holds it, else nullptr.
extern TtbxStructure* tbxStructure;
