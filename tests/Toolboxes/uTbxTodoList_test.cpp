// The to-do list: the line recogniser, the scanner thread over real files, the service's
// reactions while disabled and enabled, and the window's rows, order and jump.
#include "Toolboxes/uTbxTodoList.h"

#include "Editor/CoreEditorAdapter.h"
#include "Platform/TMemIniFile.h"
#include "Services/ProjectTestSupport.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcTodoList.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <unistd.h>

namespace {

// Shares the token list and the helpers that read the window back as strings. The service is
// configured before a test switches it on, and switched off again before the project fixture goes
// down.
class TodoListTest : public ProjectFixture
{
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        // Written straight to the field, so no rescan is asked for. Three of the tokens contain
        // characters that are special in a regular expression, which makes a recogniser that
        // treats tokens as patterns fail.
        TodoListService->RecognizedTokens = {"TODO", "FIX.ME", "C++", "[X]"};
        ASSERT_NE(tbxTodolist, nullptr);
    }

    void TearDown() override
    {
        // googletest runs TearDown even after a fatal failure in SetUp, so the service may be
        // missing here. It is switched off while the objects of the base fixture still exist.
        if (TodoListService)
            TodoListService->SetEnabled(false);
        ProjectFixture::TearDown();
    }

    // The window's rows: description | file name below the folder | line.
    QStringList Rows() const
    {
        // Reads through the model's data() as a view would, so the expected strings cover what the
        // user sees. A file <temp folder>/proj/a.py comes out as "proj/a.py", which keeps the
        // expectations independent of the folder's name.
        QStringList rows;
        TTodoListModel* model = tbxTodolist->Model();
        for (int i = 0; i < model->rowCount(); ++i) {
            QString file = model->index(i, TTodoListModel::colFile).data().toString();
            file = QDir(dir.path()).relativeFilePath(file);
            rows << model->index(i, TTodoListModel::colDescription).data().toString() + " | " +
                        file + " | " + model->index(i, TTodoListModel::colLine).data().toString();
        }
        return rows;
    }

    // Runs the event loop until the count matches or five seconds pass. It returns at the first
    // match, so it proves nothing about rows that come later, and it succeeds at once if the old
    // rows already have that count. Use it where the count changes, and wait for a certain row
    // otherwise.
    bool WaitForRows(int aCount)
    {
        return QTest::qWaitFor([&] { return tbxTodolist->Model()->rowCount() == aCount; }, 5000);
    }
};

} // namespace

TEST(TodoRecogniser, AcceptsALineWhoseFirstWordIsAToken)
{
    // Given in upper case, while the lines mix cases: "a*b: x" has to match "A*B". Read as
    // patterns, "FIX.ME" would also take "FIXXME" and "A*B" would take "AAAB", so those lines are
    // in the table as refusals.
    const QStringList tokens{"TODO", "FIX.ME", "C++", "[X]", "A*B"};
    const struct
    {
        const char* Line;
        const char* Text; // nullptr: refused
    } rows[] = {
        {"TODO: tidy", "TODO: tidy"},
        {"   todo:later  ", "todo:later"},
        {"ToDo = x", "ToDo = x"},
        {"TODO tidy", "TODO tidy"},
        {"TODO", nullptr},
        {"TODOS: many", nullptr},
        {": TODO", nullptr},
        {"", nullptr},
        // Tokens are words, not patterns.
        {"FIX.ME: x", "FIX.ME: x"},
        {"FIXXME: x", nullptr},
        {"C++ port", "C++ port"},
        {"CCC port", nullptr},
        {"[X] done", "[X] done"},
        {"X done", nullptr},
        {"AAAB: x", nullptr},
        {"a*b: x", "a*b: x"},
    };
    for (const auto& row : rows) {
        const std::unique_ptr<TTodoItem> item =
            TTodoListService::StrToTodoListItem(QString::fromUtf8(row.Line), tokens);
        // A refusal is a null pointer. Turning it into a marker string on both sides lets one
        // comparison cover both outcomes, and a failure prints the text that was wrongly accepted.
        EXPECT_EQ(item ? item->Text : QString("<refused>"),
                  row.Text ? QString::fromUtf8(row.Text) : QString("<refused>"))
            << row.Line;
    }
}

