// The project explorer on real folders: its roots and order, what the keys and the mouse do on
// the real tree, the changes it makes on disk and how it follows changes made outside, through
// real inotify.
#include "Toolboxes/uTbxProjectExplorer.h"

#include "Services/ProjectTestSupport.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uTasks.h"
#include "Utils/uCommonUIFunctions.h"
#include "support/Permissions.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDockWidget>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace ProjectExplorer;

namespace {

// Drives the explorer as a user would. SetUp leaves it as the one visible dock; Find walks
// captions down to a node, Click makes that node current, and Key or a triggered action then works
// on it. The tests read the outcome from Captions, the disk and the editor's buffers. Nodes are
// looked up again after a change, because a rebuild may leave older indexes stale.
class ExplorerTest : public ProjectFixture
{
protected:
    // The base class runs first, since the form and the explorer's global pointer are used right
    // after it. A failed ASSERT here makes the test framework skip the test body.
    void SetUp() override
    {
        ProjectFixture::SetUp();
        ASSERT_NE(tbxProjectExplorer, nullptr);
        window = tbxProjectExplorer;
        // The other docks would take room from the tree, and the mouse tests need its rows at
        // real, visible positions.
        for (QDockWidget* panel : form->findChildren<QDockWidget*>())
            if (panel != window->DockPanel())
                panel->hide();
        window->SetToolBoxVisible(true);
        form->resizeDocks({window->DockPanel()}, {400}, Qt::Horizontal);
        // Focus and shortcuts depend on an active window, and activation is asynchronous, hence
        // the wait.
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // The base class tears down while the service registry still exists; the registry goes last.
    void TearDown() override
    {
        ProjectFixture::TearDown();
        FreeServiceManager();
    }

    TProjectExplorerTREE* Tree() const { return window->fVT; }
    TProjectExplorerModel* Model() const { return Tree()->Model(); }

    // Returns the children's captions in row order, or the roots for an invalid index. A collapsed
    // parent is expanded and repainted first, because its children are made at layout. The parent
    // stays expanded afterwards, so a test of the expansion state has to come before this call.
    QStringList Captions(const QModelIndex& aParent = QModelIndex()) const
    {
        if (aParent.isValid() && !Tree()->isExpanded(aParent)) {
            Tree()->expand(aParent);
            Tree()->viewport()->repaint();
        }
        QStringList result;
        for (int i = 0; i < Model()->rowCount(aParent); ++i)
            result << Model()->index(i, 0, aParent).data().toString();
        return result;
    }

    // The node reached by captions from a root, expanding on the way as a click would.
    QModelIndex Find(const QStringList& aPath) const
    {
        // The invalid index stands for the level of the roots. A node is expanded just before its
        // children are searched, so the last node of the path keeps the expansion state it had.
        QModelIndex parent;
        for (const QString& caption : aPath) {
            if (parent.isValid() && !Tree()->isExpanded(parent)) {
                Tree()->expand(parent);
                // The view makes the children when it lays the rows out.
                Tree()->viewport()->repaint();
            }
            const QStringList captions = Captions(parent);
            // The first row with the caption wins. A missing caption records a failure and yields
            // an invalid index without ending the test; Click then stops on that index.
            const int row = int(captions.indexOf(caption));
            if (row < 0) {
                ADD_FAILURE() << "no " << qPrintable(caption) << " in "
                              << qPrintable(captions.join(", "));
                return QModelIndex();
            }
            parent = Model()->index(row, 0, parent);
        }
        return parent;
    }

    // Scrolls first, because the rectangle is in viewport coordinates and an event sent to a row
    // outside the viewport would miss it.
    QPoint Center(const QModelIndex& aIndex) const
    {
        Tree()->scrollTo(aIndex);
        return Tree()->visualRect(aIndex).center();
    }

    // A click on the node's row, as the user selects it.
    void Click(const QModelIndex& aIndex, Qt::KeyboardModifiers aKeys = Qt::NoModifier)
    {
        // An ASSERT in a helper leaves the helper alone, so the calling test runs on after a
        // failure here.
        ASSERT_TRUE(aIndex.isValid());
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, aKeys, Center(aIndex));
        // Proves that the click hit the intended row; the keys and actions that follow rely on
        // this current node.
        ASSERT_EQ(Tree()->currentIndex(), aIndex);
    }

    // The tree gets the focus before the key, since shortcuts bound to a widget work only with the
    // focus inside it.
    void Key(Qt::Key aKey)
    {
        Tree()->setFocus();
        QTest::keyClick(Tree(), aKey);
    }

    // Runs the event loop until aDone or the time is up; the watcher waits 2.5 s.
    static bool WaitFor(const std::function<bool()>& aDone, int aMs = 8000)
    {
        // Polls about every 20 ms, so aDone runs many times and must bear repetition. It is asked
        // once more at the end, so a condition met during the last wait still counts as success.
        QElapsedTimer timer;
        timer.start();
        while (!aDone() && timer.elapsed() < aMs)
            QTest::qWait(20);
        return aDone();
    }

