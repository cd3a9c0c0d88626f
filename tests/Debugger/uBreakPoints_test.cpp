// The breakpoint list on its own, then as the debugger service's list fed by real buffers of the
// editor service.
#include "Debugger/uBreakPoints.h"
#include "Debugger/uSvcDebugger.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Services/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

namespace {

// "file:line" for a single change, "all" for one that may be many.
void RecordChanges(TBreakPoints& aList, QStringList& aLog)
{
    // The handler keeps a reference to aLog, so the log must still exist whenever the list
    // announces something. The "+" suffix stands for MaybeMoreChanges, so an expected entry such
    // as "/p/a.py:7" also proves that the flag was not set.
    aList.OnChange = [&aLog](TBreakPoints*, const TBreakPointChangeData* aData) {
        aLog << (aData ? QStringLiteral("%1:%2%3")
                             .arg(aData->FileName)
                             .arg(aData->Line)
                             .arg(aData->MaybeMoreChanges ? "+" : "")
                       : QStringLiteral("all"));
    };
}

// Entries come out in list order, so comparing the result checks the order of the breakpoints as
// well as their content.
QStringList Describe(const TBreakPoints& aList)
{
    QStringList result;
    for (int i = 0; i < aList.Count(); ++i)
        result << QStringLiteral("%1:%2")
                      .arg(aList.GetBreakpoint(i)->FileName)
                      .arg(aList.GetBreakpoint(i)->LineNo);
    return result;
}

} // namespace

TEST(BreakPoints, TogglingTheSameLineTwiceLeavesTheListAsBeforeAndAnnouncesBoth)
{
    TBreakPoints list;
    QStringList log;
    RecordChanges(list, log);
    list.Add("/p/a.py", 1);
    list.Toggle("/p/a.py", 7);
    TBreakpoint* added = list.FindBreakPoint("/p/a.py", 7);
    // A fatal check, because the next lines read through the pointer.
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->Enabled);
    EXPECT_EQ(added->HitcountToBreak, 0);
    EXPECT_FALSE(added->CanExecStatement);
    list.Toggle("/p/a.py", 7);
    EXPECT_EQ(Describe(list), QStringList({"/p/a.py:1"}));
    // One entry comes from Add and two from the toggles. Adding and removing give the same text,
    // so an announcement tells where something changed and not in which direction.
    EXPECT_EQ(log, QStringList({"/p/a.py:1", "/p/a.py:7", "/p/a.py:7"}));
}

// Two spellings name one file when they clean to the same path: "/p/sub/../a.py" becomes
// "/p/a.py", so the second Add returns the first breakpoint. "/p/A.py" stays a different file and
// gets a breakpoint of its own.
TEST(BreakPoints, AFileIsTheCleanedAbsolutePathWithItsLetterCase)
{
    const struct
    {
        const char* given;
        const char* asked;
        bool same;
    } cases[] = {
        {"/p/a.py", "/p/a.py", true},        {"/p/a.py", "/p/./a.py", true},
        {"/p/a.py", "/p/sub/../a.py", true}, {"/p/a.py", "//p//a.py", true},
        {"/p/a.py", "/p/A.py", false},       {"/p/a.py", "/P/a.py", false},
        {"/p/a.py", "/p/a.PY", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.given) + " / " + c.asked);
        TBreakPoints list;
        QStringList log;
        RecordChanges(list, log);
        TBreakpoint* first = list.Add(c.given, 3);
        // Set between the two Add calls, so that a second Add which replaced or reset the
        // breakpoint would show in the check below.
        first->Condition = "x > 1";
        TBreakpoint* second = list.Add(c.asked, 3);
        EXPECT_EQ(second == first, c.same);
        EXPECT_EQ(list.Count(), c.same ? 1 : 2);
        // An existing breakpoint comes back untouched and unannounced, with its own spelling.
        EXPECT_EQ(first->FileName, c.given);
        EXPECT_EQ(first->Condition, "x > 1");
        EXPECT_EQ(log.size(), c.same ? 1 : 2);
        EXPECT_EQ(list.FindBreakPoint(c.asked, 3) == first, c.same);
        EXPECT_EQ(list.FindBreakPoint(c.asked, 4), nullptr);
    }
}

