// The structure window with the real editor and code services: real files, real editor controls
// typed into, outlines parsed in the background and installed as the IDE does.
#include "Toolboxes/uTbxStructure.h"

#include "CodeCompletion/CacheTestSupport.h"
#include "Editor/ThemeStyle.h"
#include "Middleware/uEditorMiddleware.h"
#include "Platform/TColor.h"
#include "Platform/TMemIniFile.h"
#include "Services/EditorTestSupport.h"
#include "Services/uAppOptions.h"
#include "Services/uGUIThemes.h"
#include "Toolboxes/CodeExplorers.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <functional>

using namespace CodeExplorers;

namespace {

// Drives the structure window as a user would: a test opens a file with OpenFile(), types with
// TypeAt() or TypeHere(), calls Idle() so that the outline catches up, and then reads the tree
// through Rows(), Find() or TopCaption(). The order matters, because the tree follows typing only
// after the idle pause and the parse it starts. A test that wants to act before that outline is in
// calls PauseTyping() instead of Idle().
class StructureView : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        ASSERT_NE(tbxStructure, nullptr);
        window = tbxStructure;
        // A floating panel of a known size, so that long trees scroll.
        QDockWidget* panel = window->DockPanel();
        ASSERT_NE(panel, nullptr);
        panel->setFloating(true);
        panel->resize(300, 220);
        panel->show();
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        // The tool-window tests of this program that run later expect no registry.
        FreeServiceManager();
    }

    TNameSpaceCache& Cache() { return *CodeService->NameSpaces(); }

    // Types into the editor control at the start of a line (1-based), a line break as the
    // Return key. The editor's middleware turns the typing into the modified event and, after
    // the pause, the idle event.
    void TypeAt(TBufferPage* aPage, int aLine, const QString& aText)
    {
        // Caret positions are column then line, both from 1. The setSelection() calls in the tests
        // below take line then column, both from 0, so the same place has different numbers in the
        // two.
        aPage->Memo()->SetCaretXY({1, aLine});
        TypeHere(aPage, aText);
    }
    // Types at the caret, and over the selection if there is one, which is how the renaming tests
    // replace a name.
    static void TypeHere(TBufferPage* aPage, const QString& aText)
    {
        const QStringList lines = aText.split(u'\n');
        // Return is pressed between the pieces, not after the last one. "x = 1\n" splits into "x =
        // 1" and an empty piece, so it ends with a Return and pushes the old line down, while
        // "class Zeta: pass" stays on the line it was typed on.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(aPage->Memo(), Qt::Key_Return);
            QTest::keyClicks(aPage->Memo(), lines[i]);
        }
    }
    // The pause after typing: waits for the idle timer to fire, then for its background parse
    // to be installed.
    void Idle(TBufferPage* aPage)
    {
        // The timer has to fire first, as the parse awaited below is started by the idle event. An
        // ASSERT that fails inside PauseTyping() or here returns from that helper alone; the
        // calling test is marked as failed but runs on.
        PauseTyping();
        ASSERT_TRUE(WaitUntil([&] {
            // The cache is asked by file name, so two pages of one file wait for the same item. An
            // item that is not there yet counts as not ready.
            const TnsCacheItem* item = Cache().FindItem(aPage->FileName());
            return item && !item->IsDirty;
        }));
        // A big outline reaches the tree in slices.
        ASSERT_TRUE(WaitUntil([&] {
            // A page without a tree has nothing to load and must not hold up the wait.
            const TSimple_CodeExplorer* tree = window->TreeOf(aPage);
            return !tree || !tree->IsLoading();
        }));
        // Lets events still queued for the view be handled before a test reads rows, scroll
        // position or expansion.
        QApplication::processEvents();
    }
    static void PauseTyping()
    {
        // There must have been typing just before: with no timer running this fails at once
        // instead of passing without a pause. It returns when the timer has stopped and does not
        // wait for the parse, so the closing and renaming tests can act while that may still be
        // running.
        ASSERT_TRUE(Middleware && Middleware->IdleTimerActive());
        ASSERT_TRUE(QTest::qWaitFor([] { return !Middleware->IdleTimerActive(); }, 5000));
    }

    // Follows the active page, so the result can change when another page is opened or closed.
    // Tests that keep the pointer across an edit also show that the edit did not replace the tree.
    TSimple_CodeExplorer* Tree() const { return window->ActiveTree(); }

    // One string instead of a list, so that a failed comparison prints both whole trees, each on a
    // single line.
    static std::string Joined(const QStringList& aRows) { return aRows.join(" | ").toStdString(); }

    // Every node, children indented by two blanks, as "caption:image".
    static QStringList Rows(const TSimple_CodeExplorer* aTree)
    {
        QStringList rows;
        // Walks the model, not the view, so the children of folded nodes are listed as well.
        const QAbstractItemModel* model = aTree->model();
        // A std::function because the lambda calls itself and needs a name it can capture. A
        // parent is added before its children, which gives the order of a fully unfolded tree.
        const std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& aParent,
                                                                      int aDepth) {
            for (int r = 0; r < model->rowCount(aParent); ++r) {
                const QModelIndex index = model->index(r, 0, aParent);
                // A method with image 1 one level down becomes "  a:1"; a top node has no blanks
                // in front.
                rows << QString(aDepth * 2, u' ') + index.data().toString() + ":" +
                            QString::number(aTree->NodeData(index)->ImageIndex);
                walk(index, aDepth + 1);
            }
        };
        walk(QModelIndex(), 0);
        return rows;
    }

    // The node reached through the captions of a path from the top.
    static QModelIndex Find(const TSimple_CodeExplorer* aTree, const QStringList& aPath)
    {
        // Captions must match exactly, including case, and the first match among siblings wins. A
        // missing step gives an invalid index, and so does an empty path. Indexes are not kept up
        // to date when rows move, so tests look a node up again after each edit.
        const QAbstractItemModel* model = aTree->model();
        QModelIndex parent;
        for (const QString& caption : aPath) {
            QModelIndex found;
            for (int r = 0; r < model->rowCount(parent) && !found.isValid(); ++r)
                if (model->index(r, 0, parent).data().toString() == caption)
                    found = model->index(r, 0, parent);
            if (!found.isValid())
                return QModelIndex();
            parent = found;
        }
        return parent;
    }

    static QString TopCaption(const TSimple_CodeExplorer* aTree)
    {
        // The row at the upper left corner of the visible area, whatever its level; an empty
        // string when the tree has no rows.
        return aTree->indexAt(QPoint(0, 0)).data().toString();
    }

    // Borrowed from the global tbxStructure in SetUp(); the fixture does not delete it.
    TtbxStructure* window = nullptr;
};