    TtbxProjectExplorer* window = nullptr;
};

// The C library's English text for EINVAL, which the rename and new folder tests expect inside the
// error messages.
const char* const InvalidArgument = "Invalid argument";

} // namespace

TEST_F(ExplorerTest, RootsFollowTheProjectAndFoldersComeFirstThenPythonFilesThenByExtension)
{
    // Without a project there are two roots; the tasks root joins them once a project is open.
    EXPECT_EQ(Captions(), QStringList({"No project loaded.", "sys.path (No Active Environment!)"}));
    // The names make each sorting rule visible: Alpha before pkg needs case to be ignored among
    // folders, Z.pyw before c.md needs Python files to lead, and c.md before b.txt needs the
    // extension to count before the name. A trailing slash makes an empty folder.
    MakeTree(Root(), {"b.txt", "a.py", "Z.pyw", "c.md", "d.txt", "sub/x.py", "Alpha/",
                      "pkg/__INIT__.py", "zeta/"});
    Open(Root());
    EXPECT_EQ(Captions(),
              QStringList({"proj", "sys.path (No Active Environment!)", "Project Tasks"}));
    const QModelIndex root = Model()->index(0, 0, {});
    // Checked before Captions(root), which would expand the root itself and hide a failure.
    EXPECT_TRUE(Tree()->isExpanded(root));
    // The metadata folder is on the default ignore list.
    EXPECT_EQ(Captions(root), QStringList({"Alpha", "pkg", "sub", "zeta", "a.py", "Z.pyw", "c.md",
                                           "b.txt", "d.txt"}));
    // The package has its marker file in capitals, so the marker is recognised whatever its case;
    // sub holds just an ordinary module.
    EXPECT_TRUE(Model()->NodeOf(Find({"proj", "pkg"}))->IsPythonPackage);
    EXPECT_FALSE(Model()->NodeOf(Find({"proj", "sub"}))->IsPythonPackage);
    // An empty folder has nothing to expand.
    EXPECT_FALSE(Model()->hasChildren(Find({"proj", "zeta"})));

    // Hidden at the next rebuild, still on disk.
    TIDEProject* project = ProjectService->ActiveProject();
    project->IgnoreList() << "*.md";
    // The root index is fetched anew after this call, as the rebuild may have replaced the node
    // behind the old one.
    window->RebuildTree();
    EXPECT_EQ(Captions(Model()->index(0, 0, {})),
              QStringList({"Alpha", "pkg", "sub", "zeta", "a.py", "Z.pyw", "b.txt", "d.txt"}));
    EXPECT_TRUE(QFileInfo::exists(Root() + "/c.md"));

    {
        TTestPrompts prompts;
        // Queued before the request, because the question comes up inside the call.
        prompts.Answer(mrYes);
        ProjectService->RequestCloseActiveProject();
    }
    EXPECT_EQ(Captions(), QStringList({"No project loaded.", "sys.path (No Active Environment!)"}));
}

TEST_F(ExplorerTest, ExpandedFoldersStayExpandedAndTheTreeFollowsChangesOutside)
{
    MakeTree(Root(), {"a.py", "sub/inner/deep.py", "sub/x.py", "gone/y.py"});
    Open(Root());
    // Expanded with the keyboard: Right on a folder.
    for (const QStringList& path :
         {QStringList{"proj", "sub"}, {"proj", "sub", "inner"}, {"proj", "gone"}}) {
        // The order of the paths matters: inner can be expanded by key only after sub, its parent,
        // is open.
        Click(Find(path));
        Key(Qt::Key_Right);
        ASSERT_TRUE(Tree()->isExpanded(Find(path)));
    }
    // Puts the current node inside the folder about to vanish, so the refresh has to cope with
    // losing the node that has the focus.
    Click(Find({"proj", "gone", "y.py"}));

    // Outside Velmor: a file added deep down, the expanded folder with the focus removed.
    Put(Root() + "/sub/inner/new.py", "x");
    // The removal comes after the new file is written, so a refresh that notices the missing
    // folder finds new.py as well and one wait covers both changes.
    ASSERT_TRUE(QDir(Root() + "/gone").removeRecursively());
    ASSERT_TRUE(WaitFor([&] { return Captions(Find({"proj"})).indexOf("gone") < 0; }));
    EXPECT_TRUE(Tree()->isExpanded(Find({"proj", "sub"})));
    EXPECT_TRUE(Tree()->isExpanded(Find({"proj", "sub", "inner"})));
    EXPECT_EQ(Captions(Find({"proj", "sub", "inner"})), QStringList({"deep.py", "new.py"}));
    // Every row the view shows can be clicked and opened: no node is left over.
    for (int i = 0; i < Model()->rowCount(Find({"proj"})); ++i) {
        // Looked up again on each pass, since the double click of the pass before may have changed
        // the tree.
        const QModelIndex index = Model()->index(i, 0, Find({"proj"}));
        QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, Center(index));
    }

    // Collapsing forgets the folder.
    Click(Find({"proj", "sub"}));
    Key(Qt::Key_Left);
    // A rebuild restores remembered expansions, so it would reopen sub if the collapse had not
    // been recorded.
    window->RebuildTree();
    // Find expands proj on its way but leaves sub, the end of the path, as the rebuild left it.
    EXPECT_FALSE(Tree()->isExpanded(Find({"proj", "sub"})));
}

