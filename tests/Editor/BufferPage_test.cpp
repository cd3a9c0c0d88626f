// Saving, saving under another name, moving and closing text buffers, on real files, through the
// real editor service and its windows.
#include "Services/EditorTestSupport.h"

#include "Editor/uCoreEditorDataModule.h"
#include "Editor/uLanguageProfiles.h"
#include "Platform/SyntEdit/SyntAnalyzer.h"

#include "Editor/PageMasterView.h"
#include "support/Permissions.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QTabBar>
#include <QTest>

#include <functional>
#include <unistd.h>

namespace {

using BufferSave = EditorFixture;

} // namespace

TEST_F(BufferSave, APlainSaveWritesTheFileAndRaisesOnlyTheSavedEvent)
{
    TBufferPage* page = OpenFile("a.py", "old\n");
    // With everything selected, the insertion replaces the old text instead of adding to it.
    page->Memo()->selectAll();
    page->Memo()->InsertText("new\n");
    EXPECT_EQ(page->Caption(), "a.py*");
    // Drops the events of opening and editing, so the exact comparison below covers the save alone
    // and an extra event, such as a rename, would fail it.
    events.Log.clear();
    EXPECT_TRUE(EditorService->SaveActiveBuffer());
    EXPECT_EQ(Read(page->FileName()), "new\n");
    EXPECT_EQ(events.Log, QStringList({"eetDocumentSaved a.py"}));
    EXPECT_EQ(page->Caption(), "a.py");
    EXPECT_FALSE(page->GetModified());
}

TEST_F(BufferSave, KeepsTheFilesPermissions)
{
    TBufferPage* page = OpenFile("run.sh", "#!/bin/sh\n");
    // The execute bit is set after the buffer was opened, so the save has to respect the
    // permissions the file has at that moment.
    QFile::setPermissions(page->FileName(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    page->Memo()->InsertText("echo\n");
    ASSERT_TRUE(EditorService->SaveActiveBuffer());
    EXPECT_TRUE(QFileInfo(page->FileName()).isExecutable());
}

TEST_F(BufferSave, AFailedWriteIsShownAndLeavesTheBufferModified)
{
    TBufferPage* page = OpenFile("sub.py");
    page->Memo()->InsertText("x");
    // The folder is gone: nothing can be written there.
    QFile::remove(page->FileName());
    QDir(dir.path()).rename("sub.py", "other");
    // A directory now bears the buffer's file name, so the path cannot be written as a file,
    // whatever rights the test runs with.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub.py"));
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    EXPECT_FALSE(EditorService->SaveActiveBuffer());
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_EQ(prompts.Requests().first().Title, "Error");
    // The text exists only in the buffer now, so it must still count as unsaved, and the caption
    // must keep its star.
    EXPECT_TRUE(page->GetModified());
    EXPECT_EQ(page->Caption(), "sub.py*");
}

TEST_F(BufferSave, SaveAsWritesTheNewFileKeepsTheOldOneAndRenamesFirst)
{
    TBufferPage* page = OpenFile("a.py", "text\n");
    // The cases build on each other, as each save starts from the name the last one left. "b"
    // takes .py from a.py, "c.txt" keeps its own extension, and "sub/d" then takes .txt from
    // c.txt.
    const struct
    {
        const char* NewName;
        const char* Expected;
    } cases[] = {
        {"b", "b.py"},
        {"c.txt", "c.txt"},
        {"sub/d", "sub/d.txt"},
    };
    QDir(dir.path()).mkdir("sub");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.NewName);
        // Taken before the save, because the page's name changes with it.
        const QString old = page->FileName();
        events.Log.clear();
        EXPECT_TRUE(EditorService->SaveActiveBufferAs(c.NewName));
        EXPECT_EQ(page->FileName(), dir.filePath(c.Expected));
        EXPECT_EQ(Read(page->FileName()), "text\n");
        EXPECT_TRUE(QFileInfo::exists(old));
        const QString newName = QFileInfo(page->FileName()).fileName();
        const QString oldName = QFileInfo(old).fileName();
        // The rename comes before the save, so a listener already knows the new name when the save
        // is reported. The log holds names without folders, so sub/d.txt appears as d.txt.
        EXPECT_EQ(events.Log, QStringList({"eetDocumentRenamed [" + oldName + "] -> " + newName,
                                           "eetDocumentSaved " + newName + " [" + oldName + "]"}));
    }
}

