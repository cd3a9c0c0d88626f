// The find bar with the real editor service, real buffers and the real search engine: typing into
// the field, its keys and the main window's search actions, replacing, the histories in
// "history.ini", and the bar following the active buffer.
#include "Services/frmSearch.h"

#include "Editor/SearchFunctionality.h"
#include "Platform/TMemIniFile.h"
#include "Services/EditorTestSupport.h"
#include "Services/uAppOptions.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Three "alpha" on lines 2 and 3; line 1 is empty, so the bar opens with an empty field.
const QByteArray ThreeAlphas = "\nalpha beta alpha\ngamma alpha\n";

// Works on the one bar that TfrmSearch::Instance() returns. OpenAtStart gives it a buffer, Show
// opens it through the editor service, and Search types a text and waits for the delayed search,
// after which the counter, the caret and the engine can be compared. Helpers that wait also let
// pending events run, since focus and layout change through the event loop.
class FindBarTest : public EditorFixture
{
protected:
    void TearDown() override
    {
        // The bar belongs to the sheet of the buffer that holds it; a bar left hidden on no
        // buffer goes with the test.
        if (TfrmSearch* bar = TfrmSearch::Instance(); bar && !bar->parent())
            delete bar;
        EditorFixture::TearDown();
        Settle();
    }

    TBufferPage* OpenAtStart(const QString& aName, const QByteArray& aContent = ThreeAlphas)
    {
        TBufferPage* buffer = OpenFile(aName, aContent);
        // Puts the caret before the first match. In the default text position 0 is the empty first
        // line and the first "alpha" starts at 1.
        buffer->Memo()->SetCaretPos(0);
        return buffer;
    }

    // The bar is looked up again after every request, because closing its buffer can have
    // destroyed the earlier one. The expectation does not stop the test, so a caller could still
    // receive null.
    TfrmSearch* Show(bool aReplace = false)
    {
        EditorService->ShowSearch(aReplace);
        TfrmSearch* bar = TfrmSearch::Instance();
        EXPECT_NE(bar, nullptr);
        QApplication::processEvents();
        return bar;
    }

    static QLineEdit* Field(TfrmSearch* aBar) { return aBar->cbxSearch->lineEdit(); }
    // Keys go where the application sends them: to the focused widget, which must be the combo
    // box or its line edit.
    static QWidget* KeysTo(QComboBox* aCombo)
    {
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(focused == aCombo || aCombo->isAncestorOf(focused))
            << qPrintable(focused ? focused->objectName() : QString("no focus"));
        return focused;
    }
    static QLineEdit* ReplaceField(TfrmSearch* aBar) { return aBar->cbxReplace->lineEdit(); }

    // Types into the real field and waits until the delayed search ran.
    static void Search(TfrmSearch* aBar, const QString& aText)
    {
        // The old text is selected so that the first key replaces it. For an empty text no key is
        // typed, and the Backspace below deletes the selection instead.
        Field(aBar)->selectAll();
        QTest::keyClicks(KeysTo(aBar->cbxSearch), aText.isEmpty() ? QString() : aText);
        if (aText.isEmpty())
            QTest::keyClick(KeysTo(aBar->cbxSearch), Qt::Key_Backspace);
        WaitSearched(aBar);
    }

    static void WaitSearched(TfrmSearch* aBar)
    {
        // An inactive timer means that the delayed search has run or that another action has
        // already taken it over. Events are then handled once more so that the labels are up to
        // date.
        EXPECT_TRUE(QTest::qWaitFor([aBar] { return !aBar->Timer1->isActive(); }, 5000));
        QApplication::processEvents();
    }

    static bool Failed(TfrmSearch* aBar)
    {
        // The bar tells a failed search by this background in its field, so the colour is what the
        // tests read.
        return Field(aBar)->palette().color(QPalette::Base) == QColor(0xFF, 0x66, 0x66);
    }

    static int CaretPos(TBufferPage* aBuffer) { return aBuffer->Memo()->CaretPos(); }
    static QString Text(TBufferPage* aBuffer) { return aBuffer->Memo()->text(); }
};