TEST_F(ExplorerTest, DoubleClickAndEnterOpenAFileAndOtherModifiersDoNothing)
{
    MakeTree(Root(), {"a.py", "b.py", "c.py", "sub/"});
    Open(Root());
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, Center(Find({"proj", "a.py"})));
    EXPECT_NE(EditorService->FindBuffer(Root() + "/a.py"), nullptr);
    Click(Find({"proj", "b.py"}));
    Key(Qt::Key_Return);
    EXPECT_NE(EditorService->FindBuffer(Root() + "/b.py"), nullptr);
    // Shift turns the double click into nothing at all: c.py must stay unopened, unlike a.py
    // above.
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                       Center(Find({"proj", "c.py"})));
    EXPECT_EQ(EditorService->FindBuffer(Root() + "/c.py"), nullptr);

    // Ctrl and a double click locate the file instead.
    QList<QUrl> shown;
    const TShellLaunchers old =
        SetShellLaunchers({[](const QUrl&) { return true; },
                           {},
                           [&shown](const QUrl& aItem, std::function<void(bool)> aDone) {
                               shown << aItem;
                               aDone(true);
                           }});
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                       Center(Find({"proj", "c.py"})));
    SetShellLaunchers(old);
    EXPECT_EQ(shown, QList<QUrl>({QUrl::fromLocalFile(Root() + "/c.py")}));
    EXPECT_EQ(EditorService->FindBuffer(Root() + "/c.py"), nullptr);
}

