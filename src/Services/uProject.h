#pragma once
// A project: a folder on disk, the tree of its files and folders as the last scan found them,
// the patterns that hide items from every walk, and the metadata kept in "__velmor".
#include "Platform/Exception.h"
#include "Services/uTasks.h"

#include <QFlags>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <memory>
#include <vector>

class TIDEProject;

class EProjectError : public Exception
{
public:
    using Exception::Exception;
};

class EProjectItemError : public EProjectError
{
public:
    using EProjectError::EProjectError;
};

enum TProjectStateFlag
{
    psLoading = 0x1,
};
Q_DECLARE_FLAGS(TProjectState, TProjectStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TProjectState)

// One file or folder. A folder owns its children; a file has no child list at all, which is
// also what tells the two apart (the tree of a large project is mostly files, so a node is kept
// to a parent, a child list pointer and its path).
class TProjectItemNode
{
public:
    // The top node of a tree; aFullPath gets a trailing "/".
    static std::unique_ptr<TProjectItemNode> CreateTopFolder(const QString& aFullPath);
    // Appended to aParent, a folder, which owns the new node. A folder's path gets a trailing
    // "/"; a file's is kept as given.
    static TProjectItemNode* CreateFolder(TProjectItemNode* aParent, const QString& aFullPath);
    static TProjectItemNode* CreateFile(TProjectItemNode* aParent, const QString& aFullPath);
    ~TProjectItemNode();

    TProjectItemNode* Parent() const { return fParent; }
    const QString& FullPath() const { return fFullPath; }
    // The last path component, without a trailing "/".
    QString Name() const;
    // FullPath below the top node's: "sub/pkg/" for a folder, "sub/a.py" for a file.
    QString RelativePath() const;

    bool IsFolder() const { return fChildren != nullptr; }
    bool IsFile() const { return fChildren == nullptr; }
    // Folder operations: on a file node each raises EProjectItemError.
    int ChildCount() const;
    TProjectItemNode* ChildByIndex(int aIndex) const;
    // The first child whose name equals aName ignoring case.
    TProjectItemNode* ChildByName(const QString& aName) const;
    // The first child named exactly aName; nullptr when none.
    TProjectItemNode* ChildByExactName(QStringView aName) const;

    // Takes the node out of its parent's list and frees it with its subtree.
    static void Free(TProjectItemNode* aNode);
    // Only for the scan, which knows how many children a folder will get.
    void ReserveChildren(size_t aCount);
    // The child named exactly aName, made when missing at the place the scan gives it (files
    // before folders, each group sorted by name). aName must not hold "/".
    TProjectItemNode* EnsureChild(const QString& aName, bool aIsFolder);

private:
    using TChildren = std::vector<std::unique_ptr<TProjectItemNode>>;
    TProjectItemNode(TProjectItemNode* aParent, QString aFullPath, bool aIsFolder);
    const TChildren& Children() const;
    QStringView NameView() const;

    TProjectItemNode* fParent;
    std::unique_ptr<TChildren> fChildren;
    QString fFullPath;
};

// One entry of a folder listing as the scan and the change tracker see it: every entry that is
// not a folder, and the folders whose names do not start with ".".
struct TProjectFolderListing
{
    struct TFolder
    {
        QString Name;
        dev_t Device;
        ino_t Inode;
    };
    std::vector<QString> Files;
    std::vector<TFolder> Folders;
    // Folders (mostly symbolic links) that lead into a file system of the system's own, such as
    // /proc or /sys: not listed in Folders, never entered. Each with its file system's type.
    std::vector<std::pair<QString, QString>> SystemFolders;

    // Lists aPath (with or without a trailing "/"), each group sorted by name; with
    // aFoldersOnly the files are left out. False with the system's reason when the folder
    // cannot be read.
    bool Read(const QString& aPath, QString& aError, bool aFoldersOnly = false);
};

class TProjectItemNodeIterator;

class TProjectItems
{
public:
    // Beyond this many items a scan stops: a symbolic link to a pseudo file system (/proc,
    // /sys), whose links make a great many acyclic paths, must neither take the program down
    // nor hold the window for long. A million items scan in about two seconds and hold some
    // 250 MB.
    static constexpr int MaxItems = 1'000'000;

    explicit TProjectItems(TIDEProject* aProject);
    ~TProjectItems();

    TProjectItemNode* TopNode() const { return fTopNode.get(); }
    // The items the last scan found, ignored ones included.
    int ItemCount() const { return fItemCount; }
    // Rebuilds the tree from disk; every node reference taken before is invalid afterwards.
    // Never raises: a folder that cannot be read is written to the output window and left
    // empty.
    void Rescan();
    // Items below aFolderItem (the top node when nullptr) that no ignore pattern hides.
    std::unique_ptr<TProjectItemNodeIterator> CreateIterator(TProjectItemNode* aFolderItem) const;
    // The visible node whose path names the same file as aPath; nullptr when none. The disk is
    // not touched.
    TProjectItemNode* FindItemByFullPath(const QString& aPath) const;
    TProjectItemNode* FindItemByRelativePath(const QString& aPath) const;
    // Puts a file the IDE itself has just written below the root into the tree, with the
    // folders on its way, where a scan would have put it. So the watcher, which compares the
    // disk with the tree, does not take the IDE's own write for a change on disk.
    void AddWrittenFile(const QString& aPath);

private:
    int ScanFolder(TProjectItemNode* aFolder, std::vector<std::pair<dev_t, ino_t>>& aAncestors);
    void ReportUnreadable(const QString& aPath, const QString& aError);