TEST_F(BufferSave, ANameWithoutExtensionGetsTheOldOneEvenInAFolderWithADot)
{
    QDir(dir.path()).mkdir("john.doe");
    TBufferPage* page = OpenFile("john.doe/a.py");
    // The last dot of the whole path belongs to the folder. Looking for the extension there would
    // find ".doe/b" and leave the name without .py.
    ASSERT_TRUE(EditorService->SaveActiveBufferAs(dir.filePath("john.doe/b")));
    EXPECT_EQ(page->FileName(), dir.filePath("john.doe/b.py"));
}

TEST_F(BufferSave, AGivenNameIsKeptInTheFormOfAnOpenedFilesName)
{
    QDir(dir.path()).mkdir("sub");
    TBufferPage* page = OpenFile("a.py");
    // The detour through sub and the doubled slash must be gone from the stored name, or the same
    // file could be known under two different names. The folder sub is created first so that the
    // path also resolves on disk.
    ASSERT_TRUE(EditorService->SaveActiveBufferAs(dir.path() + "/sub/..//b.py"));
    EXPECT_EQ(page->FileName(), dir.filePath("b.py"));
    // The text comes from OpenFile, which uses "text\n" when the test gives none.
    EXPECT_EQ(Read(dir.filePath("b.py")), "text\n");
}

TEST_F(BufferSave, MoveAsTakesTheFileAlongAndRenamesTwice)
{
    TBufferPage* page = OpenFile("a.py", "text\n");
    const QString old = page->FileName();
    events.Log.clear();
    EXPECT_TRUE(EditorService->MoveActiveBufferAs("b.py"));
    // This is the difference from save-as, where the old file stays.
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(Read(dir.filePath("b.py")), "text\n");
    EXPECT_EQ(page->FileName(), dir.filePath("b.py"));
    // The rename is reported twice with the same names, and the save once, after both. The
    // comparison is exact, so a listener must cope with the repeated event.
    EXPECT_EQ(events.Log,
              QStringList({"eetDocumentRenamed [a.py] -> b.py", "eetDocumentRenamed [a.py] -> b.py",
                           "eetDocumentSaved b.py [a.py]"}));
}

TEST_F(BufferSave, ANewBufferIsSavedUnderTheNameTheUserGives)
{
    // The percent sign gives way to a number: the first such buffer is offered as Module1.py
    // below.
    TBufferPage* page = EditorService->NewDocument("Module%.py", true, QString());
    const QString placeholder = page->FileName();
    page->Memo()->InsertText("print(1)\n");
    TTestPrompts prompts;
    // Given without an extension, so the placeholder's .py is added and the file becomes named.py.
    prompts.AnswerFiles({dir.filePath("named")});
    EXPECT_TRUE(EditorService->SaveActiveBuffer());
    ASSERT_EQ(prompts.Requests().size(), 1);
    const TPromptRequest& r = prompts.Requests().first();
    EXPECT_EQ(r.Kind, pkSaveFile);
    // The first save of a new buffer is a move, not a copy, which is why the placeholder file is
    // gone afterwards.
    EXPECT_EQ(r.Title, "Move " + placeholder + " As");
    EXPECT_EQ(r.Value, "Module1.py");
    EXPECT_EQ(r.Folder, dir.path());
    EXPECT_EQ(page->FileName(), dir.filePath("named.py"));
    EXPECT_EQ(Read(page->FileName()), "print(1)\n");
    EXPECT_FALSE(QFileInfo::exists(placeholder));
    EXPECT_FALSE(page->NewAndUnsaved());
    EXPECT_EQ(page->Caption(), "named.py");
    // The history follows the rename.
    EXPECT_TRUE(EditorService->History()->Items().contains(dir.filePath("named.py")));
    EXPECT_FALSE(EditorService->History()->Items().contains(placeholder));
}