QByteArray ManyClasses(int aCount)
{
    QByteArray text;
    for (int i = 0; i < aCount; ++i)
        text += QString("class C%1:\n    def m(self):\n        pass\n    def n(self):\n        "
                        "pass\n\n")
                    .arg(i, 2, 10, QChar(u'0'))
                    .toUtf8();
    return text;
}

} // namespace

TEST_F(StructureView, ShowsImportsClassesAndFunctionsOfEachModule)
{
    const struct
    {
        const char* Source;
        // In the form made by Rows(): two blanks for each level, then caption and image number.
        QStringList Rows;
    } cases[] = {
        {"class b:\n    pass\nclass A:\n    pass\n",
         {"Imports:20", "A:0", "b:0", "Module methods:12"}},
        // Attributes, then methods, then nested classes, each group by name.
        {"class C:\n    z = 1\n    class M:\n        pass\n    def a(self):\n        pass\n"
         "    y = 2\n",
         {"Imports:20", "C:0", "  y:2", "  z:2", "  a:1", "  M:0", "Module methods:12"}},
        // Images by visibility; names ordered ignoring case.
        {"class K:\n    def x(self): pass\n    def _walk(self): pass\n"
         "    def __secret(self): pass\n    def __init__(self):\n        self._pv = 1\n"
         "        self.__q = 2\n        self.r = 3\n",
         {"Imports:20", "K:0", "  __q:4", "  _pv:6", "  r:2", "  __init__:1", "  __secret:3",
          "  _walk:5", "  x:1", "Module methods:12"}},
        {"import sys\nimport os\ndef zed(): pass\ndef Alpha(): pass\ndef _hidden(): pass\n",
         {"Imports:20", "  os:8", "  sys:8", "Module methods:12", "  _hidden:5", "  Alpha:1",
          "  zed:1"}},
        {"class Outer:\n    class inner:\n        def deep(self): pass\n"
         "    class Inner2:\n        pass\n",
         {"Imports:20", "Outer:0", "  inner:0", "    deep:1", "  Inner2:0", "Module methods:12"}},
        {"", {"Imports:20", "Module methods:12"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source);
        // Each case gets a file name of its own, m0.py to m5.py, and with it a page and a tree of
        // its own, so no rows of the case before can be mistaken for its result.
        OpenFile(QString("m%1.py").arg(n++), c.Source);
        ASSERT_NE(Tree(), window->DefaultTree());
        EXPECT_EQ(Joined(Rows(Tree())), Joined(c.Rows));
    }
}

TEST_F(StructureView, ShowsOnlyTheParseErrorUntilAParseSucceeds)
{
    TBufferPage* page = OpenFile("broken.py", "class A:\n    pass\ndef f:\n    x = 1\n");
    // The class before the faulty line parses, yet it is not listed: the error is the sole row.
    ASSERT_EQ(Tree()->model()->rowCount(), 1);
    EXPECT_TRUE(Tree()->ErrorMode());
    const QModelIndex error = Tree()->model()->index(0, 0);
    const QString shown = error.data().toString();
    // Line and offset count from 1. In "def f:" the colon, where the bracket was expected, is the
    // sixth character.
    EXPECT_EQ(shown, "Parse error: expected '(' Line: 3  Offset: 6");
    // One line on screen; the record keeps the message's own line breaks.
    EXPECT_FALSE(shown.contains(u'\n') || shown.contains(u'\r'));
    EXPECT_TRUE(shown.contains(" Line: "));
    EXPECT_TRUE(Tree()->NodeData(error)->Text.contains("\r\nLine: "));
    // No image, and below no hint either: the row is a message, not a place in the outline.
    EXPECT_EQ(Tree()->NodeData(error)->ImageIndex, -1);
    EXPECT_TRUE(error.data(Qt::ToolTipRole).isNull());

    // Column 6 lies between the name and the colon, so typing the brackets turns the line into
    // "def f():".
    page->Memo()->SetCaretXY({6, 3});
    TypeHere(page, "()");
    Idle(page);
    EXPECT_FALSE(Tree()->ErrorMode());
    EXPECT_EQ(Joined(Rows(Tree())), "Imports:20 | A:0 | Module methods:12 |   f:1");

    // A header whose bracket never closes: the error says so, where the bracket is.
    OpenFile("open.py", "def f(x:\n    y = 1\n");
    // Rows() appends the image number, so "6:-1" reads as offset 6 followed by image -1.
    EXPECT_EQ(Joined(Rows(Tree())), "Parse error: '(' was never closed Line: 1  Offset: 6:-1");
}

TEST_F(StructureView, AnEditAndItsIdleParseKeepExpandedClassesAndTheScrollPosition)
{
    TBufferPage* page = OpenFile("many.py", ManyClasses(40));
    TSimple_CodeExplorer* tree = Tree();
    ASSERT_NE(tree, window->DefaultTree());
    // One unfolded class lies above the coming scroll position and one below it, and Imports is
    // folded by hand, so the state before the edit differs from that of a newly filled tree.
    tree->setExpanded(Find(tree, {"C05"}), true);
    tree->setExpanded(Find(tree, {"C30"}), true);
    tree->setExpanded(Find(tree, {"Imports"}), false);
    QApplication::processEvents();
    // The scroll bar counts rows. Imports is row 0, C00 to C05 are rows 1 to 6, the two methods of
    // the unfolded C05 are rows 7 and 8, and C06 is row 9, so row 20 is C17. If C05 were folded by
    // the update, the top caption would change.
    tree->verticalScrollBar()->setValue(20);
    QApplication::processEvents();
    ASSERT_EQ(tree->verticalScrollBar()->value(), 20);
    const QString top = TopCaption(tree);

    // The last line is the empty one after the final class. Zeta sorts behind the other classes,
    // so no row above the visible part moves and the scroll value itself can be compared.
    TypeAt(page, page->Memo()->lines(), "class Zeta: pass");
    Idle(page);
    ASSERT_TRUE(Find(tree, {"Zeta"}).isValid());
    EXPECT_TRUE(tree->isExpanded(Find(tree, {"C05"})));
    EXPECT_TRUE(tree->isExpanded(Find(tree, {"C30"})));
    EXPECT_FALSE(tree->isExpanded(Find(tree, {"C06"})));
    EXPECT_TRUE(tree->isExpanded(Find(tree, {"Module methods"})));
    EXPECT_EQ(tree->verticalScrollBar()->value(), 20);
    EXPECT_EQ(TopCaption(tree), top);

    // A class renamed in place is found by its line.
    const int line = 30 * 6 + 1;
    page->Memo()->setSelection(line - 1, 6, line - 1, 9);
    TypeHere(page, "D30");
    Idle(page);
    ASSERT_TRUE(Find(tree, {"D30"}).isValid());
    // D30 sorts behind C39, so the node has moved as well as changed its name; neither its caption
    // nor its row can identify it.
    EXPECT_TRUE(tree->isExpanded(Find(tree, {"D30"})));
    EXPECT_TRUE(tree->isExpanded(Find(tree, {"C05"})));
    EXPECT_EQ(TopCaption(tree), top);
}

// An edit in a big module changes the rows it touches and no others: no reset, the expansion and
// the top row stay, and a checker of the model's rules watches every change.
TEST_F(StructureView, AnEditInABigModuleChangesOnlyTheRowsItTouches)
{
    // 3,334 classes of six lines: 20,004 lines, 10,000 rows.
    TBufferPage* page = OpenFile("big.py", ManyClasses(3334));
    // 3334 * 6 = 20004 lines of text and the empty one after the last line break.
    ASSERT_EQ(page->Memo()->lines(), 20005);
    // An outline of this size arrives in slices; counting rows or attaching the spies earlier
    // would catch it half filled.
    ASSERT_TRUE(WaitUntil([&] { return !Tree()->IsLoading(); }));
    TSimple_CodeExplorer* tree = Tree();
    const QAbstractItemModel* model = tree->model();
    // The classes and the two holders, Imports and Module methods.
    ASSERT_EQ(model->rowCount(), 3336);
    // Checks the model's signals and indexes until the end of the test, and aborts the program on
    // the first breach.
    QAbstractItemModelTester tester(tree->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const char* name : {"C1500", "C300", "C900", "C2000"})
        tree->setExpanded(Find(tree, {name}), true);
    tree->scrollTo(Find(tree, {"C1490"}), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    ASSERT_EQ(TopCaption(tree), "C1490");

    // The spies are attached after loading and unfolding, so that they record changes made by the
    // edits below.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
    // The line (from 1) of a class's header, as the edits before left it.
    const auto classLine = [&](const char* aName) {
        // The editor returns a line together with its line break, so the break is part of the text
        // compared. With it and the colon, "C300" cannot match the header of another class.
        const QString header = QString("class %1:\n").arg(aName);
        for (int line = 0; line < page->Memo()->lines(); ++line)
            if (page->Memo()->text(line) == header)
                return line + 1;
        // ADD_FAILURE() records the failure but does not return, so the lambda still has to give a
        // line that exists.
        ADD_FAILURE() << aName;
        return 1;
    };
    const struct
    {
        const char* What;
        std::function<void()> Edit;
        // Numbers of signals, not of rows. The loop over the spies below checks that each
        // insertion and removal covers a single row, which makes the two equal.
        int Inserted, Removed, Changed;
        QStringList Path; // a row that must be there afterwards
    } edits[] = {
        {"a method added to a class",
         [&] { TypeAt(page, classLine("C1500") + 5, "    def added(self): pass"); },
         1,
         0,
         0,
         {"C1500", "added"}},
        {"a method renamed where it stands",
         [&] {
             // Three lines below the header stands "    def n(self):", and column 10 is just
             // behind the n. The new name n2 still sorts behind m, so the row keeps its place and
             // needs one data change.
             page->Memo()->SetCaretXY({10, classLine("C900") + 3});
             TypeHere(page, "2");
         },
         0,
         0,
         1,
         {"C900", "n2"}},
        {"a method deleted",
         [&] {
             // classLine() counts from 1 and setSelection() from 0, so the header's number already
             // means the line below it, the start of m. Two whole lines go, m and its pass, and n
             // remains.
             const int header = classLine("C300");
             page->Memo()->setSelection(header, 0, header + 2, 0);
             QTest::keyClick(page->Memo(), Qt::Key_Delete);
         },
         0,
         1,
         0,
         {"C300", "n"}},
        {"a line added above everything", [&] { TypeAt(page, 1, "x = 1\n"); }, 0, 0, 0, {"C00"}},
        {"a class renamed, so that it sorts elsewhere",
         [&] {
             // One less gives the header itself, counted from 0; columns 6 to 11 hold the five
             // characters of C2000. Sorting elsewhere shows as one row removed and one inserted,
             // not as a layout change.
             const int header = classLine("C2000") - 1;
             page->Memo()->setSelection(header, 6, header, 11);
             TypeHere(page, "Z2000");
         },
         1,
         1,
         0,
         {"Z2000", "m"}},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.What);
        // The edits build on each other, but each is counted alone.
        for (QSignalSpy* spy : {&inserted, &removed, &changed, &reset, &layout})
            spy->clear();
        e.Edit();
        Idle(page);
        EXPECT_EQ(inserted.count(), e.Inserted);
        EXPECT_EQ(removed.count(), e.Removed);
        EXPECT_EQ(changed.count(), e.Changed);
        EXPECT_EQ(reset.count(), 0);
        EXPECT_EQ(layout.count(), 0);
        for (const QSignalSpy* spy : {&inserted, &removed}) {
            for (const QList<QVariant>& signal : *spy) {
                // The arguments of both signals are the parent, the first row and the last row;
                // equal rows mean that a single one was touched.
                EXPECT_EQ(signal[1].toInt(), signal[2].toInt()) << "one row at a time";
            }
        }
        EXPECT_TRUE(Find(tree, e.Path).isValid());
        // The idle parse made the rows where it ran, off the window's thread.
        EXPECT_NE(Cache().FindItem(page->FileName())->Prepared, nullptr);
        // Checked after each edit, because the state has to survive the whole series and not just
        // one update.
        EXPECT_EQ(TopCaption(tree), "C1490");
        EXPECT_TRUE(tree->isExpanded(Find(tree, {"C1500"})));
    }
    // The renamed class was unfolded: under its new name it is still.
    EXPECT_TRUE(tree->isExpanded(Find(tree, {"Z2000"})));
    EXPECT_FALSE(tree->isExpanded(Find(tree, {"C1501"})));
    // The same number as at the start: the methods came and went below their classes, and the
    // renamed class left one top row and took another.
    EXPECT_EQ(model->rowCount(), 3336);
    // The hints follow the lines that moved.
    EXPECT_EQ(Find(tree, {"C01"}).data(Qt::ToolTipRole).toString(),
              "C01  in  " + page->FileName() + " : 8");
}

TEST_F(StructureView, ANewClassAboveKeepsTheTopNodeAtTheTop)
{
    TBufferPage* page = OpenFile("shift.py", ManyClasses(40));
    TSimple_CodeExplorer* tree = Tree();
    // With the classes folded, class number i is in row i + 1, after Imports, so row 15 is C14.
    tree->verticalScrollBar()->setValue(15);
    QApplication::processEvents();
    const QString top = TopCaption(tree);
    ASSERT_EQ(top, "C14");
    // B0 sorts before C00 and moves C14 from row 15 to row 16. Keeping the scroll value would now
    // show C13 at the top, so the view has to scroll along by one.
    TypeAt(page, 1, "class B0: pass\n");
    Idle(page);
    ASSERT_TRUE(Find(tree, {"B0"}).isValid());
    EXPECT_EQ(TopCaption(tree), top);
}

TEST_F(StructureView, ATypingSlipThatBreaksTheParseDoesNotFoldTheTree)
{
    TBufferPage* page = OpenFile("slip.py", ManyClasses(3));
    TSimple_CodeExplorer* tree = Tree();
    tree->setExpanded(Find(tree, {"C01"}), true);
    // A colon without brackets makes the whole outline give way to the error row, so C01 is no
    // longer in the tree at that moment.
    TypeAt(page, page->Memo()->lines(), "def broken:");
    Idle(page);
    ASSERT_TRUE(tree->ErrorMode());
    // "def broken" has ten characters, so column 11 is in front of the colon. No Return was typed,
    // so the last line is still the same one.
    page->Memo()->SetCaretXY({11, page->Memo()->lines()});
    TypeHere(page, "()");
    Idle(page);
    ASSERT_FALSE(tree->ErrorMode());
    // The nodes were made anew after the error, so the expansion must have been remembered across
    // it.
    EXPECT_TRUE(tree->isExpanded(Find(tree, {"C01"})));
}

TEST_F(StructureView, HintsGiveNameFileLineAndTheCleanedDocstring)
{
    const QString path = dir.filePath("doc.py");
    OpenFile("doc.py", "import os\n"
                       "class Shape:\n"
                       "    '''A shape.\n"
                       "\n"
                       "       With sides.   '''\n"
                       "    def area(self):\n"
                       "        \"\"\"  Does things.  \"\"\"\n"
                       "        self.size = 1\n"
                       "def helper():\n"
                       "    r\"raw text\"\n");
    const struct
    {
        QStringList Path;
        // The file and line of the definition, then the cleaned docstring on lines of its own if
        // there is one. Empty stands for a node without a hint; a null value reads as an empty
        // string here, so the two are not told apart.
        QString Hint;
    } cases[] = {
        {{"Shape"}, "Shape  in  " + path + " : 2\nA shape.\n\nWith sides."},
        {{"Shape", "area"}, "area  in  " + path + " : 6\nDoes things."},
        {{"Shape", "size"}, "size  in  " + path + " : 8"},
        {{"Module methods", "helper"}, "helper  in  " + path + " : 9\nraw text"},
        {{"Imports", "os"}, ""},
        {{"Imports"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.join('/').toStdString());
        const QModelIndex index = Find(Tree(), c.Path);
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString().toStdString(), c.Hint.toStdString());
    }
}

// Needs no window or editor, as CleanDocString() works on the text alone. The third case shows the
// steps together: the prefix Ur and the quotes go, the outer blanks are cut, the line break
// becomes \n, and the indentation of the second line is dropped.
TEST(StructureViewText, DocstringsLoseQuotesPrefixesAndBlanks)
{
    const struct
    {
        QString DocString;
        QString Shown;
    } cases[] = {
        {"\"\"\"  Does things.  \"\"\"", "Does things."},
        {"r'''x'''", "x"},
        {"Ur\"  a\r\n    b  \"", "a\nb"},
        {"'''\n   first\n   second\n'''", "first\nsecond"},
        // Without a quote there is no prefix either.
        {"run fast", "run fast"},
        {"\"\"\"\"\"\"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanDocString(c.DocString).toStdString(), c.Shown.toStdString());
}

// The near misses matter most in this table. "_walk" is protected, but the two-character "_a" is
// public; "__secret" and "__a_" are private, but "__init__", with two underscores at both ends, is
// public, and so is "___odd" with three in front.
TEST(StructureViewText, NamesFallUnderTheirVisibility)
{
    const struct
    {
        const char* Name;
        TCodeExplorerFilter Visibility;
    } cases[] = {
        {"x", cefPublic},        {"__", cefPublic},        {"_a", cefPublic},
        {"_walk", cefProtected}, {"__secret", cefPrivate}, {"__init__", cefPublic},
        {"___odd", cefPublic},   {"__a_", cefPrivate},     {"name", cefPublic},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisibilityOf(c.Name), c.Visibility) << c.Name;
}

TEST_F(StructureView, JumpToSourcePutsTheCaretOnTheDefinition)
{
    const QByteArray source = "import os\n"
                              "\n"
                              "class Shape:\n"
                              "    sides = 4\n"
                              "    def area(self):\n"
                              "        return 0\n"
                              "def helper():\n"
                              "    pass\n";
    const struct
    {
        QStringList Path;
        bool DoubleClick;
        // Column then line, from 1, of the name and not of the statement: in "    def area" the
        // name begins at column 9.
        QPoint Caret;
    } cases[] = {
        {{"Shape", "area"}, false, {9, 5}},
        {{"Shape"}, true, {7, 3}},
        {{"Shape", "sides"}, false, {5, 4}},
        {{"Module methods", "helper"}, true, {5, 7}},
    };
    TBufferPage* page = OpenFile("jump.py", source);
    TSimple_CodeExplorer* tree = Tree();
    // A row inside a folded node has no rectangle on screen, and the double click needs one to aim
    // at.
    tree->expandAll();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.join('/').toStdString());
        page->Memo()->SetCaretXY({1, 8});
        const QModelIndex index = Find(tree, c.Path);
        ASSERT_TRUE(index.isValid());
        tree->setCurrentIndex(index);
        tree->setFocus();
        if (c.DoubleClick) {
            const QPoint at = tree->visualRect(index).center();
            // A double click is a click, then the second press that the system reports as the
            // double click.
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        } else {
            // Brings the enabled state up to date with the node just selected. Triggering a
            // disabled action does nothing, so the state is checked first.
            window->actJumpUpdate();
            ASSERT_TRUE(window->actJump->isEnabled());
            window->actJump->trigger();
        }
        EXPECT_EQ(page->Memo()->CaretXY(), c.Caret);
    }
    // Nothing to jump to from a holder or an import: the caret stays.
    page->Memo()->SetCaretXY({1, 8});
    tree->setCurrentIndex(Find(tree, {"Imports", "os"}));
    window->actJump->trigger();
    EXPECT_EQ(page->Memo()->CaretXY(), QPoint(1, 8));
}

TEST_F(StructureView, EnterInTheTreeJumps)
{
    TBufferPage* page = OpenFile("enter.py", "x = 1\nclass A:\n    def go(self): pass\n");
    TSimple_CodeExplorer* tree = Tree();
    tree->expandAll();
    tree->setCurrentIndex(Find(tree, {"A", "go"}));
    // A widget gets the keyboard focus only in an active window, and activation can take a while,
    // hence the wait below before the key is sent.
    window->DockPanel()->activateWindow();
    tree->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->hasFocus(); }));
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(page->Memo()->CaretXY(), QPoint(9, 3));
}