TEST_F(TodoListTest, TokensLoadUpperCaseAndSaveSo)
{
    // The section holds the number of tokens under "Count" and the tokens themselves under the
    // keys "0", "1" and so on.
    AppOptions->MainIni()->WriteString("TodoList_Tokens", "Count", "2");
    AppOptions->MainIni()->WriteString("TodoList_Tokens", "0", "todo");
    AppOptions->MainIni()->WriteString("TodoList_Tokens", "1", "Fix.Me");
    TodoListService->LoadSettings();
    EXPECT_EQ(TodoListService->RecognizedTokens, QStringList({"TODO", "FIX.ME"}));
    TodoListService->SaveSettings();
    EXPECT_EQ(AppOptions->MainIni()->ReadString("TodoList_Tokens", "0", ""), "TODO");
}

TEST_F(TodoListTest, TheScannerFindsCommentsWithTheirLinesAndColumns)
{
    const QString path = Write("m.py", "x = 1  # TODO: first\r\n"
                                       "# not a todo\n"
                                       "\t#   fix.me= second\n"
                                       "s = '# TODO inside a string'\n"
                                       "# C++ third\n"
                                       "y = 2 # TODO\n"
                                       "# \xc3\xa9t\xc3\xa9 TODO no\n"
                                       "#TODO: last line without break");
    // ScanFile is called directly, so its result is there on return and neither the scanner thread
    // nor the event loop takes part.
    const auto result = TTodoDeamon::ScanFile(path, TodoListService->RecognizedTokens);
    ASSERT_FALSE(result->TooLarge);
    QStringList found;
    for (int i = 0; i < result->Items.Count(); ++i) {
        const TTodoItem& item = result->Items.Item(i);
        EXPECT_EQ(item.FileName, path);
        // An entry reads line:column:token length, then the text from the token on.
        found << QString("%1:%2:%3 %4")
                     .arg(item.LineNo)
                     .arg(item.Offset)
                     .arg(item.TokenLength)
                     .arg(item.Text);
    }
    EXPECT_EQ(found, QStringList({"1:10:4 TODO: first", "3:6:6 fix.me= second",
                                  "4:8:4 TODO inside a string'", "5:3:3 C++ third",
                                  "8:2:4 TODO: last line without break"}));
}

// The limit itself is already too large: a file of exactly MaxFileSize bytes is refused. The
// refusal must not keep the other files of the project from being listed.
TEST_F(TodoListTest, AFileOf100MBIsNotReadAndTheOutputSaysSo)
{
    const QString big = Write("big.py", "# TODO: small head\n");
    // Extends the file to the limit without writing the data. The to-do comment at its head stays
    // in place, so an entry from this file would show that it had been read after all.
    ASSERT_EQ(truncate(QFile::encodeName(big).constData(), TTodoDeamon::MaxFileSize), 0);
    EXPECT_TRUE(TTodoDeamon::ScanFile(big, {"TODO"})->TooLarge);

    const QString root = MakeTree(Root(), {"ok.py"});
    Put(root + "/ok.py", "# TODO: fine\n");
    // Moved into the project folder before the project is opened, so that the scan of the project
    // meets it beside ok.py.
    QFile::rename(big, root + "/big.py");
    TodoListService->SetEnabled(true);
    ASSERT_NE(Open(root), nullptr);
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_EQ(Rows(), QStringList({"TODO: fine | proj/ok.py | 1"}));
    // Waited for separately, because the row of ok.py may be there before the message about the
    // other file.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return OutputText().contains("\"" + root +
                                     "/big.py\" was not scanned: it is 100 MB or larger.");
    }));
}

// Opening a file and typing a comment into it would both lead to a scan if the service were on.
// While it is off, neither may fill the list or start the rescan timer.
TEST_F(TodoListTest, DisabledAsCreatedTheListStaysEmpty)
{
    EXPECT_FALSE(TodoListService->Enabled());
    TBufferPage* buffer = OpenFile("a.py", "# TODO: one\n");
    ASSERT_NE(buffer, nullptr);
    QTest::keyClicks(buffer->Memo(), "# TODO: two");
    QTest::keyClick(buffer->Memo(), Qt::Key_Return);
    // There is no event to wait for when nothing is to happen, so the loop runs for a fixed time
    // to let a wrongly started scan show itself.
    QTest::qWait(100);
    EXPECT_EQ(TodoListService->Items().Count(), 0);
    EXPECT_FALSE(TodoListService->Timer()->isActive());
    EXPECT_EQ(tbxTodolist->Model()->rowCount(), 0);
}