TEST_F(FindBarTest, OpensDockedAtTheBottomOfTheActiveSheetWithItsTexts)
{
    TBufferPage* buffer = OpenAtStart("a.py");
    TfrmSearch* bar = Show();
    QWidget* sheet = buffer->UnderlyingControl();
    ASSERT_EQ(bar->parentWidget(), sheet);
    // The last place in the sheet's layout is the bottom edge, below the editor.
    EXPECT_EQ(sheet->layout()->indexOf(bar), sheet->layout()->count() - 1);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->pnlReplace->isVisible());
    EXPECT_TRUE(Field(bar)->hasFocus());
    EXPECT_EQ(bar->Label2->text(), "Find:");
    EXPECT_EQ(bar->Label3->text(), "Replace:");
    EXPECT_EQ(bar->cbxSearch->toolTip(),
              "<ENTER> or <DOWN> for next, <SHIFT+ENTER> or <UP> for previous.");
    EXPECT_EQ(bar->Image1->toolTip(), bar->cbxSearch->toolTip());
    EXPECT_EQ(bar->cbxReplace->toolTip(),
              "<ENTER> to replace, <CTRL+ENTER> to replace and move to next.");
    EXPECT_EQ(bar->Image2->toolTip(), bar->cbxReplace->toolTip());
    EXPECT_EQ(bar->Button1->text(), "Replace");
    EXPECT_EQ(bar->Button1->toolTip(), "Replace the next matching text starting from caret");
    EXPECT_EQ(bar->Button2->text(), "Replace All");
    EXPECT_EQ(bar->Button2->toolTip(), "Replace all of the matching text in the buffer.");
    EXPECT_EQ(bar->cbWhole->text(), "Whole words");
    EXPECT_EQ(bar->CheckBox2->text(), "Case sensitive");
    EXPECT_EQ(bar->CheckBox3->text(), "Regexp.");
    EXPECT_EQ(bar->actAutoMovetoFirst->text(), "Automatically Move To The First Result");
    EXPECT_EQ(bar->actAtTop->text(), "Display At Top");
    EXPECT_TRUE(bar->SpeedButton1->text().isEmpty());
    EXPECT_TRUE(bar->SpeedButton3->text().isEmpty());
    EXPECT_TRUE(bar->lblProgress->text().isEmpty());
    EXPECT_EQ(bar->actRegexp->shortcut(), QKeySequence(Qt::ALT | Qt::Key_R));
    EXPECT_EQ(bar->actWhole->shortcut(), QKeySequence(Qt::ALT | Qt::Key_W));
    EXPECT_EQ(bar->actCase->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));

    // Replace from the open bar keeps the keys in the bar; Find from its field hands them back.
    EditorService->ShowSearch(true);
    QApplication::processEvents();
    EXPECT_EQ(TfrmSearch::Instance(), bar);
    EXPECT_TRUE(bar->pnlReplace->isVisible());
    EXPECT_TRUE(Field(bar)->hasFocus());
    // The field has the focus at this point, and that decides what Find does: it gives the focus
    // back to the editor and hides the replace row, while the bar stays open.
    EditorService->ShowSearch(false);
    EXPECT_TRUE(buffer->Memo()->hasFocus());
    EXPECT_FALSE(bar->pnlReplace->isVisible());
}

TEST_F(FindBarTest, OpensWithTheSelectionOrTheWordAtTheCaret)
{
    TBufferPage* buffer = OpenFile("a.py", "first second\nthird fourth\n");
    // In "first second" position 8 lies inside "second"; 1 with length 4 covers "irst"; 6 with
    // length 8 runs over the line break into "third".
    const struct
    {
        int SelStart;
        int SelLength;
        QString Expected;
    } cases[] = {
        {8, 0, "second"}, // the word at the caret
        {1, 4, "irst"},   // a selection, whatever it covers
        {6, 8, "second\nthird" /* spans two lines: the word at the caret instead */},
    };
    for (const auto& c : cases) {
        buffer->Memo()->SetSelection(c.SelStart, c.SelLength);
        TfrmSearch* bar = Show();
        // A selection within one line is expected exactly as it stands. In the other cases the
        // editor itself is asked for the word at its caret, wherever the selection has left it.
        const QString expected = c.SelLength > 0 && !c.Expected.contains('\n')
                                     ? c.Expected
                                     : buffer->Memo()->WordAtCursor();
        EXPECT_EQ(bar->cbxSearch->currentText(), expected) << c.SelStart;
        // The text arrives selected, so typing replaces it.
        EXPECT_EQ(Field(bar)->selectedText(), expected) << c.SelStart;
        // The text counts as typed: it is searched after the delay.
        EXPECT_TRUE(bar->Timer1->isActive());
        // Closed after each case, so that the next Show opens the bar afresh and takes its text
        // from the new caret.
        bar->actClose->trigger();
    }
}

TEST_F(FindBarTest, TypingSearchesOnceAfterTheDelayNotBefore)
{
    TBufferPage* buffer = OpenAtStart("a.py");
    TfrmSearch* bar = Show();
    ASSERT_TRUE(bar->cbxSearch->currentText().isEmpty());
    // The buffer's own engine is watched directly: its search text stays empty until a search has
    // really run.
    TceSearchFunctionality* engine = &buffer->Memo()->SearchFunctionality();
    EXPECT_EQ(bar->Timer1->interval(), 200);

    QElapsedTimer typing;
    typing.start();
    QTest::keyClicks(KeysTo(bar->cbxSearch), "alp");
    // On a slow machine the keys alone can outlast the delay of 200 ms, and then a search has
    // rightly happened. The checks for "not yet" are made only with at least 50 ms to spare.
    if (typing.elapsed() < 150) {
        // Typed well within the delay: nothing was searched yet.
        EXPECT_TRUE(bar->Timer1->isActive());
        EXPECT_TRUE(engine->SearchText().isEmpty());
        EXPECT_TRUE(bar->lblProgress->text().isEmpty());
        EXPECT_EQ(CaretPos(buffer), 0);
    }
    WaitSearched(bar);
    EXPECT_EQ(engine->SearchText(), "alp");
    // "alp" is found inside each of the three "alpha"; the first begins at 1, after the line break
    // at 0.
    EXPECT_EQ(engine->MatchCount(), 3);
    // The caret went to the first match, and the counter says so.
    EXPECT_EQ(CaretPos(buffer), 1);
    EXPECT_EQ(bar->lblProgress->text(), "1/3");
    EXPECT_FALSE(Failed(bar));
}