TEST_F(BufferSave, ANewBufferWhosePlaceholderIsGoneCanStillBeSaved)
{
    TBufferPage* page = EditorService->NewDocument("Keys%.txt", false, QString());
    page->Memo()->InsertText("keys\n");
    TTestPrompts prompts;
    prompts.AnswerFiles({dir.filePath("keys.txt")});
    EXPECT_TRUE(EditorService->SaveActiveBuffer());
    EXPECT_EQ(Read(dir.filePath("keys.txt")), "keys\n");
}

TEST_F(BufferSave, CancellingTheNameSavesNothing)
{
    TBufferPage* page = EditorService->NewDocument("Module%.py", true, QString());
    TTestPrompts prompts;
    prompts.AnswerCancel();
    EXPECT_FALSE(EditorService->SaveActiveBuffer());
    // After a cancel the buffer is still new and its placeholder still on disk, so the next save
    // will ask for a name again.
    EXPECT_TRUE(page->NewAndUnsaved());
    EXPECT_TRUE(QFileInfo::exists(page->FileName()));
}

TEST_F(BufferSave, AReadOnlyFileIsWrittenOnlyAfterTheUserAgrees)
{
    // Permission bits do not hold back root, for whom the file would stay writable.
    VELMOR_SKIP_UNLESS_PERMISSION_BITS_BIND();
    TBufferPage* page = OpenFile("ro.py", "old\n");
    QFile::setPermissions(page->FileName(), QFileDevice::ReadOwner);
    page->Memo()->selectAll();
    page->Memo()->InsertText("new\n");
    // Refusing and dismissing the question must both leave the file alone. The prompts are made
    // anew in each pass, so the first request is the one from this pass.
    for (TModalResult answer : {mrNo, mrCancel}) {
        TTestPrompts prompts;
        if (answer == mrNo)
            prompts.Answer(mrNo);
        else
            prompts.AnswerCancel();
        EXPECT_FALSE(EditorService->SaveActiveBuffer());
        EXPECT_EQ(prompts.Requests().first().Text,
                  "File \"" + page->FileName() + "\" is read-only! Do you still want to save?");
        EXPECT_EQ(Read(page->FileName()), "old\n");
        EXPECT_EQ(page->Caption(), "ro.py*");
    }
    TTestPrompts prompts;
    prompts.Answer(mrYes);
    EXPECT_TRUE(EditorService->SaveActiveBuffer());
    EXPECT_EQ(Read(page->FileName()), "new\n");
    // Agreeing also clears the page's read-only mark, since the save has just written the file.
    EXPECT_FALSE(page->ReadOnly());
}

TEST_F(BufferSave, TextTheCodePageCannotHoldIsSavedAsUtf8OnlyWhenTheUserAgrees)
{
    TBufferPage* page = OpenFile("ansi.txt", "abc\n");
    page->Memo()->SetFileEncoding(cefeANSI);
    // The caret is still at the start of the text, so the letter ends up before "abc".
    page->Memo()->InsertText(QString::fromUtf8("\u03a9"));
    {
        // The block ends the first set of scripted answers before the second one is made.
        TTestPrompts prompts;
        prompts.Answer(mrNo);
        EXPECT_FALSE(EditorService->SaveActiveBuffer());
        EXPECT_TRUE(prompts.Requests().first().Text.contains("UTF-8"));
        EXPECT_EQ(Read(page->FileName()), "abc\n");
        EXPECT_TRUE(page->GetModified());
    }
    TTestPrompts prompts;
    prompts.Answer(mrYes);
    EXPECT_TRUE(EditorService->SaveActiveBuffer());
    // Compares the whole content, so a byte order mark in front of the text would fail as well.
    EXPECT_EQ(Read(page->FileName()), QString::fromUtf8("\u03a9abc\n").toUtf8());
    // The buffer itself changes its encoding, not just this one write.
    EXPECT_EQ(page->Memo()->FileEncoding(), cefeUTF8);
}

namespace {

QString ChangedOnDiskQuestion(const QString& aFileName)
{
    return "The file \"" + aFileName +
           "\" has been changed on disk since it was loaded or saved. Overwrite it?";
}

} // namespace