// This overload of Add takes ownership of a breakpoint filled in beforehand. The caller must go on
// with the returned pointer, since the object handed over may be gone by then.
TEST(BreakPoints, APreparedDuplicateIsDestroyedAndTheBreakpointAlreadyThereAnswered)
{
    TBreakPoints list;
    QStringList log;
    RecordChanges(list, log);
    TBreakpoint* existing = list.Add("/p/a.py", 2);

    auto prepared = std::make_unique<TBreakpoint>("/p/a.py", 2);
    prepared->Condition = "from the history";
    // A QPointer turns null when its object is destroyed, which makes the fate of the duplicate
    // visible after ownership has moved into the list.
    QPointer<TBreakpoint> duplicate = prepared.get();
    EXPECT_EQ(list.Add(std::move(prepared)), existing);
    EXPECT_TRUE(duplicate.isNull());
    // The duplicate's condition is dropped along with it and is not merged into the breakpoint
    // that was there first.
    EXPECT_TRUE(existing->Condition.isEmpty());

    auto other = std::make_unique<TBreakpoint>("/p/a.py", 5);
    other->Enabled = false;
    TBreakpoint* taken = list.Add(std::move(other));
    EXPECT_EQ(list.GetBreakpoint(1), taken);
    EXPECT_FALSE(taken->Enabled);
    EXPECT_EQ(log, QStringList({"/p/a.py:2", "/p/a.py:5"}));
}

TEST(BreakPoints, RemovingFreesTheBreakpointAndAnnouncesWhereItWas)
{
    TBreakPoints list;
    QStringList log;
    list.Add("/p/a.py", 2);
    QPointer<TBreakpoint> gone = list.Add("/p/a.py", 4);
    // Recording starts after the two additions, so the log holds removals alone.
    RecordChanges(list, log);

    list.Remove(gone.data());
    EXPECT_TRUE(gone.isNull());
    list.Remove("/p/a.py", 9);
    // A breakpoint on the stack that was not given to the list, though its file and line equal
    // those of a listed one. The list does not own it and must not delete it.
    TBreakpoint foreign("/p/a.py", 2);
    list.Remove(&foreign);
    // Removal by name cleans the path like the lookup does, so this spelling reaches the
    // breakpoint stored as "/p/a.py".
    list.Remove("/p/./a.py", 2);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(log, QStringList({"/p/a.py:4", "/p/a.py:2"}));
}

TEST(BreakPoints, ClearingAFileOrEverythingAnnouncesOnceWhateverWasRemoved)
{
    TBreakPoints list;
    QStringList log;
    // Six breakpoints in three files, two of which differ in letter case alone.
    for (const char* file : {"/p/a.py", "/p/b.py", "/p/A.py"})
        for (int line : {1, 2})
            list.Add(file, line);
    RecordChanges(list, log);

    // The name handed over may be a removed breakpoint's own.
    list.RemoveBreaksOf(list.GetBreakpoint(0)->FileName);
    // Both breakpoints of "/p/a.py" are gone while those of "/p/A.py" stay, and the rest keep
    // their order.
    EXPECT_EQ(Describe(list), QStringList({"/p/b.py:1", "/p/b.py:2", "/p/A.py:1", "/p/A.py:2"}));
    list.RemoveBreaksOf("/p/none.py");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // One entry for each of the three calls, which removed two, none and four breakpoints. Naming
    // a file without breakpoints therefore still announces.
    EXPECT_EQ(log, QStringList({"all", "all", "all"}));
}

// BeginUpdate and EndUpdate nest, and changes made between them are held back until the outermost
// bracket closes.
TEST(BreakPoints, BracketsAnnounceOnceWhenTheOutermostEnds)
{
    TBreakPoints list;
    QStringList log;
    RecordChanges(list, log);
    list.BeginUpdate();
    list.BeginUpdate();
    list.Add("/p/a.py", 1);
    list.Toggle("/p/a.py", 2);
    list.Clear();
    list.EndUpdate();
    // Ending the inner bracket leaves the outer one open, so an add, a toggle and a clear have
    // passed without a word.
    EXPECT_TRUE(log.isEmpty());
    list.EndUpdate();
    EXPECT_EQ(log, QStringList({"all"}));

    list.BeginUpdate();
    list.EndUpdate();
    // An empty bracket announces too: the closing call does not look at whether anything changed.
    EXPECT_EQ(log, QStringList({"all", "all"}));
    // An EndUpdate without its BeginUpdate raises an exception, so the calls have to be paired.
    EXPECT_THROW(list.EndUpdate(), EAssertionFailed);
}