TEST_F(TodoListTest, WhileOffTheWindowSaysSoAndItsButtonTurnsTheListOn)
{
    tbxTodolist->SetToolBoxVisible(true);
    // isVisibleTo asks whether the notice would show if the tool window did, so the answer does
    // not depend on the main window being on the screen.
    EXPECT_TRUE(tbxTodolist->OffNotice()->isVisibleTo(tbxTodolist));

    // Without a project the active file is listed.
    ASSERT_NE(OpenFile("a.py", "# TODO: alpha\n"), nullptr);
    QTest::mouseClick(tbxTodolist->TurnOnButton(), Qt::LeftButton);
    EXPECT_TRUE(TodoListService->Enabled());
    EXPECT_FALSE(tbxTodolist->OffNotice()->isVisibleTo(tbxTodolist));
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_EQ(Rows(), QStringList({"TODO: alpha | a.py | 1"}));

    // With a project open, turning it on lists every file of the project.
    TodoListService->SetEnabled(false);
    EXPECT_TRUE(tbxTodolist->OffNotice()->isVisibleTo(tbxTodolist));
    const QString root = MakeTree(Root(), {"b.py", "sub/c.py"});
    // The NOTE line is not an entry under the present tokens. It is there for the change of tokens
    // further down, which must find it in a file that has not changed since its last scan.
    Put(root + "/b.py", "# TODO: b1\n# NOTE: b2\n");
    Put(root + "/sub/c.py", "\n# TODO: c2\n");
    // Opened while the service is off: the files must be picked up when the button turns it on,
    // not by the opening of the project.
    ASSERT_NE(Open(root), nullptr);
    QTest::mouseClick(tbxTodolist->TurnOnButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitForRows(2));
    EXPECT_EQ(Rows(), QStringList({"TODO: b1 | proj/b.py | 1", "TODO: c2 | proj/sub/c.py | 2"}));

    // New tokens scan again, past the cache; without any the notice says where they are set.
    TodoListService->SetRecognizedTokens({"NOTE"});
    // The count goes from two to one, so the wait cannot be satisfied by the rows of the old
    // tokens.
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_EQ(Rows(), QStringList({"NOTE: b2 | proj/b.py | 2"}));
    EXPECT_FALSE(tbxTodolist->OffNotice()->isVisibleTo(tbxTodolist));
    TodoListService->SetRecognizedTokens({});
    ASSERT_TRUE(WaitForRows(0));
    EXPECT_TRUE(tbxTodolist->OffNotice()->isVisibleTo(tbxTodolist));
    // Turning the list on would not help without tokens, so the button is hidden and the notice
    // remains with its text.
    EXPECT_FALSE(tbxTodolist->TurnOnButton()->isVisibleTo(tbxTodolist));
    EXPECT_TRUE(tbxTodolist->OffNotice()->findChild<QLabel*>()->text().contains("\"To-do List\""));
}

// Follows the list of a single active file through a change of file, a file that is not Python,
// and an edit that has not been saved.
TEST_F(TodoListTest, EnabledWithoutAProjectTheActiveFilesEntriesAreListedAndRescanned)
{
    TodoListService->SetEnabled(true);
    TBufferPage* a = OpenFile("a.py", "# TODO: alpha\n\n# TODO: beta\n");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(WaitForRows(2));
    EXPECT_EQ(Rows(), QStringList({"TODO: alpha | a.py | 1", "TODO: beta | a.py | 3"}));
    // Another file replaces them; a text file has no entries.
    ASSERT_NE(OpenFile("b.py", "pass  # TODO: gamma\n"), nullptr);
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_EQ(Rows(), QStringList({"TODO: gamma | b.py | 1"}));
    ASSERT_NE(OpenFile("c.txt", "# TODO: not python\n"), nullptr);
    // A fixed wait, so that a scan of the text file, were one made, would have time to put its
    // entry in the list before the check.
    QTest::qWait(200);
    EXPECT_EQ(Rows(), QStringList());

    // An edit rescans the editor's text when the timer fires; the cache was dropped.
    EditorService->Open(a->FileName(), TOpenOptions());
    ASSERT_TRUE(WaitForRows(2));
    a->Memo()->GotoXY(1, 2, false);
    QTest::keyClicks(a->Memo(), "# fix.me: typed");
    // Typing starts the timer with its normal delay of three seconds. Both are checked before the
    // test shortens the delay.
    EXPECT_TRUE(TodoListService->Timer()->isActive());
    EXPECT_EQ(TodoListService->Timer()->interval(), 3000);
    // Restarted with an interval of zero, the timer fires in the next round of the event loop, and
    // the test need not sit out the three seconds.
    TodoListService->Timer()->setInterval(0);
    TodoListService->Timer()->start();
    ASSERT_TRUE(WaitForRows(3));
    // The new comment exists only in the editor, as the file was not saved, so its row proves that
    // the editor's text was scanned. It is listed as typed, in lower case.
    EXPECT_EQ(Rows(), QStringList({"TODO: alpha | a.py | 1", "fix.me: typed | a.py | 2",
                                   "TODO: beta | a.py | 3"}));
}

