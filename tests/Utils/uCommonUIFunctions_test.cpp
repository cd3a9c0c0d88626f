/*
 * Exercises free helpers that act on actions, combo boxes, item models, widgets and the shell. The
 * plain tests build small Qt objects, call a helper and compare the state it leaves. The shell
 * tests share a fixture that swaps the launchers for recording ones, so a call such as ShellOpen
 * ends in a list the test can read instead of a browser or a terminal. Both the launchers and
 * TERMINAL belong to the whole process, so the fixture saves them before a test and puts them back
 * after it.
 */
#include "Utils/uCommonUIFunctions.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

QStringList Items(const QComboBox& combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

// Records what the shell operations would launch; nothing is started.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These launchers capture the fixture, so they may stay installed only until TearDown; a
        // later call would write into a destroyed object.
        TShellLaunchers fake;
        fake.OpenUrl = [this](const QUrl& url) {
            fOpened << url;
            // The flag is read when the launcher is called, so a test can switch from success to
            // failure between two calls.
            return fOpenSucceeds;
        };
        fake.StartDetached = [this](const QString& program, const QStringList& arguments,
                                    const QString& workingDirectory) {
            fStarted.push_back({program, arguments, workingDirectory});
            // The attempt is recorded before its outcome is decided by program name, so failed
            // attempts show up in fStarted too.
            return fStartSucceedsFor.contains(program);
        };
        fake.ShowItem = [this](const QUrl& item, std::function<void(bool)> done) {
            fShown << item;
            // Answers before returning, so the caller's reaction to success or failure has already
            // happened when the test looks at the lists.
            done(fShowSucceeds);
        };
        fSaved = SetShellLaunchers(fake);
        fTerminal = qgetenv("TERMINAL");
        // qgetenv gives an empty array for an unset variable as well as for an empty one; this
        // flag keeps them apart, so TearDown can unset the variable instead of leaving it set to
        // nothing.
        fHadTerminal = qEnvironmentVariableIsSet("TERMINAL");
    }
    void TearDown() override
    {
        SetShellLaunchers(fSaved);
        if (fHadTerminal)
            qputenv("TERMINAL", fTerminal);
        else
            qunsetenv("TERMINAL");
    }

    struct TStart
    {
        QString program;
        QStringList arguments;
        QString workingDirectory;
    };

    TShellLaunchers fSaved;
    QByteArray fTerminal;
    bool fHadTerminal = false;
    QList<QUrl> fOpened;
    QList<QUrl> fShown;
    std::vector<TStart> fStarted;
    bool fOpenSucceeds = true;
    bool fShowSucceeds = true;
    // With the default, the first terminal tried starts, so a test that does not care about the
    // order sees a single launch.
    QStringList fStartSucceedsFor{"x-terminal-emulator"};
};

} // namespace

TEST(ActionHelpers, FindActionByNameIgnoresCaseAndAnswersTheFirst)
{
    QObject owner;
    auto* run = new QAction(&owner);
    run->setObjectName("actRun");
    auto* runAgain = new QAction(&owner);
    runAgain->setObjectName("ACTRUN");
    // A child that is no action: the search through the owner's children has to pass over it.
    new QObject(&owner);
    // Both names match when case is ignored; the child created first wins.
    EXPECT_EQ(FindActionByName("actrun", &owner), run);
    EXPECT_EQ(FindActionByName("actRunAgain", &owner), nullptr);
    // With a list, the list's order decides, so the same two actions now give the other answer.
    EXPECT_EQ(FindActionByName("ActRun", QList<QAction*>{runAgain, run}), runAgain);
    EXPECT_EQ(FindActionByName("actRun", QList<QAction*>{}), nullptr);

    // A null entry in the list is skipped, and the action after it must still be reached.
    EnableActions({run, nullptr, runAgain}, false);
    EXPECT_FALSE(run->isEnabled());
    EXPECT_FALSE(runAgain->isEnabled());
}

TEST(ComboHelpers, PushHistoryMovesTheTextToTheTopAndTrims)
{
    // The "trimmed" row puts "a" above b, c, d and cuts the four entries to max 2, leaving a, b.
    // An empty text changes nothing at all: with max 1 both old entries stay, so the trim is left
    // out as well. "new spelling" shows that a match ignoring case drops the old "Foo" and keeps
    // the text as typed.
    const struct
    {
        const char* name;
        QStringList items;
        QString text;
        int max;
        Qt::CaseSensitivity cs;
        QStringList after;
    } cases[] = {
        {"new text", {"b", "c"}, "a", 10, Qt::CaseInsensitive, {"a", "b", "c"}},
        {"known text", {"b", "a", "c"}, "a", 10, Qt::CaseInsensitive, {"a", "b", "c"}},
        {"new spelling", {"b", "Foo"}, "FOO", 10, Qt::CaseInsensitive, {"FOO", "b"}},
        {"exact paths", {"/p/A"}, "/p/a", 10, Qt::CaseSensitive, {"/p/a", "/p/A"}},
        {"trimmed", {"b", "c", "d"}, "a", 2, Qt::CaseInsensitive, {"a", "b"}},
        {"empty text", {"b", "c"}, "", 1, Qt::CaseInsensitive, {"b", "c"}},
    };
    for (const auto& c : cases) {
        QComboBox combo;
        combo.setEditable(true);
        combo.addItems(c.items);
        // The helper takes no text argument; what stands in the edit line is what gets filed.
        combo.setEditText(c.text);
        ComboPushHistory(&combo, c.max, c.cs);
        EXPECT_EQ(Items(combo), c.after) << c.name;
        // Removing or inserting items can move the current index and overwrite the edit line, so
        // the typed text is checked apart from the list.
        EXPECT_EQ(combo.currentText(), c.text) << c.name;
    }
}