TEST_F(FindBarTest, KeysMoveBetweenMatchesAndTheCounterFollows)
{
    TBufferPage* buffer = OpenAtStart("a.py");
    TfrmSearch* bar = Show();
    Search(bar, "alpha");
    ASSERT_EQ(bar->lblProgress->text(), "1/3");

    // Returns a function instead of pressing the key, so that the focused widget is looked up when
    // the step runs and not when the table is built.
    const auto key = [bar](Qt::Key aKey, Qt::KeyboardModifiers aModifiers = Qt::NoModifier) {
        return
            [bar, aKey, aModifiers] { QTest::keyClick(KeysTo(bar->cbxSearch), aKey, aModifiers); };
    };
    // Find Next and Find Previous of the main window.
    const auto searchNext = [](bool aPrevious) {
        return [aPrevious] { EditorService->SearchNext(aPrevious); };
    };
    // One walk, not separate cases: every counter follows from the step before it. Starting at 1/3
    // it goes to the last match, fails there, comes back, fails at the first and goes on with the
    // main window's actions. A step that succeeds also clears the failure colour.
    const struct
    {
        const char* Name;
        std::function<void()> Press;
        QString Counter;
        bool Failed;
    } steps[] = {
        {"Enter", key(Qt::Key_Return), "2/3", false},
        {"Down", key(Qt::Key_Down), "3/3", false},
        // No wrapping past the last match: a failed search, the caret stays.
        {"keypad Enter", key(Qt::Key_Enter, Qt::KeypadModifier), "3/3", true},
        {"Shift+Enter", key(Qt::Key_Return, Qt::ShiftModifier), "2/3", false},
        {"Up", key(Qt::Key_Up), "1/3", false},
        {"Up at the first", key(Qt::Key_Up), "1/3", true},
        {"Find Next", searchNext(false), "2/3", false},
        {"Find Next", searchNext(false), "3/3", false},
        {"Find Previous", searchNext(true), "2/3", false},
    };
    for (const auto& s : steps) {
        // Taken before the key, because a failed step is recognised by a caret that has not moved.
        const int before = CaretPos(buffer);
        s.Press();
        EXPECT_EQ(bar->lblProgress->text(), s.Counter) << s.Name;
        EXPECT_EQ(Failed(bar), s.Failed) << s.Name;
        if (s.Failed) {
            EXPECT_EQ(CaretPos(buffer), before) << s.Name;
        }
        // Holds for the main window's actions too: searching on while the field has the focus
        // leaves it there.
        EXPECT_TRUE(Field(bar)->hasFocus()) << s.Name;
    }
    EXPECT_EQ(Text(buffer), QString::fromLatin1(ThreeAlphas));
}

TEST_F(FindBarTest, TheCounterShowsNothingForAnEmptyFieldAndNoMinusOne)
{
    TBufferPage* buffer = OpenAtStart("a.py");
    TfrmSearch* bar = Show();
    // A word that does not occur: the field turns to the failure colour and the counter shows 0/0,
    // whereas an empty field shows neither.
    Search(bar, "delta");
    EXPECT_TRUE(Failed(bar));
    EXPECT_EQ(bar->lblProgress->text(), "0/0");
    Search(bar, "");
    EXPECT_FALSE(Failed(bar));
    EXPECT_TRUE(bar->lblProgress->text().isEmpty());
    // Past the last match the counter says 0, not -1.
    Search(bar, "alpha");
    // With the caret at the end no match lies ahead of it, so the position is 0 while the total
    // stays 3.
    buffer->Memo()->SetCaretPos(Text(buffer).size());
    bar->UpdateProgress();
    EXPECT_EQ(bar->lblProgress->text(), "0/3");
}

TEST_F(FindBarTest, NextPreviousAndReplaceWithinTheDelayRunThePendingSearchFirst)
{
    // Each case types a new text over a finished search for "alpha" and acts before the delay is
    // over. ExpectedText and ExpectedCounter are those of the new text: "gamma" replaced once
    // leaves none, so its counter is 0/0.
    const struct
    {
        const char* Name;
        QString Typed;
        std::function<void(TfrmSearch*)> Press;
        QString ExpectedText;
        QString ExpectedCounter;
    } cases[] = {
        // The new text is searched, then the next match after the first is taken.
        {"next", "beta",
         [](TfrmSearch* b) { QTest::keyClick(KeysTo(b->cbxSearch), Qt::Key_Return); },
         QString::fromLatin1(ThreeAlphas), "1/1"},
        {"previous", "gamma",
         [](TfrmSearch* b) { QTest::keyClick(KeysTo(b->cbxSearch), Qt::Key_Up); },
         QString::fromLatin1(ThreeAlphas), "1/1"},
        {"replace", "gamma", [](TfrmSearch* b) { b->Button1->click(); },
         "\nalpha beta alpha\nX alpha\n", "0/0"},
        // Clearing the field and pressing Replace All replaces nothing.
        {"replace all", "", [](TfrmSearch* b) { b->Button2->click(); },
         QString::fromLatin1(ThreeAlphas), ""},
    };
    for (const auto& c : cases) {
        // Each case has its own buffer, so a replacement in one does not change the text of the
        // next; "replace all" becomes "replace_all.py".
        TBufferPage* buffer = OpenAtStart(QStringLiteral("%1.py").arg(c.Name).replace(' ', '_'));
        TfrmSearch* bar = Show(true);
        Search(bar, "alpha");
        ReplaceField(bar)->setText("X");
        // From here on nothing waits: the new text is in the field, but its search is still
        // pending when the action comes.
        Field(bar)->selectAll();
        if (c.Typed.isEmpty())
            QTest::keyClick(KeysTo(bar->cbxSearch), Qt::Key_Backspace);
        else
            QTest::keyClicks(KeysTo(bar->cbxSearch), c.Typed);
        // If the action did not run the pending search first, it would work on "alpha", and the
        // replace case would change the wrong word.
        c.Press(bar);
        // The pending search must be used up, or it would run a second time after the action.
        EXPECT_FALSE(bar->Timer1->isActive()) << c.Name;
        EXPECT_EQ(buffer->Memo()->SearchFunctionality().SearchText(), c.Typed) << c.Name;
        EXPECT_EQ(Text(buffer), c.ExpectedText) << c.Name;
        EXPECT_EQ(bar->lblProgress->text(), c.ExpectedCounter) << c.Name;
    }
}