TEST_F(StructureView, AHolderFoldsOnJumpWhenTheTreeDoesNotToggleItself)
{
    OpenFile("fold.py", "def f(): pass\n");
    TSimple_CodeExplorer* tree = Tree();
    const QModelIndex holder = Find(tree, {"Module methods"});
    ASSERT_TRUE(tree->isExpanded(holder));
    tree->setCurrentIndex(holder);
    // While a double click makes the tree fold a node itself, the jump leaves the holder alone;
    // otherwise one double click would toggle it twice and end where it began.
    window->actJump->trigger();
    EXPECT_TRUE(tree->isExpanded(holder));

    // With the tree's own toggling off, the jump takes over: the first trigger below folds the
    // holder and the second unfolds it. Setting the fields is not enough, Apply() hands them to
    // the trees that already exist.
    AppOptions->CodeExplorerOptions()->ToggleOnDoubleClick = false;
    AppOptions->CodeExplorerOptions()->Showlines = false;
    AppOptions->CodeExplorerOptions()->Apply();
    EXPECT_FALSE(tree->expandsOnDoubleClick());
    EXPECT_FALSE(tree->ShowHorzGridLines());
    window->actJump->trigger();
    EXPECT_FALSE(tree->isExpanded(holder));
    window->actJump->trigger();
    EXPECT_TRUE(tree->isExpanded(holder));
    // A tree made later takes the options too.
    OpenFile("later.py", "");
    EXPECT_FALSE(Tree()->expandsOnDoubleClick());
    EXPECT_FALSE(Tree()->ShowHorzGridLines());
}