// Needs a file system that tells A.py from a.py. One project serves for the order, the status
// line, the bold rows, the jump from a row and the renaming of a file.
TEST_F(TodoListTest, AProjectListsEveryPythonFileSortedByFileThenLineWithTheActiveFileBold)
{
    // Both .py and .pyw count as Python. The six entries come from four files: two in b.py, one in
    // A.py, two in a.py and one in sub/c.pyw.
    const QString root = MakeTree(Root(), {"b.py", "A.py", "a.py", "sub/c.pyw", "notes.txt"});
    Put(root + "/b.py", "# TODO: b3\n\n\n# TODO: b4\n");
    Put(root + "/A.py", "# TODO: A1\n");
    Put(root + "/a.py", "\n# TODO: a2\n# TODO: a3\n");
    Put(root + "/sub/c.pyw", "# TODO: c1\n");
    Put(root + "/notes.txt", "# TODO: not listed\n");
    TodoListService->SetEnabled(true);
    ASSERT_NE(Open(root), nullptr);
    ASSERT_TRUE(WaitForRows(6));
    // Files differing only in case stay apart.
    EXPECT_EQ(Rows(), QStringList({"TODO: A1 | proj/A.py | 1", "TODO: a2 | proj/a.py | 2",
                                   "TODO: a3 | proj/a.py | 3", "TODO: b3 | proj/b.py | 1",
                                   "TODO: b4 | proj/b.py | 4", "TODO: c1 | proj/sub/c.pyw | 1"}));
    // The status text may change after the last row has come in, so it is waited for and printed
    // if it never matches.
    EXPECT_TRUE(QTest::qWaitFor([] {
        return tbxTodolist->ScanStateLabel()->text() == "Done: 6 to-do comments in 4 Python files.";
    })) << tbxTodolist->ScanStateLabel()->text().toStdString();

    TTodoListModel* model = tbxTodolist->Model();
    // Collects the texts of the rows whose first column has a bold font. A row without a font of
    // its own gives a default QFont, which is not bold.
    const auto boldRows = [model] {
        QStringList bold;
        for (int i = 0; i < model->rowCount(); ++i)
            if (model->index(i, 0).data(Qt::FontRole).value<QFont>().bold())
                bold << model->ItemAt(i)->Text;
        return bold;
    };
    ASSERT_TRUE(EditorService->Open(root + "/b.py", TOpenOptions()));
    EXPECT_EQ(boldRows(), QStringList({"TODO: b3", "TODO: b4"}));
    // The bold moves with the active file; A.py is another file than a.py.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(EditorService->Open(root + "/a.py", TOpenOptions()));
    EXPECT_EQ(boldRows(), QStringList({"TODO: a2", "TODO: a3"}));
    // Only the rows of the two files are told of it, not the whole list.
    QStringList told;
    // The signal's first two arguments are the top left and the bottom right index, so a notice
    // for rows 3 to 4 becomes "3-4".
    for (const QList<QVariant>& notice : std::as_const(changed))
        told << QString("%1-%2")
                    .arg(notice[0].toModelIndex().row())
                    .arg(notice[1].toModelIndex().row());
    // The rows are A1, a2, a3, b3, b4, c1, counted from 0. b.py loses the bold in rows 3 and 4
    // first, then a.py gains it in rows 1 and 2.
    EXPECT_EQ(told, QStringList({"3-4", "1-2"}));

    // Enter on a row opens its file with the caret on the comment.
    tbxTodolist->SetToolBoxVisible(true);
    // The view can take the keyboard focus only in a visible tool window of the active window, so
    // both come before setFocus.
    QApplication::setActiveWindow(form.get());
    tbxTodolist->View()->setFocus();
    tbxTodolist->View()->setCurrentIndex(model->index(2, 0));
    QTest::keyClick(tbxTodolist->View(), Qt::Key_Return);
    TBufferPage* buffer = EditorService->ActiveBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->FileName(), root + "/a.py");
    EXPECT_EQ(buffer->Memo()->CaretXY(), QPoint(3, 3));
    // The jump must not leave the flag set behind it.
    EXPECT_FALSE(TodoListService->State().testFlag(tssDontUpdate));

    // A renamed file's rows take its new name: a jump to them opens the file where it now is.
    ASSERT_TRUE(EditorService->Open(root + "/b.py", TOpenOptions()));
    ASSERT_TRUE(EditorService->RenameBuffer(root + "/b.py", root + "/d.py", false, false));
    // The number of rows does not change with the name, so the test waits for a row under the new
    // name instead of a count.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Rows().contains("TODO: b4 | proj/d.py | 4"); }))
        << Rows().join("\n").toStdString();
    // d.py sorts where b.py stood, between a.py and sub/c.pyw, so the rows keep their places.
    EXPECT_EQ(Rows(), QStringList({"TODO: A1 | proj/A.py | 1", "TODO: a2 | proj/a.py | 2",
                                   "TODO: a3 | proj/a.py | 3", "TODO: b3 | proj/d.py | 1",
                                   "TODO: b4 | proj/d.py | 4", "TODO: c1 | proj/sub/c.pyw | 1"}));
}