TEST_F(FindBarTest, ReplaceKeysInTheReplaceField)
{
    // The search leaves the caret at 1, the start of the first match. Plain Enter puts "X" there
    // and the caret behind it, at 2; in the other cases both text and caret stay as they were.
    const struct
    {
        Qt::KeyboardModifiers Modifiers;
        QString Expected;
        int Caret;
    } cases[] = {
        {Qt::NoModifier, "\nX beta alpha\ngamma alpha\n", 2},
        // Enter with Ctrl (whatever the field's hint says), Shift or Alt does nothing.
        {Qt::ControlModifier, QString::fromLatin1(ThreeAlphas), 1},
        {Qt::ShiftModifier, QString::fromLatin1(ThreeAlphas), 1},
        {Qt::AltModifier, QString::fromLatin1(ThreeAlphas), 1},
    };
    int file = 0;
    for (const auto& c : cases) {
        TBufferPage* buffer = OpenAtStart(QStringLiteral("r%1.py").arg(++file));
        TfrmSearch* bar = Show(true);
        Search(bar, "alpha");
        ASSERT_EQ(CaretPos(buffer), 1);
        bar->cbxReplace->setFocus();
        // The replace text is kept from one buffer to the next, so the "X" of the case before has
        // to be cleared.
        ReplaceField(bar)->clear();
        QTest::keyClicks(KeysTo(bar->cbxReplace), "X");
        QTest::keyClick(KeysTo(bar->cbxReplace), Qt::Key_Return, c.Modifiers);
        EXPECT_EQ(Text(buffer), c.Expected) << int(c.Modifiers);
        EXPECT_EQ(CaretPos(buffer), c.Caret) << int(c.Modifiers);
        EXPECT_TRUE(ReplaceField(bar)->hasFocus());
    }
}

TEST_F(FindBarTest, ReplaceAllIsOneUndoStep)
{
    TBufferPage* buffer = OpenAtStart("a.py");
    TfrmSearch* bar = Show(true);
    Search(bar, "alpha");
    ReplaceField(bar)->setText("omega");
    bar->Button2->click();
    EXPECT_EQ(Text(buffer), "\nomega beta omega\ngamma omega\n");
    // A single undo has to bring back all three words.
    buffer->Memo()->undo();
    EXPECT_EQ(Text(buffer), QString::fromLatin1(ThreeAlphas));
}

// Undo and redo in the editor bring matches back or take them away again; the counter follows
// them without a new search.
TEST_F(FindBarTest, UndoAndRedoOfAReplaceRecountTheMatches)
{
    // Only the end of the counter is given where the position depends on the caret: replacing one
    // of three matches leaves "/2", replacing all leaves "0/0", and undoing either gives "/3"
    // again.
    const struct
    {
        const char* Name;
        std::function<void(TfrmSearch*)> Replace;
        const char* Replaced;
        const char* Undone;
    } cases[] = {
        {"Replace", [](TfrmSearch* aBar) { aBar->Button1->click(); }, "/2", "/3"},
        {"Replace All", [](TfrmSearch* aBar) { aBar->Button2->click(); }, "0/0", "/3"},
    };
    int file = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBufferPage* buffer = OpenAtStart(QStringLiteral("u%1.py").arg(++file));
        TfrmSearch* bar = Show(true);
        Search(bar, "alpha");
        ASSERT_EQ(bar->lblProgress->text(), "1/3");
        ReplaceField(bar)->setText("X");
        c.Replace(bar);
        bar->UpdateProgress();
        TCoreEditorControl* memo = buffer->Memo();
        // The recount after undo or redo need not be finished when the key press returns, so the
        // label is polled for up to five seconds.
        const auto counterEnds = [bar](const char* aEnd) {
            return QTest::qWaitFor([&] { return bar->lblProgress->text().endsWith(aEnd); }, 5000);
        };
        EXPECT_TRUE(counterEnds(c.Replaced)) << qPrintable(bar->lblProgress->text());
        // The undo keys have to go to the editor; in the bar's field they would undo typing there.
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(Text(buffer), QString::fromLatin1(ThreeAlphas));
        EXPECT_TRUE(counterEnds(c.Undone)) << qPrintable(bar->lblProgress->text());
        EXPECT_FALSE(Failed(bar));
        // Redo takes the matches away again, so the counter must return to what it was right after
        // the replacement.
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(counterEnds(c.Replaced)) << qPrintable(bar->lblProgress->text());
    }
}

