// The go-to bar over a real project, real history, real editors and the real embedded Python:
// the user types into the box and reads the drop-down's rows.
#include "Dialogs/uFrmAwesomeBar.h"

#include "Dialogs/dlgSearchInFiles.h"
#include "Editor/CoreEditorAdapter.h"
#include "Services/IDEHistory.h"
#include "Services/ProjectTestSupport.h"
#include "Services/Scripting/uSvcPythonScripting.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QListView>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>

namespace {

// Puts a TAwesomeEdit into the main form, sends key events to it and checks what follows: the
// completer's rows, the buffer opened, the caret, the text in the output window or the search
// dialog. Type replaces the box's text and returns at once, without waiting for the delay timer. A
// test then either calls WaitForPopup, which lets the timer run and the drop-down open, or presses
// Enter straight away to use the text before any proposal is there. What Enter does depends on how
// the text begins: a number moves the caret, ">" runs Python, "?" opens the search dialog, and
// other text opens a file.
class GotoBarTest : public ProjectFixture
{
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        // The form is passed as the parent, so the fixture keeps a plain pointer and does not
        // delete the bar itself.
        bar = new TAwesomeEdit(form.get());
        bar->setGeometry(10, 10, 400, 24);
        bar->show();
        QApplication::processEvents();
    }

    // Types into the real box and waits for the proposals.
    void Type(const QString& aText)
    {
        // The box is emptied first, so a test can call Type once per table row without text left
        // from the row before.
        bar->setFocus();
        bar->clear();
        // One key event a character, with its text, as the keyboard (or an input method, for
        // the characters no key of a US keyboard types) gives them.
        for (const QChar c : aText) {
            if (c.unicode() < 128) {
                QTest::keyClicks(bar, QString(c));
                continue;
            }
            // Key code 0 names no key, so the event's text is what carries the character. The loop
            // runs over UTF-16 units, so a character outside the basic plane would arrive as two
            // halves.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(bar, &press);
            QApplication::sendEvent(bar, &release);
        }
    }

    bool WaitForPopup()
    {
        // qWaitFor runs the event loop, which the delay timer needs to fire, and gives false if
        // the popup is still hidden after its default five seconds.
        return QTest::qWaitFor([this] { return bar->Popup()->isVisible(); });
    }

    // The drop-down's rows: the item text, the display text.
    QStringList Rows(int aRole) const
    {
        QStringList rows;
        // The completion model holds the rows that passed the completer's filter, in the order
        // shown; the source model could hold more.
        QAbstractItemModel* model = bar->Completer()->completionModel();
        for (int i = 0; i < model->rowCount(); ++i)
            rows << model->index(i, 0).data(aRole).toString();
        return rows;
    }

    QString OutputAfter(const std::function<void()>& aAction)
    {
        // The new output is cut off by length, so this holds only while the action appends. If the
        // action cleared the window, the result would miss text.
        const QString before = OutputText();
        aAction();
        return OutputText().mid(before.size());
    }

    TAwesomeEdit* bar = nullptr;
};

} // namespace