TEST_F(TodoListTest, FindingsLargerThanOneNoticeAllReachTheWindowInOrderWithoutAReset)
{
    // More entries than the window is told of at once: the rest must follow by themselves, each
    // sorted into its place, with no rebuild of the rows.
    const QString root = MakeTree(Root(), {"b.py", "a.py", "c.py"});
    // Built in the order a, b, c while the tree names b.py first, so a match shows that the rows
    // were sorted and not left in the order given.
    QStringList expected;
    for (const QString name : {"a", "b", "c"}) {
        QString text;
        // With 300 lines the order by number differs from that by text: a2 comes before a10, which
        // sorting by description would turn round.
        for (int line = 1; line <= 300; ++line) {
            text += QString("# TODO: %1%2\n").arg(name).arg(line);
            expected << QString("TODO: %1%2 | proj/%1.py | %2").arg(name).arg(line);
        }
        Put(root + "/" + name + ".py", text.toUtf8());
    }
    TodoListService->SetEnabled(true);
    ASSERT_NE(Open(root), nullptr);
    // Created after the project was opened, so a reset made by the opening itself does not count,
    // only those made while the entries arrive.
    QSignalSpy resets(tbxTodolist->Model(), &QAbstractItemModel::modelReset);
    ASSERT_TRUE(WaitForRows(900)) << tbxTodolist->Model()->rowCount();
    // Gives surplus rows or a late reset the time to appear after the count was first reached.
    QTest::qWait(100);
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(resets.count(), 0);
}