// A message longer than the room for it shows its start, not its end, and the whole of it in
// the tooltip.
TEST_F(FindBarTest, ALongMessageIsCutAtItsEndWithTheWholeTextInItsTooltip)
{
    OpenAtStart("a.py", "(a) (b)\n");
    TfrmSearch* bar = Show();
    // Switches to regular expressions, where "(a" is an unclosed group and yields a message much
    // longer than any counter.
    bar->CheckBox3->click();
    Search(bar, "(a");
    const QString message = bar->lblProgress->text();
    ASSERT_TRUE(message.startsWith("Invalid regular expression: ")) << qPrintable(message);
    EXPECT_EQ(bar->lblProgress->toolTip(), message);
    const QFontMetrics metrics(bar->lblProgress->font());
    // Half the width the message needs, measured in the label's own font, so it is bound to be
    // cut.
    bar->lblProgress->setFixedWidth(metrics.horizontalAdvance(message) / 2);
    QApplication::processEvents();
    // text() still returns the whole message; DisplayedText() is what is painted, shortened to end
    // in an ellipsis (U+2026).
    const QString shown = bar->lblProgress->DisplayedText();
    EXPECT_TRUE(shown.startsWith("Invalid regul")) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << qPrintable(shown);
    EXPECT_LE(metrics.horizontalAdvance(shown), bar->lblProgress->contentsRect().width());
    // A counter that fits is shown whole.
    Search(bar, "a");
    EXPECT_EQ(bar->lblProgress->DisplayedText(), "1/1");
}

TEST_F(FindBarTest, ReplaceAllWithAnEmptyRegularExpressionMatchEnds)
{
    TBufferPage* buffer = OpenAtStart("a.py", "ab\nab\n");
    TfrmSearch* bar = Show(true);
    bar->CheckBox3->click();
    // "x*" matches the empty string wherever there is no x, which in this text is everywhere.
    Search(bar, "x*");
    ReplaceField(bar)->setText("-");
    // An empty match does not move the search forward by itself; a run that did not step on would
    // find the same place again and never return.
    bar->Button2->click();
    // Every empty match is replaced once, and the run ends at the end of the text.
    EXPECT_FALSE(Text(buffer).contains("ab\nab\n"));
    // The letters are counted to show that the dashes were only inserted between them and no
    // character was swallowed.
    EXPECT_EQ(Text(buffer).count("a"), 2);
    EXPECT_EQ(Text(buffer).count("b"), 2);
    buffer->Memo()->undo();
    EXPECT_EQ(Text(buffer), "ab\nab\n");
}

TEST_F(FindBarTest, AnInvalidRegularExpressionIsShownAndSearchesNothing)
{
    TBufferPage* buffer = OpenAtStart("a.py", "(a) (b)\n");
    TfrmSearch* bar = Show(true);
    // Searched as plain text first: "(a" occurs once in "(a) (b)", so the failure further down
    // comes from the change of mode alone.
    Search(bar, "(a");
    EXPECT_EQ(bar->lblProgress->text(), "1/1");
    EXPECT_FALSE(Failed(bar));
    // Noted while the label holds a short counter, to be compared once the long message is in it.
    const int widthBefore = bar->minimumSizeHint().width();
    // Turning regular expressions on searches at once, and the pattern does not compile.
    QTest::keyClick(KeysTo(bar->cbxSearch), Qt::Key_R, Qt::AltModifier);
    // The action and the check box show one and the same option, so the key must change both.
    EXPECT_TRUE(bar->actRegexp->isChecked());
    EXPECT_TRUE(bar->CheckBox3->isChecked());
    EXPECT_TRUE(bar->lblProgress->text().startsWith("Invalid regular expression: "))
        << qPrintable(bar->lblProgress->text());
    // However long the reason, the bar asks for no more width than before.
    EXPECT_EQ(bar->minimumSizeHint().width(), widthBefore);
    EXPECT_EQ(bar->lblProgress->toolTip(), bar->lblProgress->text());
    EXPECT_TRUE(Failed(bar));
    EXPECT_EQ(buffer->Memo()->SearchFunctionality().MatchCount(), 0);
    const int caret = CaretPos(buffer);
    // Neither going to the next match nor Replace All may act on a pattern that does not compile;
    // caret and text are compared afterwards.
    QTest::keyClick(KeysTo(bar->cbxSearch), Qt::Key_Return);
    ReplaceField(bar)->setText("X");
    bar->Button2->click();
    EXPECT_EQ(CaretPos(buffer), caret);
    EXPECT_EQ(Text(buffer), "(a) (b)\n");
    // Mended, the same pattern is searched again.
    Field(bar)->end(false);
    QTest::keyClicks(KeysTo(bar->cbxSearch), ")");
    WaitSearched(bar);
    EXPECT_EQ(bar->lblProgress->text(), "1/1");
    EXPECT_FALSE(Failed(bar));
}