TEST_F(BufferSave, AChangeOnDiskIsOverwrittenOnlyAfterTheUserAgrees)
{
    const struct
    {
        const char* Change;
        bool ByLink;
    } cases[] = {{"rewritten", false}, {"replaced by a symbolic link", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Change);
        TBufferPage* page = OpenFile("a.py", "old\n");
        page->Memo()->selectAll();
        page->Memo()->InsertText("mine\n");
        // What a save would write into: the file itself, or the file the new link names.
        QString written = page->FileName();
        if (c.ByLink) {
            written = Write("elsewhere.py", "someone else's\n");
            // A link cannot be created under a name that is taken, so the old file has to go
            // first.
            ASSERT_TRUE(QFile::remove(page->FileName()));
            ASSERT_TRUE(QFile::link(written, page->FileName()));
        } else {
            Write("a.py", "someone else's\n");
        }
        {
            TTestPrompts prompts;
            prompts.Answer(mrNo);
            EXPECT_FALSE(EditorService->SaveActiveBuffer());
            ASSERT_EQ(prompts.Requests().size(), 1);
            // The question names the path the buffer was opened under, also when that is now a
            // link to another file.
            EXPECT_EQ(prompts.Requests().first().Text, ChangedOnDiskQuestion(page->FileName()));
            EXPECT_EQ(Read(written), "someone else's\n");
            EXPECT_EQ(page->Caption(), "a.py*");
        }
        {
            TTestPrompts prompts;
            prompts.Answer(mrYes);
            EXPECT_TRUE(EditorService->SaveActiveBuffer());
            // In the link case this reads the link's target: the save goes through the link and
            // changes the file it names.
            EXPECT_EQ(Read(written), "mine\n");
        }
        // The buffer's own save is no change on disk: an unscripted question fails the test.
        page->Memo()->InsertText("more ");
        // The caret stands after the inserted "mine\n", so the new text follows it and the file
        // ends up as "mine\nmore ".
        EXPECT_TRUE(EditorService->SaveActiveBuffer());
        EXPECT_EQ(Read(written), "mine\nmore ");
        Host()->ClosePage(page, false, true);
        // Removes the name itself, so a link goes and its target stays. The next pass can then
        // create a.py as an ordinary file.
        QFile::remove(dir.filePath("a.py"));
    }
}

TEST_F(BufferSave, SavingAsUnderItsOwnChangedNameAsksButAnotherNameDoesNot)
{
    TBufferPage* page = OpenFile("a.py", "old\n");
    page->Memo()->InsertText("mine ");
    Write("a.py", "someone else's\n");
    // The target exists with other content, so the second save really overwrites something without
    // asking.
    Write("b.py", "another file\n");
    {
        TTestPrompts prompts;
        prompts.Answer(mrNo);
        // Naming the buffer's own file is no new choice, so the check for a change on disk still
        // applies.
        EXPECT_FALSE(EditorService->SaveActiveBufferAs(dir.filePath("a.py")));
        EXPECT_EQ(Read(dir.filePath("a.py")), "someone else's\n");
    }
    // The name given for save-as is the user's own choice of a file to write.
    EXPECT_TRUE(EditorService->SaveActiveBufferAs(dir.filePath("b.py")));
    EXPECT_EQ(Read(dir.filePath("b.py")), "mine old\n");
}

TEST_F(BufferSave, AReloadedFileIsNoChangeOnDisk)
{
    TBufferPage* page = OpenFile("a.py", "old\n");
    Write("a.py", "changed elsewhere\n");
    // The reload makes the state on disk the one that later saves compare with, so the save below
    // raises no question although the file changed after it was opened.
    ASSERT_TRUE(EditorService->ReloadActiveBuffer());
    page->Memo()->InsertText("mine ");
    EXPECT_TRUE(EditorService->SaveActiveBuffer());
    EXPECT_EQ(Read(page->FileName()), "mine changed elsewhere\n");
}