TEST_F(ExplorerTest, RenamingAFileKeepsOrAddsTheExtensionAndRefusesNamesThatAreNoNames)
{
    // Each row is one rename of a.py. "b" has no extension and takes over .py, giving b.py, while
    // "b.txt" brings its own and keeps it. A name with a slash, the dots and the empty name are
    // refused, and the one mrOk dismisses the error. For other.py the overwrite question is
    // declined, which is no error.
    const struct
    {
        const char* Answer;
        const char* Result;       // the file afterwards, or nullptr when it keeps its name
        const char* Error;        // the error shown, or nullptr
        QList<TModalResult> More; // answers to the further questions
    } cases[] = {
        {"b", "b.py", nullptr, {}},
        {"b.txt", "b.txt", nullptr, {}},
        {"sub/b.py", nullptr, InvalidArgument, {mrOk}},
        {"..", nullptr, InvalidArgument, {mrOk}},
        {"", nullptr, InvalidArgument, {mrOk}},
        // An existing name: the overwrite question, answered Cancel.
        {"other.py", nullptr, nullptr, {mrNo}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        // Starts each row from the same files, since an earlier row may have renamed a.py.
        QDir(Root()).removeRecursively();
        MakeTree(Root(), {"a.py", "other.py", "sub/"});
        {
            TTestPrompts prompts;
            // From the second row on a project is still active, and opening another asks a
            // question first; the first row has no such question to answer.
            if (ProjectService->ActiveProject())
                prompts.Answer(mrYes);
            Open(Root());
        }
        // Opened before the rename, so that the buffer's file name can be seen to follow the file.
        // The second argument is the file's content.
        TBufferPage* buffer = OpenFile("proj/a.py", "a.py");
        Click(Find({"proj", "a.py"}));
        TTestPrompts prompts;
        // Answers are used in the order they are queued: first the new name, then the replies to
        // any error or overwrite question. All must be there before F2, which asks within the key
        // press.
        prompts.AnswerText(c.Answer);
        for (const TModalResult answer : c.More)
            prompts.Answer(answer);
        Key(Qt::Key_F2);
        // Guards the indexing below; without a request there would be no first element.
        ASSERT_GE(prompts.Requests().size(), 1);
        EXPECT_EQ(prompts.Requests()[0].Title, "Rename file...");
        EXPECT_EQ(prompts.Requests()[0].Text, "Enter new filename");
        EXPECT_EQ(prompts.Requests()[0].Value, "a.py");
        if (c.Error) {
            EXPECT_EQ(prompts.Requests().last().Text,
                      QString("Could not rename the file! Reason: ") + c.Error);
        }
        // The path the file must have afterwards: for "b" it is b.py in the root, for a refused
        // name still a.py.
        const QString now = Root() + "/" + (c.Result ? c.Result : "a.py");
        // Each file's content equals its original name, so these two checks show which file is
        // where and that other.py was not overwritten.
        EXPECT_EQ(Bytes(now), "a.py");
        EXPECT_EQ(Bytes(Root() + "/other.py"), "other.py");
        EXPECT_EQ(buffer->FileName(), now);
        EXPECT_TRUE(Find({"proj", QFileInfo(now).fileName()}).isValid());
        // Keeps the buffer of this row from meeting the next row's freshly made a.py.
        EditorService->CloseAllPages();
    }
}

TEST_F(ExplorerTest, RenamingAFolderMovesItsOpenBuffersAndTaskModulesAndRefusesAnExistingName)
{
    MakeTree(Root(), {"src/m.py", "src/deep/n.py", "taken/", "src/cache.pyc"});
    Open(Root());
    TIDEProject* project = ProjectService->ActiveProject();
    // Takes effect at the rebuild below: cache.pyc then has no node in the tree, but its open
    // buffer must still follow the folder.
    project->IgnoreList() << "*.pyc";
    TIDETask* task = project->ProjectTasks()->Add();
    // A path two levels down, which shows that the rename rewrites the leading folder of task
    // modules: src/deep/n.py has to become lib/deep/n.py.
    task->Module = Root() + "/src/deep/n.py";
    TBufferPage* m = OpenFile("proj/src/m.py", "m");
    TBufferPage* ignored = OpenFile("proj/src/cache.pyc", "c");
    window->RebuildTree();

    Click(Find({"proj", "src"}));
    {
        TTestPrompts prompts;
        // The folder taken is empty, and the system's plain rename would replace an empty folder
        // without complaint. The refusal therefore depends on a check for an existing name.
        prompts.AnswerText("taken");
        prompts.Answer(mrOk);
        Key(Qt::Key_F2);
        EXPECT_EQ(prompts.Requests()[0].Title, "Rename folder...");
        EXPECT_EQ(prompts.Requests()[1].Text, "Could not rename the file! Reason: File exists");
    }
    EXPECT_TRUE(QFileInfo::exists(Root() + "/src/m.py"));

    Click(Find({"proj", "src"}));
    {
        TTestPrompts prompts;
        prompts.AnswerText("lib");
        Key(Qt::Key_F2);
    }
    EXPECT_EQ(Bytes(Root() + "/lib/m.py"), "m");
    EXPECT_FALSE(QFileInfo::exists(Root() + "/src"));
    EXPECT_EQ(m->FileName(), Root() + "/lib/m.py");
    // Buffers are matched by path, not by node: this file is hidden from the tree.
    EXPECT_EQ(ignored->FileName(), Root() + "/lib/cache.pyc");
    EXPECT_EQ(project->ProjectTasks()->GetItem(0)->Module, Root() + "/lib/deep/n.py");
    // The ignore mask still holds in the renamed folder, so cache.pyc is absent from the list.
    EXPECT_EQ(Captions(Find({"proj", "lib"})), QStringList({"deep", "m.py"}));
}

TEST_F(ExplorerTest, NewFolderAsksAgainAfterAFailureAndDeleteAsksFirst)
{
    MakeTree(Root(), {"sub/a.py", "b.py"});
    Open(Root());
    // With a file selected the new folder goes beside it, into sub, as the dialog's title
    // confirms.
    Click(Find({"proj", "sub", "a.py"}));
    {
        TTestPrompts prompts;
        // Three answers for three requests: a name refused for its slash, OK for the error, and a
        // good name for the dialog that comes back.
        prompts.AnswerText("x/y");
        prompts.Answer(mrOk);
        prompts.AnswerText("made");
        window->actNewFolder->trigger();
        ASSERT_EQ(prompts.Requests().size(), 3);
        EXPECT_EQ(prompts.Requests()[0].Title, "New folder in sub");
        EXPECT_EQ(prompts.Requests()[0].Text, "Folder Name:");
        EXPECT_EQ(prompts.Requests()[1].Text,
                  QString("Cannot create folder with that name!\r\nDetail: ") + InvalidArgument);
    }
    EXPECT_TRUE(QFileInfo(Root() + "/sub/made").isDir());
    // The refused name must leave nothing behind, not even its first part.
    EXPECT_FALSE(QFileInfo::exists(Root() + "/x"));
    // No wait for the watcher: the explorer shows its own changes at once. The same goes for the
    // deleted file at the end of this test.
    EXPECT_TRUE(Find({"proj", "sub", "made"}).isValid());

    Click(Find({"proj", "b.py"}));
    {
        TTestPrompts prompts;
        // Declining keeps the file and the selection, so the second Delete below works on b.py
        // without a new click.
        prompts.Answer(mrNo);
        Key(Qt::Key_Delete);
        EXPECT_EQ(prompts.Requests()[0].Text, "Delete this file from project folder?");
    }
    EXPECT_TRUE(QFileInfo::exists(Root() + "/b.py"));
    {
        TTestPrompts prompts;
        prompts.Answer(mrYes);
        Key(Qt::Key_Delete);
    }
    EXPECT_FALSE(QFileInfo::exists(Root() + "/b.py"));
    EXPECT_EQ(Captions(Find({"proj"})).indexOf("b.py"), -1);
}

TEST_F(ExplorerTest, ADeletionTheSystemRefusesLeavesTheFolderAndSaysWhy)
{
    // A process with root's rights ignores permission bits, and the deletion would then succeed.
    VELMOR_SKIP_UNLESS_PERMISSION_BITS_BIND();
    MakeTree(Root(), {"locked/inner/a.py"});
    Open(Root());
    // Removing an entry needs write permission on the folder that contains it, so the parent of
    // inner is locked. The bits are restored before the checks, as the temporary folder could not
    // be cleaned up otherwise.
    ASSERT_EQ(::chmod(QFile::encodeName(Root() + "/locked").constData(), 0555), 0);
    Click(Find({"proj", "locked", "inner"}));
    {
        TTestPrompts prompts;
        prompts.Answer(mrYes);
        Key(Qt::Key_Delete);
    }
    ::chmod(QFile::encodeName(Root() + "/locked").constData(), 0755);
    // The folder inner is itself writable, so a deletion working from the inside out could remove
    // a.py before it failed. The file must have survived.
    EXPECT_TRUE(QFileInfo::exists(Root() + "/locked/inner/a.py"));
    // The message may reach the output window a little after the key press, hence the short wait.
    EXPECT_TRUE(WaitFor(
        [] {
            return OutputText().contains("Something went wrong during file deletion! Details: ");
        },
        2000));
    EXPECT_TRUE(Find({"proj", "locked", "inner", "a.py"}).isValid());
}

TEST_F(ExplorerTest, IgnoreHidesANestedFolderByItsPathAndFilesByTheirExtension)
{
    MakeTree(Root(), {"sub/build/x.py", "build/y.py", "a.log", "b.log", "README"});
    Open(Root());
    Click(Find({"proj", "sub", "build"}));
    // A folder is ignored by its path relative to the project, so the other folder called build,
    // directly in the root, stays visible.
    EXPECT_EQ(window->actIgnore->text(), "Ignore 'sub/build'");
    window->actIgnore->trigger();
    EXPECT_EQ(Captions(Find({"proj", "sub"})), QStringList());
    EXPECT_TRUE(Find({"proj", "build"}).isValid());
    Click(Find({"proj", "a.log"}));
    // A file is ignored by a mask of its extension, which takes b.log away along with a.log.
    EXPECT_EQ(window->actIgnore->text(), "Ignore '*.log'");
    window->actIgnore->trigger();
    EXPECT_EQ(Captions(Find({"proj"})).filter(".log"), QStringList());
    Click(Find({"proj", "README"}));
    // Without an extension the whole name serves as the mask. The action is not triggered here, so
    // README does not reach the list.
    EXPECT_EQ(window->actIgnore->text(), "Ignore 'README'");
    // The list starts with the default entries, so just the last two are compared, in the order
    // they were added.
    EXPECT_EQ(ProjectService->ActiveProject()->IgnoreList().mid(
                  ProjectService->ActiveProject()->IgnoreList().size() - 2),
              QStringList({"sub/build", "*.log"}));
    // The project root can be neither renamed, deleted nor ignored.
    Click(Find({"proj"}));
    EXPECT_FALSE(window->actIgnore->isEnabled());
    EXPECT_FALSE(window->actRemove->isEnabled());
    EXPECT_FALSE(window->actRename->isEnabled());
    EXPECT_TRUE(window->actNewFolder->isEnabled());
}

TEST_F(ExplorerTest, AFileDropsOnlyIntoAnotherFolderAndMovesWithItsBuffer)
{
    MakeTree(Root(), {"a/f.py", "a/g.py", "b/h.py", "c/"});
    Open(Root());
    for (const QStringList& path : {QStringList{"proj", "a"}, {"proj", "b"}})
        Tree()->expand(Find(path));
    const QString file = Root() + "/a/f.py";
    // An empty Target means the drop is refused: over the file's own folder, over a sibling, over
    // the file itself and over a node outside the folders. Over a file in another folder the
    // target is that file's folder, so h.py gives b with a trailing slash.
    const struct
    {
        QStringList Over;
        QString Target;
    } cases[] = {
        {{"proj", "a"}, ""},
        {{"proj", "a", "g.py"}, ""},
        {{"proj", "a", "f.py"}, ""},
        {{"proj", "b"}, Root() + "/b/"},
        {{"proj", "b", "h.py"}, Root() + "/b/"},
        {{"proj", "c"}, Root() + "/c/"},
        {{"Project Tasks"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.Over.join("/")));
        EXPECT_EQ(Tree()->DropTarget(file, Center(Find(c.Over))), c.Target);
    }

    TBufferPage* buffer = OpenFile("proj/a/f.py", "f");
    // The drop aims at a file, not at b itself, to show that the containing folder receives it.
    const QPoint at = Center(Find({"proj", "b", "h.py"}));
    // What a drag from another program (another process) and one from this tree deliver.
    QMimeData foreign;
    // The payload is the sender's process id, a line break and the path. Adding one to the own id
    // gives a sender that is not this process, so the drag is refused although the path is valid.
    foreign.setData(TProjectExplorerModel::MimeType,
                    QByteArray::number(QCoreApplication::applicationPid() + 1) + "\n" +
                        file.toUtf8());
    QDragEnterEvent enter(at, Qt::MoveAction, &foreign, Qt::LeftButton, {});
    QApplication::sendEvent(Tree()->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QMimeData own;
    own.setData(TProjectExplorerModel::MimeType, DragPayload(file));
    TTestPrompts prompts;
    // Queued ahead of the drop, which leads to the question whether to move the file.
    prompts.Answer(mrYes);
    // Enter, move and drop are sent in the order Qt delivers them in a real drag, and each has to
    // be accepted.
    QDragEnterEvent ownEnter(at, Qt::MoveAction, &own, Qt::LeftButton, {});
    QApplication::sendEvent(Tree()->viewport(), &ownEnter);
    EXPECT_TRUE(ownEnter.isAccepted());
    QDragMoveEvent ownMove(at, Qt::MoveAction, &own, Qt::LeftButton, {});
    QApplication::sendEvent(Tree()->viewport(), &ownMove);
    EXPECT_TRUE(ownMove.isAccepted());
    QDropEvent drop(at, Qt::MoveAction, &own, Qt::LeftButton, {});
    QApplication::sendEvent(Tree()->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The question may come after the drop event has returned, so the event loop has to run until
    // it has been asked.
    ASSERT_TRUE(WaitFor([&] { return prompts.Requests().size() == 1; }, 2000));
    EXPECT_EQ(prompts.Requests()[0].Text, "Move file 'f.py' to '" + Root() + "/b/'?");
    EXPECT_EQ(Bytes(Root() + "/b/f.py"), "f");
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(buffer->FileName(), Root() + "/b/f.py");
    EXPECT_TRUE(Find({"proj", "b", "f.py"}).isValid());
}

TEST_F(ExplorerTest, TheSearchPathListsPackagesWithDottedNamesAndNeverOpensAFifo)
{
    Open(MakeTree(Root(), {"a.py"}));
    const QModelIndex sysPath = Model()->index(1, 0, {});
    // Without an environment the root holds a single hint in place of paths.
    EXPECT_EQ(Captions(sysPath),
              QStringList({"I don't know which Python environment I should work with!"}));

    // The listing must keep .hidden, leave out notes.txt and find a package in email/mime despite
    // the mixed case of its marker file.
    const QString lib =
        MakeTree(dir.filePath("lib"),
                 {"email/__init__.py", "email/mime/__Init__.py", "email/mime/text.py", "plain/",
                  "tools/x.py", "a_b.py", "ab.py", "A.pyw", "notes.txt", ".hidden/"});
    // Opening a FIFO for reading blocks until a writer comes, so a listing that opened this one
    // would hang. Its name looks like a Python module, yet it must not be listed.
    ASSERT_EQ(::mkfifo(QFile::encodeName(lib + "/pipe.py").constData(), 0600), 0);
    const QString fifo = dir.filePath("fifo-entry");
    // The same trap one level up: here the search path entry itself is a FIFO.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TPythonEnvironment* environment = PythonEnvironmentService->Add();
    environment->SetDisplayName("Test Python");
    // Filled already, so nothing is started to fetch it.
    environment->Paths() = QStringList({lib, fifo, dir.filePath("missing")});
    PythonEnvironmentService->SetCurrentEnvironment(environment);
    EXPECT_EQ(Captions()[1], "sys.path (of Test Python)");
    // Fetched again, because the index taken earlier dates from before the environment was set.
    const QModelIndex root = Model()->index(1, 0, {});
    // Entries are shown as given, each with a slash added, whether they are folders, a FIFO or
    // missing.
    EXPECT_EQ(Captions(root), QStringList({lib + "/", fifo + "/", dir.filePath("missing") + "/"}));
    // Row 1 is the FIFO entry, which must offer nothing to expand.
    EXPECT_FALSE(Model()->hasChildren(Model()->index(1, 0, root)));
    const QModelIndex listed = Find({"sys.path (of Test Python)", lib + "/"});
    EXPECT_EQ(Captions(listed),
              QStringList({".hidden", "email", "plain", "tools", "a_b.py", "A.pyw", "ab.py"}));
    EXPECT_EQ(Captions(Find({"sys.path (of Test Python)", lib + "/", "email"})),
              QStringList({"email.mime", "__init__.py"}));
    // Without a marker file tools is a plain directory, although it holds a module.
    EXPECT_EQ(Model()->NodeOf(Find({"sys.path (of Test Python)", lib + "/", "tools"}))->SubNodeType,
              ntDirectory);
    EXPECT_FALSE(Model()->hasChildren(Find({"sys.path (of Test Python)", lib + "/", "plain"})));
    // A module opens on a double click.
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {},
                       Center(Find({"sys.path (of Test Python)", lib + "/", "ab.py"})));
    EXPECT_NE(EditorService->FindBuffer(lib + "/ab.py"), nullptr);
}

TEST_F(ExplorerTest, TaskNodesShowTheProjectTasksAndMarkTheDebugTask)
{
    MakeTree(Root(), {"a.py"});
    Open(Root());
    TIDETasks* tasks = ProjectService->ActiveProject()->ProjectTasks();
    for (const char* name : {"Run", "Test"})
        tasks->Add()->SetDisplayName(name);
    // Run starts as the debug task, so that setting Test below has a mark to take away.
    tasks->GetItem(0)->SetFlags(tfUseForDebugging);
    // The tasks were added straight to the project's list; this event tells the tree to show them.
    ProjectService->DoProjectEvent(ProjectService->ActiveProject(), peProjectOptionsChanged,
                                   nullptr);
    EXPECT_EQ(Captions(Find({"Project Tasks"})), QStringList({"Run", "Test"}));
    EXPECT_TRUE(Tree()->isExpanded(Find({"Project Tasks"})));
    Click(Find({"Project Tasks", "Test"}));
    // The popup follows the kind of the current node: the task menu here, the tree menu for the
    // file at the end.
    EXPECT_EQ(window->CurrentPopup(), window->popTasks);
    EXPECT_FALSE(window->actTaskSetDebug->isChecked());
    // Moves the mark instead of adding a second one: Test gains the flag and Run loses it.
    window->actTaskSetDebug->trigger();
    EXPECT_TRUE(tasks->GetItem(1)->Flags().testFlag(tfUseForDebugging));
    EXPECT_FALSE(tasks->GetItem(0)->Flags().testFlag(tfUseForDebugging));
    EXPECT_TRUE(window->actTaskSetDebug->isChecked());
    // A task deleted behind the tree's back is no task for it.
    tasks->Clear();
    // The node of Test is still current but its task is gone, so the update has to notice that
    // before it uses the task.
    window->UpdateActions();
    EXPECT_FALSE(window->actTaskExecute->isEnabled());
    Click(Find({"proj", "a.py"}));
    EXPECT_EQ(window->CurrentPopup(), window->popTree);
}

namespace {

// The file manager's D-Bus interface, as a test service on the private bus records calls to it.
class TFileManagerService : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // The parent owns the adaptor, and registering the parent on the bus exports the adaptor's
    // slots.
    explicit TFileManagerService(QObject* aParent) : QDBusAbstractAdaptor(aParent) {}
    QStringList Shown;

public slots:
    // The second parameter, the startup id of the interface, is not needed here.
    void ShowItems(const QStringList& aUris, const QString&) { Shown << aUris; }
};

// A session bus of the test's own, set as the session bus before anything connects to one.
class TPrivateBus
{
public:
    TPrivateBus()
    {
        // Staying in the foreground keeps the daemon a child process that can be killed later; its
        // address comes as a line on standard output.
        fDaemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        // On failure the environment stays as it was and Address stays empty, which the test takes
        // as the sign that no bus runs.
        if (!fDaemon.waitForStarted(5000))
            return;
        fDaemon.waitForReadyRead(5000);
        Address = QString::fromUtf8(fDaemon.readLine()).trimmed();
        // Has to happen before the first use of the session bus, because Qt shares one such
        // connection across the program and would keep the old address.
        qputenv("DBUS_SESSION_BUS_ADDRESS", Address.toUtf8());
    }
    // Restores the variable exactly: one that was unset is removed again, because an empty value
    // is not the same as none.
    ~TPrivateBus()
    {
        if (fHadAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", fOldAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        fDaemon.kill();
        fDaemon.waitForFinished(2000);
    }
    QString Address;

private:
    // These initialisers run before the constructor's body, so they capture the old value before
    // it is replaced.
    QByteArray fOldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    bool fHadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    QProcess fDaemon;
};

} // namespace

TEST_F(ExplorerTest, LocateAsksTheFileManagerOnTheSessionBusAndElseOpensTheFolder)
{
    TPrivateBus bus;
    ASSERT_FALSE(bus.Address.isEmpty()) << "dbus-daemon did not start";
    MakeTree(Root(), {"sub/a.py"});
    Open(Root());
    QList<QUrl> opened;
    // Only the opening of addresses is replaced; the launcher that talks to the file manager stays
    // the real one, as it is what the test is about.
    TShellLaunchers launchers = DefaultShellLaunchers();
    launchers.OpenUrl = [&opened](const QUrl& aUrl) {
        opened << aUrl;
        return true;
    };
    const TShellLaunchers old = SetShellLaunchers(launchers);

    // No file manager on the bus: the folder opens instead.
    Click(Find({"proj", "sub", "a.py"}));
    window->actLocateInShell->trigger();
    // The fallback follows the failed call on the bus, so it arrives through the event loop.
    ASSERT_TRUE(WaitFor([&] { return !opened.isEmpty(); }, 5000));
    // For a file the folder around it is opened.
    EXPECT_EQ(opened, QList<QUrl>({QUrl::fromLocalFile(Root() + "/sub")}));

    // A connection of its own makes the service a separate peer on the bus, as a real file manager
    // would be.
    QDBusConnection service = QDBusConnection::connectToBus(bus.Address, "file-manager");
    QObject object;
    auto* manager = new TFileManagerService(&object);
    // The object is registered before the name, so a caller that sees the name finds the object
    // behind it.
    ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &object));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
    opened.clear();
    Click(Find({"proj", "sub"}));
    window->actLocateInShell->trigger();
    ASSERT_TRUE(WaitFor([&] { return !manager->Shown.isEmpty(); }, 5000));
    // A folder is shown as an item itself, not by its contents or its parent.
    EXPECT_EQ(manager->Shown, QStringList({QUrl::fromLocalFile(Root() + "/sub").toString()}));
    // Gives a mistaken fallback time to show up before its absence is checked.
    QTest::qWait(100);
    EXPECT_TRUE(opened.isEmpty());
    SetShellLaunchers(old);
    // Qt keeps a named connection until it is dropped by name.
    QDBusConnection::disconnectFromBus("file-manager");
}