TEST_F(FindBarTest, OptionKeysAndBoxesSearchAgainAtOnce)
{
    TBufferPage* buffer = OpenAtStart("a.py", "\nAlpha alphabet alpha\n");
    TfrmSearch* bar = Show();
    Search(bar, "alpha");
    EXPECT_EQ(bar->lblProgress->text(), "1/3");
    // The options add up from step to step on "Alpha alphabet alpha". Any case finds 3; with case
    // 2, as "Alpha" drops out; whole words as well leaves 1, as "alphabet" drops out. Case off
    // again gives 2, whole words off gives 3.
    const struct
    {
        std::function<void()> Toggle;
        QAction* Action;
        QCheckBox* Box;
        QString Counter;
    } steps[] = {
        {[&] { QTest::keyClick(KeysTo(bar->cbxSearch), Qt::Key_C, Qt::AltModifier); }, bar->actCase,
         bar->CheckBox2, "1/2"},
        {[&] { QTest::keyClick(KeysTo(bar->cbxSearch), Qt::Key_W, Qt::AltModifier); },
         bar->actWhole, bar->cbWhole, "1/1"},
        {[&] { bar->CheckBox2->click(); }, bar->actCase, bar->CheckBox2, "1/2"},
        {[&] { bar->cbWhole->click(); }, bar->actWhole, bar->cbWhole, "1/3"},
    };
    for (const auto& s : steps) {
        const bool before = s.Action->isChecked();
        // Back to the start, so that the counter begins with the first match each time.
        buffer->Memo()->SetCaretPos(0);
        s.Toggle();
        EXPECT_NE(s.Action->isChecked(), before) << qPrintable(s.Action->objectName());
        EXPECT_EQ(s.Box->isChecked(), s.Action->isChecked());
        // An option is applied at once and leaves no delayed search behind; the counter is right
        // without waiting.
        EXPECT_FALSE(bar->Timer1->isActive());
        EXPECT_EQ(bar->lblProgress->text(), s.Counter) << qPrintable(s.Action->objectName());
    }
}

TEST_F(FindBarTest, TypingThePrefixOfAnOlderSearchSearchesWhatWasTyped)
{
    TBufferPage* buffer = OpenAtStart("a.py");
    TfrmSearch* bar = Show(true);
    // Both older texts begin with "alpha", so a field that completed from its history would turn
    // the typed prefix into one of them.
    for (const char* older : {"alphabet", "alpha beta"}) {
        Search(bar, older);
        ReplaceField(bar)->setText("omega");
        QTest::keyClick(KeysTo(bar->cbxSearch), Qt::Key_Escape);
        // The caret on the empty first line makes the bar open again with an empty field instead
        // of a word from the text.
        buffer->Memo()->SetCaretPos(0);
        EditorService->ShowSearch(true);
        QApplication::processEvents();
    }
    // Both texts must really be in the list, or there would be nothing to complete from.
    ASSERT_EQ(bar->cbxSearch->count(), 2);
    Search(bar, "alpha");
    EXPECT_EQ(bar->cbxSearch->currentText(), "alpha");
    EXPECT_EQ(bar->lblProgress->text(), "1/3");
    bar->cbxReplace->setFocus();
    ReplaceField(bar)->clear();
    // The same for the replace field: "om" is the beginning of the "omega" in its history.
    QTest::keyClicks(KeysTo(bar->cbxReplace), "om");
    EXPECT_EQ(bar->cbxReplace->currentText(), "om");
}

TEST_F(FindBarTest, TheBarsKeysWinOverTheWindowsShortcuts)
{
    OpenAtStart("a.py");
    TfrmSearch* bar = Show(true);
    // The ribbon's key tips are window shortcuts with Alt as well.
    int taken = 0;
    // Gives the window a competing shortcut for each of the bar's keys: Escape as it is, the
    // letters with Alt.
    for (Qt::Key key : {Qt::Key_R, Qt::Key_W, Qt::Key_C, Qt::Key_Escape}) {
        auto* other = new QShortcut(
            key == Qt::Key_Escape ? QKeySequence(key) : QKeySequence(Qt::ALT | key), form.get());
        QObject::connect(other, &QShortcut::activated, [&taken] { ++taken; });
        // When two shortcuts claim a key, Qt reports this signal instead of activated; both are
        // counted, so a conflict does not go unnoticed.
        QObject::connect(other, &QShortcut::activatedAmbiguously, [&taken] { ++taken; });
    }
    // The keys are pressed from the search field, the replace field and a check box, because they
    // must work wherever in the bar the focus is.
    const struct
    {
        QWidget* Focus;
        Qt::Key Key;
        QAction* Option;
    } cases[] = {
        {bar->cbxSearch, Qt::Key_R, bar->actRegexp},
        {bar->cbxSearch, Qt::Key_W, bar->actWhole},
        {bar->cbxReplace, Qt::Key_C, bar->actCase},
        {bar->cbWhole, Qt::Key_R, bar->actRegexp},
    };
    for (const auto& c : cases) {
        c.Focus->setFocus();
        const bool before = c.Option->isChecked();
        // Sent to the widget that really has the focus, which for a combo box can be the line edit
        // inside it.
        QTest::keyClick(QApplication::focusWidget(), c.Key, Qt::AltModifier);
        EXPECT_NE(c.Option->isChecked(), before) << qPrintable(c.Option->objectName());
    }
    bar->cbxReplace->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(taken, 0);
}