TEST_F(StructureView, EachPythonBufferHasItsTreeAndOtherPagesShowTheDefaultTree)
{
    TBufferPage* a = OpenFile("a.py", "class A: pass\n");
    TSimple_CodeExplorer* treeA = Tree();
    OpenFile("notes.txt", "class NotCode: pass\n");
    EXPECT_EQ(Tree(), window->DefaultTree());
    EXPECT_EQ(Tree()->model()->rowCount(), 0);
    TBufferPage* b = OpenFile("b.py", "class B: pass\n");
    EXPECT_NE(Tree(), treeA);
    EXPECT_EQ(window->TreeOf(b), Tree());
    EXPECT_EQ(Joined(Rows(Tree())), "Imports:20 | B:0 | Module methods:12");

    // A page opened in the background leaves the view with the active buffer.
    ASSERT_TRUE(EditorService->Open(Write("c.py", "class Cc: pass\n"), TOpenOptions(ooNoFocus)));
    // The page opened without focus has a tree of its own, but the view does not switch to it.
    EXPECT_EQ(Tree(), window->TreeOf(b));
    ASSERT_NE(window->TreeOf(EditorService->FindBuffer(dir.filePath("c.py"))), nullptr);

    ASSERT_TRUE(EditorService->Open(a->FileName(), TOpenOptions()));
    // The same pointer as before: going back to a page shows its existing tree instead of building
    // another.
    EXPECT_EQ(Tree(), treeA);

    TTestPrompts prompts;
    EXPECT_TRUE(EditorService->CloseAllPages());
    EXPECT_EQ(EditorService->PagesCount(), 0);
    EXPECT_EQ(Tree(), window->DefaultTree());
    // The default tree is the one page left in the stack, so the trees of the closed buffers are
    // gone from it.
    EXPECT_EQ(window->pcFileViewCEsHolder->count(), 1);
}