// A rescan of one file must take out that file's old rows and insert its new ones, leaving the
// rows of a.py and c.py and the view's current row alone.
TEST_F(TodoListTest, AnEditedProjectFileSwapsOnlyItsOwnRows)
{
    const QString root = MakeTree(Root(), {"a.py", "b.py", "c.py"});
    Put(root + "/a.py", "# TODO: a1\n");
    Put(root + "/b.py", "# TODO: b1\n\n# TODO: b3\n");
    Put(root + "/c.py", "# TODO: c1\n");
    TodoListService->SetEnabled(true);
    ASSERT_NE(Open(root), nullptr);
    ASSERT_TRUE(WaitForRows(4));
    ASSERT_TRUE(EditorService->Open(root + "/b.py", TOpenOptions()));
    TBufferPage* buffer = EditorService->ActiveBuffer();
    ASSERT_NE(buffer, nullptr);
    // Row 3 is c1, behind the rows of b.py, so the removal and the insertion above it both shift
    // it.
    tbxTodolist->View()->setCurrentIndex(tbxTodolist->Model()->index(3, 0));

    QSignalSpy resets(tbxTodolist->Model(), &QAbstractItemModel::modelReset);
    // The comment on line 3 goes, one on line 2 comes.
    buffer->Memo()->GotoXY(1, 3, false);
    QTest::keyClick(buffer->Memo(), Qt::Key_Delete);
    buffer->Memo()->GotoXY(1, 2, false);
    QTest::keyClicks(buffer->Memo(), "# TODO: b2");
    TodoListService->Timer()->setInterval(0);
    TodoListService->Timer()->start();
    // One entry goes and one comes, so there are four rows before and after. WaitForRows(4) would
    // return at once with the old ones.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Rows().contains("TODO: b2 | proj/b.py | 2"); }))
        << Rows().join("\n").toStdString();
    QTest::qWait(100);
    EXPECT_EQ(Rows(), QStringList({"TODO: a1 | proj/a.py | 1", "TODO: b1 | proj/b.py | 1",
                                   "TODO: b2 | proj/b.py | 2", "TODO: c1 | proj/c.py | 1"}));
    EXPECT_EQ(resets.count(), 0);
    // The service's list holds what the window shows, whatever order the removal left it in.
    QStringList listed;
    // The list is sorted before comparing because its order is not part of what is promised, only
    // its contents.
    for (int i = 0; i < TodoListService->Items().Count(); ++i)
        listed << TodoListService->Items().Item(i).Text;
    listed.sort();
    EXPECT_EQ(listed, QStringList({"TODO: a1", "TODO: b1", "TODO: b2", "TODO: c1"}));
    // The focus stayed on its entry, which moved with the others.
    EXPECT_EQ(tbxTodolist->Model()->ItemAt(tbxTodolist->View()->currentIndex().row())->Text,
              "TODO: c1");
}

// Entries reach the service's list before the window is told of them. This test rescans files in
// between, when positions in the list and rows in the window no longer match, and checks that both
// end up with the same entries.
TEST_F(TodoListTest, RescansWhileReportsWaitToBeShownKeepTheWindowAndTheListAlike)
{
    const QString root = MakeTree(Root(), {"a.py", "b.py", "c.py"});
    Put(root + "/a.py", "# TODO: a1\n# TODO: a2\n");
    Put(root + "/b.py", "# TODO: b1\n");
    Put(root + "/c.py", "# TODO: c1\n# TODO: c2\n");
    TodoListService->SetEnabled(true);
    ASSERT_NE(Open(root), nullptr);
    ASSERT_TRUE(WaitForRows(5));
    // The timer that delays the notices to the window is reached by its object name. The test
    // needs it to hold them back and let them go.
    auto* changedTimer = TodoListService->findChild<QTimer*>("fChangedTimer");
    ASSERT_NE(changedTimer, nullptr);
    // Types a new first line into the file, which moves its other entries down by one, and returns
    // once the scan is reported but not yet shown. A failed ASSERT leaves just this lambda, and
    // the test goes on.
    const auto rescan = [&](const QString& aFile, const QString& aLine) {
        ASSERT_TRUE(EditorService->Open(root + "/" + aFile, TOpenOptions()));
        TBufferPage* buffer = EditorService->ActiveBuffer();
        buffer->Memo()->GotoXY(1, 1, false);
        QTest::keyClicks(buffer->Memo(), aLine);
        QTest::keyClick(buffer->Memo(), Qt::Key_Return);
        TodoListService->Timer()->setInterval(0);
        TodoListService->Timer()->start();
        // The order of the two waits matters. Until the timer has fired the scan has not been
        // asked for, and Waiting could be 0 from the scan before.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !TodoListService->Timer()->isActive(); }));
        // The scanner's report comes, and waits to be shown.
        ASSERT_TRUE(QTest::qWaitFor([] { return TodoListService->ScanState().Waiting == 0; }));
        EXPECT_TRUE(changedTimer->isActive());
    };
    // Reports wait a minute to be shown: the second rescan takes entries out while the first
    // one's new entries are still waiting behind those the window was told of.
    changedTimer->setInterval(60'000);
    // Rows come and go one file at a time: a rebuild of the whole list would hide a mix-up.
    QSignalSpy resets(tbxTodolist->Model(), &QAbstractItemModel::modelReset);
    rescan("b.py", "# TODO: b0");
    rescan("a.py", "# TODO: a0");
    // The second rescan of b.py replaces the file's entries while the report of its first is still
    // held back.
    rescan("b.py", "# TODO: bb");
    // A new interval restarts a running QTimer, so the notices held back for a minute are now sent
    // in the next round of the event loop.
    changedTimer->setInterval(0);
    const QStringList expected{"TODO: a0 | proj/a.py | 1", "TODO: a1 | proj/a.py | 2",
                               "TODO: a2 | proj/a.py | 3", "TODO: bb | proj/b.py | 1",
                               "TODO: b0 | proj/b.py | 2", "TODO: b1 | proj/b.py | 3",
                               "TODO: c1 | proj/c.py | 1", "TODO: c2 | proj/c.py | 2"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return Rows() == expected; }))
        << Rows().join("\n").toStdString();
    EXPECT_EQ(resets.count(), 0);
    QStringList listed;
    for (int i = 0; i < TodoListService->Items().Count(); ++i)
        listed << TodoListService->Items().Item(i).Text;
    listed.sort(Qt::CaseInsensitive);
    EXPECT_EQ(listed, QStringList({"TODO: a0", "TODO: a1", "TODO: a2", "TODO: b0", "TODO: b1",
                                   "TODO: bb", "TODO: c1", "TODO: c2"}));
}