TEST_F(FindBarTest, HistoriesAndOptionsGoToHistoryIniAndComeBack)
{
    TBufferPage* buffer = OpenAtStart("a.py");
    TfrmSearch* bar = Show(true);
    // Eleven searches: the ten newest stay, newest first.
    for (int i = 1; i <= 11; ++i) {
        // Closing the bar with Escape is what puts both texts into their histories, so each round
        // searches, closes and opens again.
        Search(bar, QStringLiteral("w%1").arg(i));
        ReplaceField(bar)->setText(QStringLiteral("r%1").arg(i));
        QTest::keyClick(KeysTo(bar->cbxSearch), Qt::Key_Escape);
        EXPECT_TRUE(bar->isHidden());
        EditorService->ShowSearch(true);
        QApplication::processEvents();
        // The replace text stays; the search text comes from the caret.
        EXPECT_EQ(ReplaceField(bar)->text(), QStringLiteral("r%1").arg(i));
    }
    // An older one searched again moves to the top.
    Search(bar, "w5");
    // Regular expressions and whole words are turned on and moving to the first result is turned
    // off, each the opposite of its default; case sensitivity is left alone.
    bar->CheckBox3->click();
    bar->cbWhole->click();
    bar->actAutoMovetoFirst->trigger();
    QTest::keyClick(KeysTo(bar->cbxSearch), Qt::Key_Escape);

    ASSERT_TRUE(AppOptions->SaveToDisk());
    // A second reader opened on the same path sees what was written to disk, not what the options
    // hold in memory.
    TMemIniFile ini(AppOptions->HistoryIni()->FileName());
    QStringList searches;
    IniReadStringList(ini, "TfrmSearch.cbxSearch.Items", searches);
    // After eleven rounds the list runs from w11 to w2, w1 having dropped out. Searching w5 again
    // takes it from its old place to the top, so it appears once and the length stays ten.
    EXPECT_EQ(searches,
              QStringList({"w5", "w11", "w10", "w9", "w8", "w7", "w6", "w4", "w3", "w2"}));
    QStringList replaces;
    IniReadStringList(ini, "TfrmSearch.cbxReplace.Items", replaces);
    EXPECT_EQ(replaces.size(), 10);
    // The replace text was still r11 when w5 was searched, and it is not entered a second time.
    EXPECT_EQ(replaces.value(0), "r11");
    // Each default is the opposite of the expected value, so a key that was never written makes
    // the check fail.
    EXPECT_TRUE(ini.ReadBool("TfrmSearch", "TfrmSearch.UseRegexp", false));
    EXPECT_TRUE(ini.ReadBool("TfrmSearch", "TfrmSearch.WholeWords", false));
    EXPECT_FALSE(ini.ReadBool("TfrmSearch", "TfrmSearch.CaseSensitive", true));
    EXPECT_FALSE(ini.ReadBool("TfrmSearch", "TfrmSearch.AutoMoveToFirst", true));

    // A new bar reads them back.
    buffer->Memo()->SetCaretPos(0);
    // The bar lives in the sheet of this buffer and goes with it; what the next bar shows can only
    // come from the stored history.
    ASSERT_TRUE(EditorService->CloseActivePage());
    Settle();
    EXPECT_EQ(TfrmSearch::Instance(), nullptr);
    OpenAtStart("b.py");
    bar = Show(true);
    QStringList items;
    for (int i = 0; i < bar->cbxSearch->count(); ++i)
        items << bar->cbxSearch->itemText(i);
    EXPECT_EQ(items, searches);
    EXPECT_EQ(bar->cbxReplace->itemText(0), "r11");
    EXPECT_TRUE(bar->CheckBox3->isChecked());
    EXPECT_TRUE(bar->cbWhole->isChecked());
    EXPECT_FALSE(bar->CheckBox2->isChecked());
    EXPECT_FALSE(bar->actAutoMovetoFirst->isChecked());
}

TEST_F(FindBarTest, DefaultsWithoutHistory)
{
    OpenAtStart("a.py");
    TfrmSearch* bar = Show();
    EXPECT_EQ(bar->cbxSearch->count(), 0);
    EXPECT_FALSE(bar->actRegexp->isChecked());
    EXPECT_FALSE(bar->actCase->isChecked());
    EXPECT_FALSE(bar->actWhole->isChecked());
    // Moving to the first result is the one option of the four that is on from the start.
    EXPECT_TRUE(bar->actAutoMovetoFirst->isChecked());
}

TEST_F(FindBarTest, FollowsTheActiveBufferAndSavesTheTextsOnTheWay)
{
    TBufferPage* a = OpenAtStart("a.py");
    TfrmSearch* bar = Show();
    Search(bar, "alpha");
    ASSERT_EQ(a->Memo()->SearchFunctionality().MatchCount(), 3);

    // Opening another buffer makes it the active one, but it is the next request for the bar that
    // moves it there.
    TBufferPage* b = OpenAtStart("b.py");
    ASSERT_EQ(EditorService->ActiveBuffer(), b);
    EditorService->ShowSearch(false);
    QApplication::processEvents();
    // The same bar object changes its parent; no second one is created.
    EXPECT_EQ(TfrmSearch::Instance(), bar);
    EXPECT_EQ(bar->parentWidget(), b->UnderlyingControl());
    EXPECT_EQ(bar->Buffer(), b);
    EXPECT_TRUE(bar->isVisible());
    // A's search marks went, and its text is on top of the history.
    EXPECT_EQ(a->Memo()->SearchFunctionality().MatchCount(), 0);
    EXPECT_EQ(bar->cbxSearch->itemText(0), "alpha");
    QStringList saved;
    // Read from the options' own history object, with no save to disk in between: the texts are
    // stored when the bar changes buffers.
    IniReadStringList(*AppOptions->HistoryIni(), "TfrmSearch.cbxSearch.Items", saved);
    EXPECT_EQ(saved.value(0), "alpha");
}