TEST_F(StructureView, TwoPagesOfOneFileFollowEveryReparse)
{
    TBufferPage* first = OpenFile("same.py", "class A: pass\n");
    TEditorForm* left = EditorService->ActiveEditor();
    // A second editor window lets the same file be open in two buffers, each with its own tree,
    // which the assertions below make sure of before the edit.
    EditorService->NewEditorWindow(nepRight);
    ASSERT_TRUE(EditorService->Open(dir.filePath("same.py"), TOpenOptions()));
    TBufferPage* second = EditorService->ActiveBuffer();
    ASSERT_NE(second, first);
    TSimple_CodeExplorer* secondTree = window->TreeOf(second);
    EditorService->SetActiveEditor(left);
    TSimple_CodeExplorer* firstTree = window->TreeOf(first);
    ASSERT_TRUE(firstTree && secondTree && firstTree != secondTree);

    TypeAt(first, first->Memo()->lines(), "class B: pass");
    Idle(first);
    EXPECT_TRUE(Find(firstTree, {"B"}).isValid());
    EXPECT_TRUE(Find(secondTree, {"B"}).isValid());
    for (TSimple_CodeExplorer* tree : {firstTree, secondTree})
        EXPECT_EQ(Find(tree, {"B"}).data(Qt::ToolTipRole).toString(),
                  "B  in  " + dir.filePath("same.py") + " : 2");
}