// Less must be a strict order, or sorting with it would be undefined. Each pair is compared in
// both directions, and two false answers mean that the items rank equal.
TEST(TodoOrder, TheComparisonIsAStrictOrderOverFilesThenTheColumn)
{
    const auto item = [](const char* aFile, int aLine, const char* aText) {
        TTodoItem result;
        result.FileName = aFile;
        result.LineNo = aLine;
        result.Text = aText;
        return result;
    };
    const struct
    {
        TTodoItem Left, Right;
        int Column;
        bool Less, Greater;
    } rows[] = {
        {item("/a", 9, "z"), item("/b", 1, "a"), TTodoListModel::colLine, true, false},
        {item("/B", 1, "a"), item("/a", 9, "z"), TTodoListModel::colLine, false, true},
        {item("/A", 5, "x"), item("/a", 1, "x"), TTodoListModel::colLine, true, false},
        {item("/a", 1, "x"), item("/a", 2, "x"), TTodoListModel::colLine, true, false},
        {item("/a", 2, "b"), item("/a", 1, "A"), TTodoListModel::colDescription, false, true},
        {item("/a", 2, "b"), item("/a", 1, "b"), TTodoListModel::colFile, false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TTodoListModel::Less(row.Left, row.Right, row.Column), row.Less)
            << row.Left.FileName.toStdString() << row.Left.LineNo;
        EXPECT_EQ(TTodoListModel::Less(row.Right, row.Left, row.Column), row.Greater)
            << row.Left.FileName.toStdString() << row.Left.LineNo;
    }
    // A text of several lines is cut at its first break, here a CRLF, and marked with dots. A
    // single line is returned unchanged.
    EXPECT_EQ(TTodoListModel::DescriptionText("first\r\nsecond"), "first...");
    EXPECT_EQ(TTodoListModel::DescriptionText("whole"), "whole");
}

namespace {

// The text is made of file and line, so comparing texts is enough to tell which entry stands in a
// row.
TTodoItem Entry(const QString& aFile, int aLine)
{
    TTodoItem item;
    item.FileName = aFile;
    item.LineNo = aLine;
    item.Text = QString("TODO: %1 %2").arg(aFile).arg(aLine);
    return item;
}

QStringList ModelRows(const TTodoListModel& aModel)
{
    QStringList rows;
    for (int i = 0; i < aModel.rowCount(); ++i)
        rows << aModel.ItemAt(i)->Text;
    return rows;
}

// The reference for the model tests: the whole list sorted in one go with the model's own
// comparison. Rows inserted in batches must end in the same order.
QStringList SortedTexts(const TTodoItemList& aItems)
{
    std::vector<TTodoItem> items(aItems.Count());
    for (int i = 0; i < aItems.Count(); ++i)
        items[std::size_t(i)] = aItems.Item(i);
    std::stable_sort(items.begin(), items.end(),
                     [](const TTodoItem& aLeft, const TTodoItem& aRight) {
                         return TTodoListModel::Less(aLeft, aRight, TTodoListModel::colLine);
                     });
    QStringList texts;
    for (const TTodoItem& item : items)
        texts << item.Text;
    return texts;
}

} // namespace