TEST_F(FindBarTest, FindNextOnAnotherBufferOpensTheBarThereAndOnItsOwnBufferKeepsTheFocus)
{
    TBufferPage* a = OpenAtStart("a.py");
    TfrmSearch* bar = Show();
    Search(bar, "alpha");
    a->Memo()->setFocus();
    QApplication::processEvents();
    // Attached to the active buffer: the previous match, the focus stays in the editor.
    a->Memo()->SetCaretPos(Text(a).lastIndexOf("alpha"));
    EditorService->SearchNext(true);
    EXPECT_EQ(CaretPos(a), Text(a).indexOf("alpha", 2));
    EXPECT_TRUE(a->Memo()->hasFocus());

    TBufferPage* b = OpenAtStart("b.py");
    // The bar still belongs to the other buffer, so this request only brings it over and focuses
    // its field; the caret stays at 0, as no match is taken yet.
    EditorService->SearchNext(false);
    QApplication::processEvents();
    EXPECT_EQ(bar->Buffer(), b);
    EXPECT_EQ(bar->parentWidget(), b->UnderlyingControl());
    EXPECT_TRUE(Field(bar)->hasFocus());
    EXPECT_EQ(CaretPos(b), 0);
}

TEST_F(FindBarTest, ClosingTheBufferThatHoldsTheBarSavesItsTextsAndLeavesNoBar)
{
    OpenAtStart("a.py");
    TfrmSearch* bar = Show(true);
    Search(bar, "gamma");
    ReplaceField(bar)->setText("delta");
    // Closes the page without closing the bar first, so the texts have to be stored while the bar
    // goes down with its sheet.
    ASSERT_TRUE(EditorService->CloseActivePage());
    Settle();
    EXPECT_EQ(TfrmSearch::Instance(), nullptr);
    QStringList searches, replaces;
    IniReadStringList(*AppOptions->HistoryIni(), "TfrmSearch.cbxSearch.Items", searches);
    IniReadStringList(*AppOptions->HistoryIni(), "TfrmSearch.cbxReplace.Items", replaces);
    EXPECT_EQ(searches, QStringList{"gamma"});
    EXPECT_EQ(replaces, QStringList{"delta"});

    // The main window's actions make a new bar for the next buffer.
    TBufferPage* b = OpenAtStart("b.py");
    // With no bar left, searching on creates one and attaches it to the active buffer.
    EditorService->SearchNext(false);
    QApplication::processEvents();
    ASSERT_NE(TfrmSearch::Instance(), nullptr);
    EXPECT_EQ(TfrmSearch::Instance()->Buffer(), b);
}

TEST_F(FindBarTest, ClosingAnotherBufferLeavesTheBarAlone)
{
    OpenAtStart("a.py");
    TBufferPage* b = OpenAtStart("b.py");
    TfrmSearch* bar = Show();
    Search(bar, "alpha");
    // Makes the first buffer active while the bar stays in the second one's sheet, so the close
    // below hits a buffer that does not hold it.
    Host()->SetActiveBuffer(EditorService->FindBuffer(dir.filePath("a.py")));
    ASSERT_TRUE(EditorService->CloseActivePage());
    Settle();
    // A fatal check, because bar is a plain pointer: only if it is still the current instance may
    // it be asked for its buffer.
    ASSERT_EQ(TfrmSearch::Instance(), bar);
    EXPECT_EQ(bar->Buffer(), b);
}

TEST_F(FindBarTest, EscapeAndTheCloseButtonReturnTheFocusToTheEditor)
{
    TBufferPage* buffer = OpenAtStart("a.py");
    // Three ways out: Escape in the search field, Escape in the replace field and the close
    // button. The second shows the replace row itself before it gives its field the focus.
    const std::function<void(TfrmSearch*)> closers[] = {
        [](TfrmSearch* b) { QTest::keyClick(KeysTo(b->cbxSearch), Qt::Key_Escape); },
        [](TfrmSearch* b) {
            b->pnlReplace->setVisible(true);
            b->cbxReplace->setFocus();
            QTest::keyClick(KeysTo(b->cbxReplace), Qt::Key_Escape);
        },
        [](TfrmSearch* b) { b->SpeedButton2->click(); },
    };
    for (const auto& close : closers) {
        TfrmSearch* bar = Show(true);
        Search(bar, "alpha");
        // There must be marks before closing, or finding none afterwards would prove nothing.
        ASSERT_GT(buffer->Memo()->SearchFunctionality().MatchCount(), 0);
        close(bar);
        QApplication::processEvents();
        EXPECT_TRUE(bar->isHidden());
        EXPECT_TRUE(buffer->Memo()->hasFocus());
        // Hidden, the search marks are gone.
        EXPECT_EQ(buffer->Memo()->SearchFunctionality().MatchCount(), 0);
    }
}

TEST_F(FindBarTest, DisplayAtTopMovesTheBarAndANewBufferTakesItAtTheBottom)
{
    TBufferPage* a = OpenAtStart("a.py");
    TfrmSearch* bar = Show();
    bar->actAtTop->trigger();
    EXPECT_TRUE(bar->actAtTop->isChecked());
    // Place 0 in the sheet's layout is above the editor; triggering the action again returns the
    // bar to the last place.
    EXPECT_EQ(a->UnderlyingControl()->layout()->indexOf(bar), 0);
    bar->actAtTop->trigger();
    EXPECT_EQ(a->UnderlyingControl()->layout()->indexOf(bar),
              a->UnderlyingControl()->layout()->count() - 1);
    // Left at the top on purpose of the next step: only from there can the move to the other
    // buffer show that the position is reset.
    bar->actAtTop->trigger();

    TBufferPage* b = OpenAtStart("b.py");
    EditorService->ShowSearch(false);
    QLayout* column = b->UnderlyingControl()->layout();
    EXPECT_EQ(column->indexOf(bar), column->count() - 1);
    // The action's check mark has to follow the position, or its next trigger would appear to do
    // the opposite.
    EXPECT_FALSE(bar->actAtTop->isChecked());
}

} // namespace