TEST(ComboHelpers, SelectFirstItemShowsTheFirstItem)
{
    QComboBox combo;
    combo.setEditable(true);
    combo.setEditText("typed");
    // With no items there is nothing to select, and the typed text must survive.
    ComboSelectFirstItem(&combo);
    EXPECT_EQ(combo.currentText(), QString("typed"));
    combo.addItems({"one", "two"});
    combo.setCurrentIndex(1);
    ComboSelectFirstItem(&combo);
    EXPECT_EQ(combo.currentText(), QString("one"));
}

TEST(TreeHelpers, FindNodeByIndexWalksInPreOrder)
{
    // r0 (c0 (g0, g1), c1), r1
    QStandardItemModel model;
    auto* r0 = new QStandardItem("r0");
    auto* c0 = new QStandardItem("c0");
    c0->appendRow(new QStandardItem("g0"));
    c0->appendRow(new QStandardItem("g1"));
    r0->appendRow(c0);
    r0->appendRow(new QStandardItem("c1"));
    model.appendRow(r0);
    model.appendRow(new QStandardItem("r1"));

    // The index is compared with a node's row under its own parent, not with its position in the
    // walk. For 1 the walk passes r0, c0 and g0, which are all row 0, and stops at g1 before it
    // gets to c1 or r1, which are row 1 too. No node has row 2, so 2 finds nothing, and neither
    // does -1.
    const struct
    {
        int index;
        const char* found;
    } cases[] = {{0, "r0"}, {1, "g1"}, {2, ""}, {-1, ""}};
    for (const auto& c : cases) {
        const QModelIndex node = FindNodeByIndex(&model, c.index);
        // An invalid index yields an empty string here, which is how the table writes "not found".
        EXPECT_EQ(node.data().toString(), QString(c.found)) << c.index;
    }
}

TEST(ControlHelpers, ReplaceControlTakesTheOldPlace)
{
    QWidget free;
    auto* oldFree = new QWidget(&free);
    oldFree->setGeometry(5, 6, 70, 80);
    auto* newFree = new QWidget;
    ReplaceControl(oldFree, newFree);
    EXPECT_EQ(newFree->parentWidget(), &free);
    // Without a layout, the place is the geometry, so it has to be copied from the old control.
    EXPECT_EQ(newFree->geometry(), QRect(5, 6, 70, 80));
    EXPECT_TRUE(oldFree->isHidden());
    // A new widget starts out hidden, so this needs an explicit show. isVisible would be false
    // regardless, because the parent window is never shown.
    EXPECT_FALSE(newFree->isHidden());

    QWidget laidOut;
    auto* layout = new QVBoxLayout(&laidOut);
    auto* first = new QWidget;
    auto* oldInLayout = new QWidget;
    layout->addWidget(first);
    layout->addWidget(oldInLayout);
    auto* newInLayout = new QWidget;
    ReplaceControl(oldInLayout, newInLayout);
    EXPECT_EQ(layout->indexOf(newInLayout), 1);
    // The old control has left the layout, so the new one takes over position 1 instead of being
    // added behind it.
    EXPECT_EQ(layout->indexOf(oldInLayout), -1);
    EXPECT_EQ(newInLayout->parentWidget(), &laidOut);
}

namespace {

// Collections are not built yet; a stand-in item with a display name.
struct TNamedItem
{
    QString fName;
    QString DisplayName() const { return fName; }
};

} // namespace

TEST(CollectionLists, EntriesShowNamesAndCarryTheirItems)
{
    std::vector<std::unique_ptr<TNamedItem>> items;
    items.push_back(std::make_unique<TNamedItem>(TNamedItem{"Default"}));
    items.push_back(std::make_unique<TNamedItem>(TNamedItem{"Dark"}));

    QComboBox combo;
    combo.addItem("stale");
    CollectionToComboBox(items, &combo);
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(1), QString("Dark"));
    // The entry carries the address of the item, not a copy, so it is valid only while the vector
    // owns that item.
    EXPECT_EQ(EntryObject<TNamedItem>(combo.itemData(1)), items[1].get());

    QListWidget list;
    list.addItem("stale");
    CollectionToListBox(items, &list);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0)->text(), QString("Default"));
    EXPECT_EQ(EntryObject<TNamedItem>(list.item(0)->data(Qt::UserRole)), items[0].get());
}