TEST_F(ExplorerTest, CommandPromptHereStartsTheTerminalInTheNodesFolder)
{
    if (!QStandardPaths::findExecutable("x-terminal-emulator").isEmpty())
        GTEST_SKIP() << "a real terminal would open";
    MakeTree(Root(), {"sub/a.py"});
    Open(Root());
    // A terminal that writes where it was started.
    const QString terminal = dir.filePath("terminal.sh");
    const QString record = dir.filePath("started-in");
    // The script records its working folder, which is what the action has to set.
    Put(terminal, QString("#!/bin/sh\npwd > '%1'\n").arg(record).toUtf8());
    // A script needs the right to be read as well as executed, since the shell has to read it.
    QFile::setPermissions(terminal, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray oldTerminal = qgetenv("TERMINAL");
    qputenv("TERMINAL", terminal.toUtf8());
    Click(Find({"proj", "sub", "a.py"}));
    window->actCommandPromptHere->trigger();
    qputenv("TERMINAL", oldTerminal);
    // Waits for content, not for the file: the shell creates the file empty for the redirection
    // before pwd writes to it.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(record).size() > 0; }, 5000));
    // Trimmed because pwd ends its output with a line break.
    EXPECT_EQ(Bytes(record).trimmed(), (Root() + "/sub").toUtf8());
}

TEST_F(ExplorerTest, TheMiddleButtonOrCtrlAndTheRightButtonShowTheShellMenuInsteadOfTheTreeMenu)
{
    MakeTree(Root(), {"a.py"});
    Open(Root());
    const QModelIndex file = Find({"proj", "a.py"});
    Click(file);
    // Gathers the entries of all menus now on screen, so it also shows whether a second menu has
    // opened beside the first.
    const auto visibleMenus = [] {
        QStringList result;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
                for (QAction* action : menu->actions())
                    result << action->text();
        return result;
    };
    // Two ways to ask for the shell menu: the middle button alone, and the right button with Ctrl.
    for (const auto& [button, keys] :
         {std::pair{Qt::MiddleButton, Qt::KeyboardModifiers()},
          std::pair{Qt::RightButton, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        QTest::mouseClick(Tree()->viewport(), button, keys, Center(file));
        // The right button also asks for the tree's own menu, which Ctrl holds back.
        if (button == Qt::RightButton) {
            // A simulated click sends just the mouse events, so the context menu event that the
            // platform would add is sent by hand.
            QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, Center(file),
                                        Tree()->viewport()->mapToGlobal(Center(file)), keys);
            QApplication::sendEvent(Tree()->viewport(), &menuEvent);
        }
        QApplication::processEvents();
        const QStringList shown = visibleMenus();
        // One entry speaks for each menu: the first must be there, and the second would betray the
        // tree's own menu.
        EXPECT_TRUE(shown.contains("Open Containing Folder")) << qPrintable(shown.join(", "));
        EXPECT_FALSE(shown.contains("Jump to Source"));
        // A menu left open would be counted in the next pass.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu*>(widget))
                widget->close();
        QApplication::processEvents();
    }
}

#include "uTbxProjectExplorer_test.moc"