// The fragment is matched with its slash and its case: "subway.py" has no "sub/", and the history
// entry under "Sub/" differs in the capital, so neither is proposed. Folders are listed with a
// trailing slash, ahead of what they contain.
TEST_F(GotoBarTest, AFragmentProposesProjectItemsThenHistoryEntriesAfterTheDelay)
{
    const QString root = MakeTree(Root(), {"sub/a.py", "sub/deep/b.txt", "other.py", "subway.py"});
    ASSERT_NE(Open(root), nullptr);
    EditorService->History()->Add(dir.filePath("elsewhere/sub/old.py"));
    EditorService->History()->Add(dir.filePath("Sub/upper.py"));

    Type("sub/");
    // Nothing before the delay has passed.
    EXPECT_TRUE(bar->DelayTimer()->isActive());
    EXPECT_EQ(bar->DelayTimer()->interval(), 200);
    EXPECT_FALSE(bar->Popup()->isVisible());
    ASSERT_TRUE(WaitForPopup());
    EXPECT_FALSE(bar->DelayTimer()->isActive());
    EXPECT_EQ(Rows(Qt::EditRole),
              QStringList({"file://" + root + "/sub/", "file://" + root + "/sub/a.py",
                           "file://" + root + "/sub/deep/", "file://" + root + "/sub/deep/b.txt",
                           "file://" + dir.filePath("elsewhere/sub/old.py")}));
    // The text before and after the match stands behind \S1\, the match itself behind \S2\, and
    // the origin of the row behind \S3\\TR\. For "sub/" in root/sub/a.py the pieces are "root/",
    // "sub/" and "a.py".
    EXPECT_EQ(Rows(Qt::DisplayRole).at(1),
              "\\S1\\" + root + "/\\S2\\sub/\\S1\\a.py\\S3\\\\TR\\in project");
    EXPECT_EQ(Rows(Qt::DisplayRole).last(), "\\S1\\" + dir.filePath("elsewhere/") +
                                                "\\S2\\sub/\\S1\\old.py\\S3\\\\TR\\in history");
    // The focus stays where the user types.
    EXPECT_TRUE(bar->hasFocus());
    // The rows are painted in their styles, not shown as the text with its escapes (the
    // completer's own delegate does the latter).
    EXPECT_NE(qobject_cast<QStyledItemDelegate*>(bar->Popup()->itemDelegate()), nullptr);
}

TEST_F(GotoBarTest, TheDisplayTextMarksTheFirstMatchAndDoublesThePathsBackslashes)
{
    const struct
    {
        const char* Path;
        const char* Fragment;
        const char* Display;
    } rows[] = {
        {"/p/sub\\a.py", "sub\\a", "\\S1\\/p/\\S2\\sub\\\\a\\S1\\.py\\S3\\\\TR\\in project"},
        {"/p/a\\b/a\\b", "a\\b", "\\S1\\/p/\\S2\\a\\\\b\\S1\\/a\\\\b\\S3\\\\TR\\in project"},
        {"/p/100%/x.py", "%", "\\S1\\/p/100\\S2\\%\\S1\\/x.py\\S3\\\\TR\\in project"},
        {"/p/ünï/çødé.py", "çø", "\\S1\\/p/ünï/\\S2\\çø\\S1\\dé.py\\S3\\\\TR\\in project"},
        {"/p/S1/x", "x", "\\S1\\/p/S1/\\S2\\x\\S1\\\\S3\\\\TR\\in project"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TAwesomeEdit::DisplayText(QString::fromUtf8(row.Path),
                                            QString::fromUtf8(row.Fragment), "in project"),
                  QString::fromUtf8(row.Display))
            << row.Path;
}

TEST_F(GotoBarTest, EnterOpensTheFirstProposalAndFileUrlsWithOddCharactersOpen)
{
    const QString root = MakeTree(Root(), {"pkg/needle_mod.py", "100% ünï\\code.py"});
    ASSERT_NE(Open(root), nullptr);

    Type("needle_m");
    ASSERT_TRUE(WaitForPopup());
    QTest::keyClick(bar->Popup(), Qt::Key_Return);
    ASSERT_TRUE(EditorService->ActiveBuffer());
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), root + "/pkg/needle_mod.py");

    // Typed fast, before the delay: Enter still finds the file.
    Type(QString::fromUtf8("% ünï\\co"));
    // The key goes to the box, not to the popup, because the popup has not opened yet.
    QTest::keyClick(bar, Qt::Key_Return);
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(),
              root + QString::fromUtf8("/100% ünï\\code.py"));

    // Choosing with the mouse fills the box; Enter then opens.
    Type("needle");
    ASSERT_TRUE(WaitForPopup());
    const QModelIndex first = bar->Completer()->completionModel()->index(0, 0);
    // The click needs the row's place on screen, which is why the popup has to be visible first.
    QTest::mouseClick(bar->Popup()->viewport(), Qt::LeftButton, {},
                      bar->Popup()->visualRect(first).center());
    EXPECT_EQ(bar->text(), "file://" + root + "/pkg/needle_mod.py");
}