    TIDEProject* fParentProject;
    std::unique_ptr<TProjectItemNode> fTopNode;
    int fItemCount = 0;
    int fUnreadableCount = 0;
};

// A snapshot of the visible items below a node, depth first, files before folders in every
// folder. It owns its list only: a rescan invalidates its entries.
class TProjectItemNodeIterator
{
public:
    TProjectItemNodeIterator(const TIDEProject* aProject, const TProjectItemNode* aNode);

    bool Next();
    TProjectItemNode* CurrentItemNode() const { return fCurrent; }
    int Count() const { return int(fProxy.size()); }

private:
    void CollectVisibleNodes(const TProjectItemNode* aNode);

    std::vector<TProjectItemNode*> fProxy;
    size_t fIndex = 0;
    TProjectItemNode* fCurrent = nullptr;
    const TIDEProject* fProject;
};

class TIDEProject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString RootPath READ RootPath)
    Q_PROPERTY(QString Name READ Name)
    Q_PROPERTY(QString MetaPath READ MetaPath)
    Q_PROPERTY(QString ResourcePath READ ResourcePath)
    Q_PROPERTY(int ProjectState READ ProjectStateValue)
    Q_PROPERTY(TIDETasks* ProjectTasks READ ProjectTasks)

public:
    static const QString MetaFolderName;   // "__velmor"
    static const QString ResourceFileName; // "project.ppr"

    TIDEProject();
    ~TIDEProject() override;

    // The root folder with its trailing "/".
    const QString& RootPath() const { return fRootPath; }
    QString Name() const;
    QString MetaPath() const;
    QString ResourcePath() const;
    TProjectState ProjectState() const { return fProjectState; }
    TProjectItems* Items() const { return fItems.get(); }
    QStringList& IgnoreList() { return fIgnoreList; }
    const QStringList& IgnoreList() const { return fIgnoreList; }
    // Filled from "project.ppr" at the load and stored there by every save.
    TIDETasks* ProjectTasks() const { return fTasks.get(); }

    // Resolves the root from aPath, loads the metadata, scans the items and raises
    // peProjectLoaded, which comes whatever happens once the root is known. Raises
    // EProjectError for a path that does not exist or is a file other than "project.ppr".
    Q_INVOKABLE void LoadFromPath(const QString& aPath);
    // Stores the ignore list and the metadata; exceptions go to the caller.
    Q_INVOKABLE void SaveSettings();
    // The root joined with aFileName, made absolute and clean.
    Q_INVOKABLE QString ExpandFileName(const QString& aFileName) const;
    // aFileName relative to the root, with "../" steps when it lies outside.
    Q_INVOKABLE QString RelativePath(const QString& aFileName) const;
    // Whether an ignore line matches the node's path below the root (a folder's without its
    // "/"). The lines are compiled once per change of the list.
    bool IsIgnored(const TProjectItemNode* aNode) const;
    // Deletes the item on disk (a folder to the trash when aMoveToRecycleBin) and frees its
    // node; a failed deletion is written to the output window.
    void RemoveItems(TProjectItemNode* anItem, bool MoveToRecyleBin);

    // Opens the task editor on the project's tasks; when it is confirmed, the active project
    // is saved and peProjectOptionsChanged raised. Answers the editor's answer and selection.
    Q_INVOKABLE bool CustomizeTasks(const QString& aCaption, const QString& aOkButtonCaption,
                                    const QString& aFocusedProfile, TIDETask*& SelectedTask);

    // "project.ppr" could not be read: saves leave it as it is, for the user to mend.
    bool ResourceUnreadable() const { return fResourceUnreadable; }
    void SetResourceUnreadable(bool Value) { fResourceUnreadable = Value; }
    // peProjectLoaded has been raised for the project.
    bool LoadedEventRaised() const { return fLoadedEventRaised; }

private:
    int ProjectStateValue() const { return int(fProjectState); }
    void RaiseLoaded();

    QString fRootPath;
    std::unique_ptr<TProjectItems> fItems;
    TProjectState fProjectState;
    QStringList fIgnoreList;
    // The ignore lines as matchers, and the list they were made from (a shared copy: while the
    // list is not touched, telling that it is unchanged costs one comparison of pointers).
    struct TIgnoreMatcher
    {
        enum TKind
        {
            imWhole,  // no wildcard: the whole path
            imSuffix, // one leading "*", no other wildcard: the path's end
            imPattern // anything else
        };
        TKind Kind;
        QString Text;
    };
    mutable QStringList fIgnoreSource;
    mutable std::vector<TIgnoreMatcher> fIgnoreMatchers;
    const std::vector<TIgnoreMatcher>& IgnoreMatchers() const;
    std::unique_ptr<TIDETasks> fTasks;
    bool fResourceUnreadable = false;
    bool fLoadedEventRaised = false;
};

// Whether a wildcard pattern matches the whole subject: "*" any run of characters ("/"
// included), "?" exactly one, every other character itself (case-sensitive). An empty subject
// matches nothing.
bool ProjectWildcardMatch(QStringView aPattern, QStringView aSubject);

// The root a path denotes, with the rules of LoadFromPath; empty when it denotes none.
QString ProjectRootOfExistingPath(const QString& aPath);