TEST_F(BufferSave, OpeningAFileRemovesWhatAKilledSaveOfItLeft)
{
    // A process id above the largest the kernel hands out, so surely gone.
    const QStringList leftovers = {".a.py.velmor-99999999-abcdefgh.tmp",
                                   ".b.py.velmor-99999999-abcdefgh.tmp"};
    for (const QString& name : leftovers) {
        Write(name, "half a save");
        // The files have just been written, so their times are set two minutes back to keep them
        // from looking like a save still in progress.
        const QDateTime old = QDateTime::currentDateTime().addSecs(-120);
        QFile f(dir.filePath(name));
        // The file must be open for its time to be set, and this mode does not truncate it.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    OpenFile("a.py");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(leftovers[0])));
    // This leftover is just as old and its process just as dead, but it belongs to b.py, and only
    // a.py was opened.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(leftovers[1])));
}

TEST_F(BufferSave, OpeningAFileWhoseSaveWasInterruptedOffersTheContentFromBeforeIt)
{
    // What a save killed while it wrote a hard-linked file in place leaves (the platform tests
    // kill real saves): the file half written, and a backup whose writer, a process id above the
    // largest the kernel hands out, is gone.
    QFile bootId("/proc/sys/kernel/random/boot_id");
    ASSERT_TRUE(bootId.open(QIODevice::ReadOnly));
    // Takes the first eight digits of the running system's boot id: "1b4e28ba-2fa1-..." gives
    // "1b4e28ba". The backup thus names the current boot, within which its process id can be
    // judged.
    const QString boot = QString::fromLatin1(bootId.readAll()).remove('-').trimmed().left(8);
    // Retry brings the old text back into both the buffer and the file, and ignore accepts the
    // half-written one. Either answer settles the matter, so the backup goes.
    const struct
    {
        TModalResult Answer;
        QByteArray Opened;
        bool BackupKept;
    } cases[] = {
        {mrRetry, "old\n", false},
        {mrIgnore, "half", false},
        // Esc is no choice: the file opens as it is and the question comes again next time.
        {mrCancel, "half", true},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        // Each pass gets its own file, f0.py to f2.py, because the buffers stay open and the last
        // case keeps its backup.
        const QString name = QStringLiteral("f%1.py").arg(i++);
        const QString path = Write(name, "half");
        const QString backup = Write(
            QStringLiteral(".%1.velmor-backup-99999999-1-%2-abcdefgh").arg(name, boot), "old\n");
        TTestPrompts prompts;
        if (c.Answer == mrCancel)
            prompts.AnswerCancel();
        else
            prompts.Answer(c.Answer);
        ASSERT_TRUE(EditorService->Open(path, TOpenOptions()));
        ASSERT_EQ(prompts.Requests().size(), 1);
        EXPECT_EQ(prompts.Requests()[0].Title, "Interrupted Save");
        EXPECT_TRUE(prompts.Requests()[0].Text.startsWith(
            QStringLiteral("The last save of \"%1\" was interrupted").arg(path)));
        EXPECT_TRUE(prompts.Requests()[0].Text.contains(backup));
        EXPECT_EQ(EditorService->FindBuffer(path)->Memo()->AllText().toUtf8(), c.Opened);
        // The file on disk must agree with the buffer: restoring the old text in memory alone
        // would leave the damaged file in place.
        EXPECT_EQ(Read(path), c.Opened);
        EXPECT_EQ(QFileInfo::exists(backup), c.BackupKept);
    }
}

TEST_F(BufferSave, TheSaveAloneDecidesAboutTheReadOnlyMark)
{
    // The mark set while the file is writable (by a script, or the file was made writable
    // meanwhile): a plain save did not make the file writable, so the mark stays; a save under
    // another name describes the file just written.
    const struct
    {
        const char* Save;
        std::function<bool()> Run;
        bool Marked;
    } cases[] = {
        {"save", [] { return EditorService->SaveActiveBuffer(); }, true},
        {"save as", [] { return EditorService->SaveActiveBufferAs("b.py"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Save);
        TBufferPage* page = OpenFile("a.py", "old\n");
        // Marks the page alone. The file stays writable, so the saves below succeed without a
        // question.
        page->SetReadOnly(true);
        page->Memo()->InsertText("x");
        EXPECT_TRUE(c.Run());
        EXPECT_EQ(page->ReadOnly(), c.Marked);
        // Closed so that the next pass opens a.py afresh and does not meet the page this one
        // renamed or marked.
        Host()->ClosePage(page, false, true);
    }
}

// ---------------------------------------------------------------------------------------------
// Closing

using BufferClose = EditorFixture;

TEST_F(BufferClose, TheSaveQuestionDecidesWhetherAndHowAModifiedBufferCloses)
{
    const struct
    {
        TModalResult Answer;
        bool Closed;
        QByteArray OnDisk;
    } cases[] = {
        {mrCancel, false, "old\n"},
        {mrNo, true, "old\n"},
        {mrYes, true, "old\nx"},
    };
    // A second page stays open throughout, so closing a.py has a page to activate, which is the
    // last event checked below.
    OpenFile("keep.py");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        TBufferPage* page = OpenFile("a.py", "old\n");
        page->Memo()->SetCaretXY(QPoint(1, 2));
        page->Memo()->InsertText("x");
        TTestPrompts prompts;
        prompts.Answer(c.Answer);
        events.Log.clear();
        EXPECT_EQ(EditorService->CloseActivePage(), c.Closed);
        EXPECT_EQ(prompts.Requests().first().Text,
                  "Save changes to \"" + dir.filePath("a.py") + "\"?");
        EXPECT_EQ(EditorService->FindBuffer(dir.filePath("a.py")) != nullptr, !c.Closed);
        EXPECT_EQ(Read(dir.filePath("a.py")), c.OnDisk);
        if (c.Answer == mrYes) {
            // The save falls between the request to close and the closing itself, so listeners
            // hear of it while the page still exists. The other page becomes active last.
            EXPECT_EQ(
                events.Log,
                QStringList({"eetDocumentRequestClose a.py [1]", "eetActiveDocumentChanged a.py",
                             "eetDocumentSaved a.py", "eetDocumentClosing a.py [1]",
                             "eetActiveDocumentChanged keep.py"}));
        }
        // After a cancel the page is still open and modified, and the next pass needs a fresh
        // a.py.
        if (!c.Closed)
            Host()->ClosePage(page, false, true);
    }
}

TEST_F(BufferClose, TypingAndClosingTheTabAsksAndSaves)
{
    TBufferPage* page = OpenFile("a.py", "");
    // Sends real key events, so the path from the keyboard to the star in the caption is covered
    // too.
    QTest::keyClicks(page->Memo(), "x = 1");
    EXPECT_EQ(page->Caption(), "a.py*");
    TTestPrompts prompts;
    prompts.Answer(mrYes);
    QTabBar* tabs = EditorService->ActiveEditor()->PageMasterControl()->tabBar();
    // The cast gives null when the tab has no button on that side, hence the check before the
    // click.
    auto* close = qobject_cast<QAbstractButton*>(tabs->tabButton(0, QTabBar::RightSide));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_EQ(Read(dir.filePath("a.py")), "x = 1");
    EXPECT_EQ(EditorService->PagesCount(), 0);
}

TEST_F(BufferClose, CloseAllAsksAboutAModifiedPageInViewAndStopsAtARefusal)
{
    OpenFile("first.py");
    TBufferPage* middle = OpenFile("middle.py");
    OpenFile("last.py");
    middle->Memo()->InsertText("x");
    // Makes an unmodified page active, so the modified one has to be brought into view by the
    // closing itself.
    Host()->SetActivePageIndex(0);
    TTestPrompts prompts;
    prompts.Answer(mrCancel);
    events.Log.clear();
    EXPECT_FALSE(EditorService->CloseAllPages());
    // Pages close from the end: last.py is already gone when middle.py refuses, and first.py is
    // not reached.
    EXPECT_EQ(Captions(), QStringList({"first.py", "middle.py*"}));
    EXPECT_EQ(EditorService->ActiveBuffer(), middle);
    EXPECT_TRUE(events.Log.contains("eetActiveDocumentChanged middle.py"));
    // The page is activated immediately before its request to close, so the user sees the text the
    // question is about.
    EXPECT_EQ(events.Log.indexOf("eetActiveDocumentChanged middle.py"),
              events.Log.indexOf("eetDocumentRequestClose middle.py [1]") - 1);
}

TEST_F(BufferClose, CloseOthersKeepsTheActivePage)
{
    for (const char* name : {"a.py", "b.py", "c.py", "d.py"})
        OpenFile(name);
    Host()->SetActivePageIndex(1);
    EditorService->CloseOtherPages();
    EXPECT_EQ(Captions(), QStringList({"b.py"}));
}

TEST_F(BufferClose, AnyUnsavedBuffersSeesModifiedAndNewBuffers)
{
    TBufferPage* page = OpenFile("a.py");
    EXPECT_FALSE(EditorService->AnyUnsavedBuffers());
    page->Memo()->InsertText("x");
    EXPECT_TRUE(EditorService->AnyUnsavedBuffers());
    // Clears the first page's mark, so the last check depends on the new buffer alone.
    page->SetModified(false);
    // Unmodified too, but it has not yet been saved under a name of the user's, and that is enough
    // for it to count.
    EditorService->NewDocument("Module%.py", false, QString())->SetModified(false);
    EXPECT_TRUE(EditorService->AnyUnsavedBuffers());
}

TEST_F(BufferClose, EditOperationsWorkOnTheBuffersControl)
{
    TBufferPage* page = OpenFile("a.py", "hello world");
    IEditOperations* ops = page->EditOpImplementor();
    // Zero is the success code here, so this checks that the page does offer the interface.
    EXPECT_EQ(page->QueryInterface(IID_IEditOperations), 0);
    // Nothing is selected yet, and copying needs a selection.
    EXPECT_FALSE(ops->CanCopy());
    ops->SelectAll();
    EXPECT_TRUE(ops->CanCut());
    ops->Delete();
    EXPECT_EQ(page->Memo()->AllText(), "");
    EXPECT_TRUE(ops->CanUndo());
    // A single undo brings back the whole deleted text.
    ops->Undo();
    EXPECT_EQ(page->Memo()->AllText(), "hello world");
}

// ---------------------------------------------------------------------------------------------
// Languages

namespace {

// Adds the editor's data module to the fixture and publishes it through the global pointer.
// Loading is left to the tests, because one of them needs a buffer opened before it.
class BufferLanguages : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        dataModule = std::make_unique<TCoreEditorDataModule>();
        CoreEditorDataModule = dataModule.get();
    }
    void TearDown() override
    {
        // The base goes first, while the global pointer is still valid for whatever its teardown
        // closes. The module itself is destroyed later, with the fixture.
        EditorFixture::TearDown();
        CoreEditorDataModule = nullptr;
    }

    static QString LexerOf(TBufferPage* aPage)
    {
        TSyntAnalyzer* analyzer = SyntaxAnalyzerOf(*aPage->Memo());
        // A text stands in for a missing analyzer, so the tests can compare both situations as
        // plain strings.
        return analyzer ? analyzer->LexerName : QStringLiteral("<none>");
    }

    std::unique_ptr<TCoreEditorDataModule> dataModule;
};

} // namespace