TEST_F(GotoBarTest, ANumberMovesTheActiveBuffersCaretToThatLineClampedToTheText)
{
    QByteArray text;
    for (int i = 1; i <= 200; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    TBufferPage* buffer = OpenFile("long.py", text);
    ASSERT_NE(buffer, nullptr);
    const struct
    {
        const char* Typed;
        int Line; // 0: the caret stays on line 50
    } rows[] = {
        {"123", 123}, {"  42", 42}, {"+7", 7},  {"0", 1},    {"-5", 1},  {"1000000000000", 200},
        {"-1", 0},    {"1e3", 0},   {"12a", 0}, {"0x10", 0}, {"4 2", 0}, {"", 0},
    };
    for (const auto& row : rows) {
        buffer->Memo()->GotoXY(1, 50, false);
        Type(row.Typed);
        QTest::keyClick(bar, Qt::Key_Return);
        EXPECT_EQ(buffer->Memo()->CaretY(), row.Line ? row.Line : 50) << row.Typed;
        if (row.Line) {
            // A jump hands the focus to the editor; Type takes it back for the next row.
            EXPECT_TRUE(buffer->Memo()->hasFocus()) << row.Typed;
        }
    }
}

TEST_F(GotoBarTest, APythonCommandWritesItsOutputAndNeverEndsTheIDE)
{
    ASSERT_NE(PythonScriptingSupport, nullptr);
    // exit and sys.exit raise SystemExit, which has to come out as text like other exceptions
    // instead of ending the process. The blanks after ">" must be dropped, as Python would reject
    // the line for its indent. "print 1" fails while compiling, before anything runs, and is
    // reported too.
    const struct
    {
        const char* Command;
        const char* Expected;
    } rows[] = {
        {">print(6 * 7)", "42"},
        {">  print('a' + 'b')", "ab"},
        {">raise ValueError('broken on purpose')", "ValueError: broken on purpose"},
        {">exit(3)", "SystemExit: 3"},
        {">import sys; sys.exit()", "SystemExit: None"},
        {">print 1", "SyntaxError"},
    };
    for (const auto& row : rows) {
        // The output is read as soon as the key click returns, so the command has to finish and
        // write within it.
        const QString written = OutputAfter([&] {
            Type(row.Command);
            QTest::keyClick(bar, Qt::Key_Return);
        });
        EXPECT_TRUE(written.contains(row.Expected)) << row.Command << ": " << written.toStdString();
    }
    // Still running, and the interpreter still answers.
    EXPECT_TRUE(OutputAfter([&] { bar->HandleCommand(">print('alive')"); }).contains("alive"));
}

TEST_F(GotoBarTest, AQuestionMarkOpensTheSearchDialogOnTheProjectWithTheText)
{
    ASSERT_NE(Open(MakeTree(Root(), {"a.py"})), nullptr);
    QString searchText;
    bool projectScope = false;
    // Queued before Enter is pressed, because the dialog runs its own event loop inside that key
    // click. The callback runs in that loop, reads the controls and rejects the dialog, which lets
    // the click return.
    QTimer::singleShot(0, [&] {
        TdlgSearchInfiles* dialog = GetSearchInFilesDialog();
        searchText = dialog->cbSearchText->currentText();
        projectScope = dialog->rbCurProjFiles->isChecked();
        dialog->reject();
    });
    // Another scope is chosen beforehand, so the project scope seen later can only come from the
    // command. This relies on GetSearchInFilesDialog giving the same dialog here and in the
    // callback.
    GetSearchInFilesDialog()->rbDirectory->setChecked(true);
    Type("?needle");
    QTest::keyClick(bar, Qt::Key_Return);
    EXPECT_EQ(searchText, "needle");
    EXPECT_TRUE(projectScope);
}