TEST_F(ShellTest, ShellOpenAnswersAboveThirtyTwoOnSuccess)
{
    EXPECT_EQ(ShellOpen("https://example.invalid/a?b=c"), 42);
    EXPECT_EQ(ShellOpen("/tmp/a b#c.txt"), 42);
    EXPECT_EQ(ShellOpen("mailto:someone@example.invalid"), 42);
    // From here on the opener fails; the attempt is still recorded, which makes the fourth entry
    // in fOpened.
    fOpenSucceeds = false;
    EXPECT_EQ(ShellOpen("/tmp/x"), 2);
    ASSERT_EQ(fOpened.size(), 4);
    EXPECT_EQ(fOpened[0], QUrl("https://example.invalid/a?b=c"));
    // A file name becomes a file address as a whole: "#" is no fragment, blanks no separators.
    EXPECT_EQ(fOpened[1], QUrl::fromLocalFile("/tmp/a b#c.txt"));
    EXPECT_EQ(fOpened[2].scheme(), QString("mailto"));
    // A relative name is made absolute against the current directory before it is opened. The
    // opener still fails, hence the 2.
    EXPECT_EQ(ShellOpen("rel/doc.txt"), 2);
    EXPECT_EQ(fOpened.last(), QUrl::fromLocalFile(QDir::currentPath() + "/rel/doc.txt"));
}

TEST_F(ShellTest, LocateInExplorerFallsBackToOpeningTheFolder)
{
    LocateInExplorer("/p/q/f.py");
    ASSERT_EQ(fShown.size(), 1);
    EXPECT_EQ(fShown[0], QUrl::fromLocalFile("/p/q/f.py"));
    EXPECT_TRUE(fOpened.isEmpty());

    // When showing the item fails, the folder that holds it is opened, not the file itself.
    fShowSucceeds = false;
    LocateInExplorer("/p/q/f.py");
    ASSERT_EQ(fOpened.size(), 1);
    EXPECT_EQ(fOpened[0], QUrl::fromLocalFile("/p/q"));
}

TEST_F(ShellTest, CommandPromptTriesTheTerminalsInOrderInTheFolder)
{
    // The order is x-terminal-emulator, then $TERMINAL, then xterm, and the first that starts ends
    // the search. $TERMINAL is split like a command line: "myterm --hold" runs myterm with the
    // argument --hold. Unset and empty both mean that step is skipped.
    const struct
    {
        const char* name;
        const char* terminal; // nullptr: unset
        QStringList succeedsFor;
        QStringList programs;
        QStringList lastArguments;
        bool started;
    } cases[] = {
        {"debian alternative",
         "myterm",
         {"x-terminal-emulator"},
         {"x-terminal-emulator"},
         {},
         true},
        {"$TERMINAL with arguments",
         "myterm --hold",
         {"myterm"},
         {"x-terminal-emulator", "myterm"},
         {"--hold"},
         true},
        {"xterm last", nullptr, {"xterm"}, {"x-terminal-emulator", "xterm"}, {}, true},
        {"none at all", "", {}, {"x-terminal-emulator", "xterm"}, {}, false},
    };
    for (const auto& c : cases) {
        if (c.terminal)
            qputenv("TERMINAL", c.terminal);
        else
            qunsetenv("TERMINAL");
        // The record grows across calls, so the attempts of the previous case have to go first.
        fStarted.clear();
        fStartSucceedsFor = c.succeedsFor;
        EXPECT_EQ(OpenCommandPromptAt("/p/my folder"), c.started) << c.name;
        QStringList programs;
        for (const auto& s : fStarted) {
            programs << s.program;
            EXPECT_EQ(s.workingDirectory, QString("/p/my folder")) << c.name;
        }
        EXPECT_EQ(programs, c.programs) << c.name;
        // back() on an empty vector is undefined, and a failed case above does not stop the loop.
        if (!fStarted.empty()) {
            EXPECT_EQ(fStarted.back().arguments, c.lastArguments) << c.name;
        }
    }
}

TEST_F(ShellTest, ContextMenuOffersOpenFolderCopyAndTerminal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is never created; the menu is built from the path alone.
    const QString file = dir.filePath("a.py");
    std::unique_ptr<QMenu> menu = CreateShellContextMenu(file);
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    ASSERT_EQ(texts,
              QStringList({"Open", "Open Containing Folder", "Copy Path", "Open Terminal Here"}));

    // The assertion on the texts has fixed the count and the order, so the positions used below
    // are valid.
    const QList<QAction*> actions = menu->actions();
    actions[0]->trigger();
    actions[1]->trigger();
    ASSERT_EQ(fOpened.size(), 2);
    EXPECT_EQ(fOpened[0], QUrl::fromLocalFile(file));
    EXPECT_EQ(fOpened[1], QUrl::fromLocalFile(dir.path()));

    actions[2]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), file);

    actions[3]->trigger();
    ASSERT_EQ(fStarted.size(), 1u);
    EXPECT_EQ(fStarted[0].workingDirectory, dir.path());
}