TEST_F(BufferLanguages, TheProfileFollowsTheExtensionAlsoForFilesOpenedBeforeLoading)
{
    TBufferPage* early = OpenFile("early.py");
    EXPECT_EQ(LexerOf(early), "<none>");
    // Loading must also reach pages that are already open: the early page gets its analyzer here
    // without being opened again.
    EditorService->ApplicationLoaded();
    // The name is taken from the early page and serves as the reference below, so the test does
    // not depend on how the lexer is called.
    const QString python = LexerOf(early);
    EXPECT_NE(python, "<none>");

    TBufferPage* page = OpenFile("a.py");
    EXPECT_EQ(LexerOf(page), python);
    EXPECT_GE(page->ImageIndex(), 0);
    ASSERT_TRUE(EditorService->SaveActiveBufferAs("b.txt"));
    EXPECT_NE(LexerOf(page), python);
    // The upper-case extension must find the same language, and the page must switch back from the
    // one for .txt.
    ASSERT_TRUE(EditorService->SaveActiveBufferAs("c.PY"));
    EXPECT_EQ(LexerOf(page), python);
}

TEST_F(BufferLanguages, TheSaveDialogOffersTheLanguagesFilter)
{
    EditorService->ApplicationLoaded();
    EditorService->NewDocument("Module%.py", true, QString());
    TTestPrompts prompts;
    prompts.AnswerCancel();
    // The result is ignored because the save is cancelled anyway; what counts is the request it
    // made.
    EditorService->SaveActiveBuffer();
    EXPECT_EQ(prompts.Requests().first().Filter, EditorService->Languages()->DialogFilter());
    EXPECT_TRUE(prompts.Requests().first().Filter.contains("*.py"));
    // The default extension is given without a dot, unlike the pattern in the filter.
    EXPECT_EQ(prompts.Requests().first().DefaultExt, "py");
}