TEST(BreakPoints, ResettingHitCountsZeroesEveryBreakpointAndAnnouncesAll)
{
    TBreakPoints list;
    QStringList log;
    // Add returns the breakpoint, which lets the hit count be preset to something other than the
    // zero expected later.
    list.Add("/p/a.py", 1)->RuntimeHitCount = 3;
    list.Add("/p/b.py", 1)->RuntimeHitCount = 1;
    RecordChanges(list, log);
    list.ResetHitCounts();
    EXPECT_EQ(list.GetBreakpoint(0)->RuntimeHitCount, 0);
    EXPECT_EQ(list.GetBreakpoint(1)->RuntimeHitCount, 0);
    // Two breakpoints were reset, yet there is a single "all" instead of one entry for each.
    EXPECT_EQ(log, QStringList({"all"}));
}

TEST(BreakPoints, AnIndexOutsideTheListIsRefused)
{
    TBreakPoints list;
    list.Add("/p/a.py", 1);
    // The list holds one breakpoint, so 0 is the valid index and these are its nearest neighbours
    // on both sides.
    for (int index : {-1, 1}) {
        try {
            list.GetBreakpoint(index);
            // Reached when GetBreakpoint returns instead of throwing.
            ADD_FAILURE() << index;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (%1)").arg(index));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The debugger service's list, fed by the editor service's events about real buffers.

namespace {

// Puts a recording handler in front of the one already attached to the service's list. Tests can
// then check the announcements while the gutter goes on being repainted.
class BreakPointsOfBuffers : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Borrowed from the service, not owned here.
        list = DebuggerService->BreakPoints();
        // The editor service's own handler stays in place behind the record.
        repaint = list->OnChange;
        // Recorded changes are passed on to this handler, so setup stops if there is none.
        ASSERT_TRUE(repaint);
        list->OnChange = [this](TBreakPoints* aSender, const TBreakPointChangeData* aData) {
            // The folder is left out, which keeps the expected texts independent of where the
            // fixture puts its files.
            changes << (aData ? QStringLiteral("%1:%2")
                                    .arg(QFileInfo(aData->FileName).fileName())
                                    .arg(aData->Line)
                              : QStringLiteral("all"));
            // Without this call the list would change but the editors would not be asked to
            // repaint, and the waits for marks would time out.
            repaint(aSender, aData);
        };
    }

    // GoogleTest runs TearDown even when SetUp stopped at a fatal check, hence the test for null.
    void TearDown() override
    {
        // The list outlives this fixture's record.
        if (list)
            list->OnChange = repaint;
        EditorFixture::TearDown();
    }

    // The lines of the buffer's editor that show the breakpoint mark, as painted.
    static QList<int> MarkedLines(TBufferPage* aBuffer)
    {
        QList<int> lines;
        TSyntMemo* memo = aBuffer->Memo();
        for (int line = 0; line < memo->LineCount(); ++line)
            if ((memo->SendScintilla(QsciScintillaBase::SCI_MARKERGET, line) >>
                 TSyntMemo::MarkerBreakpoint) &
                1)
                lines << line + 1;
        return lines;
    }

    static bool WaitForMarks(TBufferPage* aBuffer, const QList<int>& aLines)
    {
        // Painting needs the event loop, so the marks are polled for up to two seconds. The whole
        // list is compared, which makes a surplus mark fail as well as a missing one.
        return QTest::qWaitFor([&] { return MarkedLines(aBuffer) == aLines; }, 2000);
    }

    QStringList Files() const
    {
        QStringList result;
        for (int i = 0; i < list->Count(); ++i)
            result << QStringLiteral("%1:%2")
                          .arg(QFileInfo(list->GetBreakpoint(i)->FileName).fileName())
                          .arg(list->GetBreakpoint(i)->LineNo);
        return result;
    }

    TBreakPoints* list = nullptr;
    TBreakPointChangeEvent repaint;
    QStringList changes;
};

const QByteArray kFourLines = "one\ntwo\nthree\nfour\n";

} // namespace

TEST_F(BreakPointsOfBuffers, ATogglePaintsAndRemovesTheMarkInTheBuffersGutter)
{
    TBufferPage* page = OpenFile("a.py", kFourLines);
    // A window that is not exposed gets no paint events, and the marks are put in while painting.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page->Memo()));
    // No blinking caret: every paint from here on is one the breakpoint list asked for.
    page->Memo()->SendScintilla(QsciScintillaBase::SCI_SETCARETPERIOD, 0);
    QTest::qWait(50);
    list->Add(dir.filePath("b.py"), 3);
    list->Toggle(page->FileName(), 2);
    list->Toggle(page->FileName(), 4);
    EXPECT_TRUE(WaitForMarks(page, {2, 4})) << MarkedLines(page).size();
    list->Toggle(page->FileName(), 2);
    EXPECT_TRUE(WaitForMarks(page, {4}));
    EXPECT_EQ(changes, QStringList({"b.py:3", "a.py:2", "a.py:4", "a.py:2"}));
}

TEST_F(BreakPointsOfBuffers, SavingUnderANewNameTakesTheBreakpointsAlongUnannounced)
{
    TBufferPage* page = OpenFile("a.py", kFourLines);
    const QString oldName = page->FileName();
    list->Add(oldName, 1);
    list->Add(oldName, 3);
    list->Add(dir.filePath("b.py"), 1);
    // Drops the entries from the additions, so what remains comes from the save alone.
    changes.clear();

    ASSERT_TRUE(EditorService->SaveActiveBufferAs(dir.filePath("c.py")));
    EXPECT_EQ(Files(), QStringList({"c.py:1", "c.py:3", "b.py:1"}));
    EXPECT_EQ(list->FindBreakPoint(oldName, 1), nullptr);
    EXPECT_TRUE(changes.isEmpty()) << changes.join(", ").toStdString();
    // The gutter finds them under the buffer's new name.
    page->InvalidateEditor();
    EXPECT_TRUE(WaitForMarks(page, {1, 3}));
}

TEST_F(BreakPointsOfBuffers, ARenameOntoANameWithBreakpointsKeepsOnePerLine)
{
    TBufferPage* page = OpenFile("a.py", kFourLines);
    const QString target = dir.filePath("gone.py");
    list->Add(page->FileName(), 1);
    list->Add(page->FileName(), 2);
    // The condition tags the breakpoint that was at the target first, to tell it from the one that
    // arrives on the same line.
    list->Add(target, 2)->Condition = "kept";
    changes.clear();

    ASSERT_TRUE(EditorService->RenameBuffer(page->FileName(), target, true, true));
    EXPECT_EQ(Files(), QStringList({"gone.py:1", "gone.py:2"}));
    EXPECT_EQ(list->FindBreakPoint(target, 2)->Condition, "kept");
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(BreakPointsOfBuffers, ClosingABufferDropsItsBreakpointsWithOneAnnouncement)
{
    TBufferPage* a = OpenFile("a.py", kFourLines);
    const QString aName = a->FileName();
    TBufferPage* b = OpenFile("b.py", kFourLines);
    // Copied while the page exists, because the name is still needed after the page has been
    // closed.
    const QString bName = b->FileName();
    list->Add(aName, 1);
    list->Add(bName, 1);
    list->Add(bName, 2);
    // A file that differs only in letter case is another file.
    list->Add(dir.filePath("B.py"), 2);
    changes.clear();

    // CloseActivePage acts on whichever buffer is active, so the test is meaningful only if that
    // is b.py.
    ASSERT_EQ(EditorService->ActiveBuffer(), b);
    EXPECT_TRUE(EditorService->CloseActivePage());
    EXPECT_EQ(Files(), QStringList({"a.py:1", "B.py:2"}));
    // Two breakpoints went with the buffer, in one announcement.
    EXPECT_EQ(changes, QStringList({"all"}));
    EXPECT_EQ(list->FindBreakPoint(bName, 1), nullptr);
}

TEST_F(BreakPointsOfBuffers, ScriptsReachTheListAndItsBreakpointsByName)
{
    // Goes through Qt's property system by name, the way a script does, instead of calling the
    // accessor.
    auto* published = qvariant_cast<QObject*>(DebuggerService->property("BreakPoints"));
    ASSERT_EQ(published, list);
    // invokeMethod returns false when no invokable method matches the name and argument types, so
    // this also guards the signature scripts depend on.
    EXPECT_TRUE(
        QMetaObject::invokeMethod(published, "Toggle", Q_ARG(QString, "/p/a.py"), Q_ARG(int, 5)));
    EXPECT_EQ(published->property("Count").toInt(), 1);
    TBreakpoint* item = list->GetBreakpoint(0);
    EXPECT_EQ(item->property("LineNo").toInt(), 5);
    // For a name that is not a declared property, setProperty stores a dynamic one and returns
    // false. The result and the member are both checked for that reason.
    EXPECT_TRUE(item->setProperty("Condition", "i == 3"));
    EXPECT_EQ(item->Condition, "i == 3");
    // An unknown property gives an invalid QVariant, which casts to null.
    for (const char* name : {"Watches", "Callstack", "Threads"})
        EXPECT_NE(qvariant_cast<QObject*>(DebuggerService->property(name)), nullptr) << name;
}