TEST_F(StructureView, ClosingWhileABackgroundParseRunsLeavesNoTreeBehind)
{
    // Once with a file on disk and once with a new document that has never been saved.
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh);
        TBufferPage* page = fresh ? EditorService->NewDocument("Module%.py", false, QString())
                                  : OpenFile("closing.py", ManyClasses(1000));
        // Without a tree to begin with, the checks after closing would prove nothing.
        ASSERT_NE(window->TreeOf(page), nullptr);
        TypeAt(page, 1, "class First: pass\n");
        // Idle() would wait for the outline and so remove the overlap this test is about. The
        // thousand classes give the parse of the file enough work to be still under way when the
        // page closes.
        PauseTyping();
        {
            TTestPrompts prompts;
            // The page has unsaved typing; No lets it close without writing the file.
            prompts.Answer(mrNo);
            EXPECT_TRUE(EditorService->CloseActivePage());
        }
        EXPECT_EQ(window->pcFileViewCEsHolder->count(), 1);
        EXPECT_EQ(Tree(), window->DefaultTree());
        Cache().StopSynchronizerThread();
        // Runs the event loop for a moment after the parser has stopped, so that a result still
        // queued for the window would arrive. The checks are then repeated: it must neither bring
        // a tree back nor fill the default one.
        QTest::qWait(50);
        EXPECT_EQ(window->pcFileViewCEsHolder->count(), 1);
        EXPECT_EQ(Tree()->model()->rowCount(), 0);
    }
}