TEST(TodoListModel, BatchesGoInWhereTheyBelongWithoutAResetAndTheFocusStaysOnItsEntry)
{
    TTodoListModel model;
    QTreeView view;
    view.setModel(&model);
    TTodoItemList items;
    for (const TTodoItem& item : {Entry("/p/d.py", 5), Entry("/p/b.py", 9), Entry("/p/d.py", 1)})
        items.Add(item);
    // The second argument is the index of the first new item in the list. Here it is 0, so the
    // three items go in as b.py 9, d.py 1, d.py 5.
    model.AddItems(items, 0, TTodoListModel::colLine, Qt::AscendingOrder);
    view.setCurrentIndex(model.index(2, 0));
    ASSERT_EQ(model.ItemAt(2)->Text, "TODO: /p/d.py 5");

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    // Before everything, between, after a row of the same file, and at the end.
    for (const TTodoItem& item : {Entry("/p/a.py", 3), Entry("/p/C.py", 1), Entry("/p/b.py", 2),
                                  Entry("/p/d.py", 7), Entry("/p/e.py", 1), Entry("/p/B.py", 4)})
        items.Add(item);
    // The first three items are in the model already, so the batch starts at 3. The result is a3,
    // B4, b2, b9, C1, d1, d5, d7, e1, and the current entry d.py 5 moves from row 2 to row 6.
    model.AddItems(items, 3, TTodoListModel::colLine, Qt::AscendingOrder);
    EXPECT_EQ(ModelRows(model), SortedTexts(items));
    EXPECT_EQ(ModelRows(model).first(), "TODO: /p/a.py 3");
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GT(inserts.count(), 0);
    EXPECT_EQ(model.ItemAt(view.currentIndex().row())->Text, "TODO: /p/d.py 5");
}

// AddItems does a limited amount of work per call and leaves the rest to the event loop, which
// keeps the window responsive. There are two limits, one for rows and one for separate insertions,
// and each has its case.
TEST(TodoListModel, ALargeBatchIsShownOverSeveralEventsAndEndsSorted)
{
    const struct
    {
        const char* Name;
        int Held;  // rows shown before, files 0, 2, 4, ...
        int Added; // rows added, files 1, 3, 5, ... (each a separate insertion) or one file
        bool Interleaved;
    } rows[] = {
        {"more rows than a step takes", 10, TTodoListModel::RowsPerStep + 100, false},
        {"more insertions than a step makes", TTodoListModel::InsertionsPerStep * 3,
         TTodoListModel::InsertionsPerStep * 3, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TTodoListModel model;
        TTodoItemList items;
        // The number is padded to six digits so that the order of the names is that of the
        // numbers: f000002 comes before f000010.
        const auto file = [](int aIndex) {
            return QString("/p/f%1.py").arg(aIndex, 6, 10, QChar('0'));
        };
        for (int i = 0; i < row.Held; ++i)
            items.Add(Entry(file(2 * i), 1));
        // Going into an empty model these rows form one block, and the check below requires them
        // to be in place on return.
        model.AddItems(items, 0, TTodoListModel::colLine, Qt::AscendingOrder);
        ASSERT_EQ(model.rowCount(), row.Held);
        // Added in reverse: the batch is sorted before it goes in.
        for (int i = row.Added - 1; i >= 0; --i)
            items.Add(row.Interleaved ? Entry(file(2 * i + 1), 1) : Entry(file(1), i + 1));
        model.AddItems(items, row.Held, TTodoListModel::colLine, Qt::AscendingOrder);
        // Fewer rows than the total and a pending remainder show that the call returned before it
        // was done.
        EXPECT_LT(model.rowCount(), row.Held + row.Added);
        EXPECT_GT(model.Pending(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == items.Count(); }, 5000));
        EXPECT_EQ(model.Pending(), 0);
        EXPECT_EQ(ModelRows(model), SortedTexts(items));
    }
}