TEST_F(StructureView, RenamingWhileABackgroundParseRunsMakesTheTreeFollowTheName)
{
    TBufferPage* page = OpenFile("first.py", ManyClasses(1000));
    TypeAt(page, 1, "class First: pass\n");
    PauseTyping();

    // To another Python name: the tree shows the outline under its new name at once, and the
    // parse after the next pause in typing brings the edit.
    ASSERT_TRUE(EditorService->SaveActiveBufferAs(dir.filePath("second.py")));
    // The hint contains the file name, so it tells under which name the outline was installed.
    // While C00 is missing, Find() gives an invalid index with an empty hint, and the wait goes
    // on.
    ASSERT_TRUE(WaitUntil([&] {
        return Find(Tree(), {"C00"}).data(Qt::ToolTipRole).toString().contains("second.py");
    }));
    // Fresh typing is needed to start the idle timer again; PauseTyping() fails without it.
    TypeAt(page, page->Memo()->lines(), "x = 0");
    PauseTyping();
    ASSERT_TRUE(WaitUntil([&] {
        // Both parts are needed: First shows that the edit made before the renaming has arrived,
        // and the hint shows that it came under the new name.
        const QModelIndex first = Find(Tree(), {"First"});
        return first.isValid() && first.data(Qt::ToolTipRole).toString().contains("second.py");
    }));
    EXPECT_EQ(window->TreeOf(page), Tree());

    // To a name that is not Python: the tree goes, the default tree shows.
    TypeAt(page, 1, "class Again: pass\n");
    PauseTyping();
    ASSERT_TRUE(EditorService->SaveActiveBufferAs(dir.filePath("second.txt")));
    Cache().StopSynchronizerThread();
    // As in the closing test, gives a late result of the parse the chance to arrive before the
    // tree is checked to be gone.
    QTest::qWait(50);
    EXPECT_EQ(window->TreeOf(page), nullptr);
    EXPECT_EQ(Tree(), window->DefaultTree());
    EXPECT_EQ(window->pcFileViewCEsHolder->count(), 1);

    // And back: the page gets a tree again, and closes without complaint.
    ASSERT_TRUE(EditorService->SaveActiveBufferAs(dir.filePath("third.py")));
    // Again was typed under the earlier name and its parse was overtaken by the renaming, so the
    // new tree must be filled from the text as it is now.
    ASSERT_TRUE(WaitUntil([&] { return Find(Tree(), {"Again"}).isValid(); }));
    EXPECT_EQ(window->TreeOf(page), Tree());
    EXPECT_TRUE(EditorService->CloseActivePage());
    EXPECT_EQ(window->pcFileViewCEsHolder->count(), 1);
}

TEST_F(StructureView, ThePopupOffersJumpFirstThenTheWindowActions)
{
    QStringList captions;
    // A separator has no caption of its own and is written as a dash, which puts its place in the
    // order under test too.
    for (QAction* action : window->popStructure->actions())
        captions << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(Joined(captions), "&Jump to Source | - | Go to Editor | Close");
    EXPECT_EQ(window->popStructure->defaultAction(), window->actJump);
    EXPECT_EQ(window->windowTitle(), "Structure");
    // No file is open in this test, so there is no node to jump to.
    EXPECT_FALSE(window->actJump->isEnabled());
}

TEST_F(StructureView, TreesTakeTheToolWindowColoursOfTheTheme)
{
    TBufferPage* page = OpenFile("colours.py", "class A: pass\n");
    TIDEThemes* themes = IDEThemes();
    ASSERT_NE(themes, nullptr);
    // No theme is current in a fresh settings folder: the default one becomes current.
    TMemIniFile ini;
    // Must come before CurrentTheme() is asked, as loading makes a theme current even from empty
    // settings.
    themes->LoadFromDisk(ini);
    TIDETheme* theme = themes->CurrentTheme();
    ASSERT_NE(theme, nullptr);
    TceThemeStyle* style = theme->FindStyle("Toolwindow.Content");
    ASSERT_NE(style, nullptr);
    // The colour value has red in its lowest byte: 0x00302010 is red 0x10, green 0x20 and blue
    // 0x30, the reverse of the order in which QColor takes them below.
    style->SetBgColor(0x00302010);
    style->Font().Color = 0x00E0D0C0;
    // Changing the style does not reach the trees by itself; the notification makes the existing
    // ones take the new colours.
    themes->NotifyObservers();
    // Opened after the notification, so its tree has to fetch the colours when it is made. The
    // loop thus covers the default tree, one made before the change and one made after it.
    TBufferPage* later = OpenFile("later.py", "");
    for (TSimple_CodeExplorer* tree :
         {window->DefaultTree(), window->TreeOf(page), window->TreeOf(later)}) {
        EXPECT_EQ(tree->palette().color(QPalette::Base), QColor(0x10, 0x20, 0x30));
        EXPECT_EQ(tree->palette().color(QPalette::Text), QColor(0xC0, 0xD0, 0xE0));
    }
}
