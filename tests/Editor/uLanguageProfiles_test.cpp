/*
 * Checks how a file name leads to a language profile and what that profile then does for the page.
 * The extension picks the profile; opening or renaming the page gives its editor the profile's
 * analyzer, command hooks and keys. Key tests send key presses to the memo, while others call
 * ExecCommand with a number counted from LanguageCommandBase. Several tests add commands or
 * replace handlers in fLanguages, and added commands are in place before the page that uses them
 * is opened. The last test follows format changes from the dialog to the analyzer and an open
 * editor.
 */
#include "LanguageTestSupport.h"

#include "Platform/SyntEdit/SyntAnalyzer.h"
#include "Platform/SyntEdit/SyntCommands.h"
#include "Platform/SyntEdit/SyntCustomizeDialog.h"

#include <Qsci/qscilexer.h>

#include <QCheckBox>
#include <QListWidget>
#include <QTimer>

#include <QAction>
#include <QTest>

namespace {

using SB = QsciScintillaBase;

class LanguageProfiles : public LanguageFixture
{
};

// The lookup ignores case and takes just the last extension of the file name: "archive.tar.js" is
// JavaScript, while the dot in "dir.py/README" belongs to the folder and does not count. A name
// that no language claims, such as "run.cmd", falls back to the plain-text profile.
TEST_F(LanguageProfiles, FilesFindTheFirstProfileClaimingTheirExtension)
{
    const struct
    {
        const char* file;
        const char* profile;
    } cases[] = {
        {"/w/setup.PY", "Python"},
        {"/w/x.py", "Python"},
        {"/w/GUI.PYW", "Python"},
        {"/w/page.htm", "HTML"},
        {"/w/page.html", "HTML"},
        {"/w/s.css", "CSS"},
        {"/w/a.hh", "C/C++"},
        {"/w/a.xx", "C/C++"},
        {"/w/b.d", "D"},
        {"/w/x.xslt", "XML"},
        {"/w/run.bat", "Batch script"},
        {"/w/run.cmd", "no_language"},
        {"/w/b.bsh", "Shell script"},
        {"/w/u.dpk", "Pascal"},
        {"/w/i.php", "PHP"},
        {"/w/notes.txt", "no_language"},
        {"/w/Makefile", "no_language"},
        {"/w/dir.py/README", "no_language"},
        {"/w/archive.tar.js", "JavaScript"},
    };
    for (const auto& c : cases) {
        TLanguageProfile* profile = fLanguages.FindForFile(QString::fromLatin1(c.file));
        // Ends the test before the null pointer would be used on the next line.
        ASSERT_NE(profile, nullptr) << c.file;
        EXPECT_EQ(profile->DisplayName(), QString::fromLatin1(c.profile)) << c.file;
    }
    // The lookup by name ignores case as well, but has no fallback: an unknown name gives null,
    // not the plain-text profile.
    EXPECT_EQ(fLanguages.FindByName("PYTHON"), fLanguages.Items(0));
    EXPECT_EQ(fLanguages.FindByName("Cobol"), nullptr);
}

TEST_F(LanguageProfiles, WithoutThePlainTextProfileUnclaimedFilesFindNone)
{
    TLanguageProfiles table;
    TLanguageProfile* python = table.Add();
    python->SetDisplayName("Python");
    // Extensions may be given with or without the dot and in either case; both spellings must find
    // their files below.
    python->SetFileExtensions({".py", "PYW"});
    EXPECT_EQ(table.FindForFile("a.pyw"), python);
    EXPECT_EQ(table.FindForFile("a.PY"), python);
    EXPECT_EQ(table.FindForFile("a.txt"), nullptr);
    // A name without a dot has no extension, even when the whole name equals a claimed one.
    EXPECT_EQ(table.FindForFile("py"), nullptr);
}

TEST_F(LanguageProfiles, TheDialogFilterListsEveryLanguageThenAllFiles)
{
    // Builds a separate table for each call, with the profiles in the order of the list, because
    // the filter text follows that order.
    const auto table = [](std::initializer_list<std::pair<const char*, QStringList>> profiles) {
        auto languages = std::make_unique<TLanguageProfiles>();
        for (const auto& p : profiles) {
            TLanguageProfile* profile = languages->Add();
            profile->SetDisplayName(p.first);
            profile->SetFileExtensions(p.second);
        }
        return languages;
    };
    // Each entry is a caption and its patterns, joined by "|". The patterns come out alike for
    // "htm" and ".htm", and the profile without extensions adds no entry.
    const QString expected = "Python files (*.py;*.pyw)|*.py;*.pyw|HTML files (*.html;*.htm)|"
                             "*.html;*.htm|All files (*.*)|*.*";
    EXPECT_EQ(table({{"Python", {"py", "pyw"}}, {"HTML", {"html", ".htm"}}, {"no_language", {}}})
                  ->DialogFilter(),
              expected);
    // Wherever the plain-text profile stands, no separator is doubled.
    EXPECT_EQ(table({{"no_language", {}}, {"Python", {".py", "pyw"}}, {"HTML", {"html", "htm"}}})
                  ->DialogFilter(),
              expected);
    // An empty table still offers all files, with no separator in front.
    EXPECT_EQ(table({})->DialogFilter(), "All files (*.*)|*.*");
    EXPECT_TRUE(fLanguages.DialogFilter().startsWith("Python files (*.py;*.pyw)|*.py;*.pyw|HTML "
                                                     "files (*.html;*.htm)|*.html;*.htm|CSS "
                                                     "files (*.css)|*.css|"));
    // PHP is the last language before the plain-text profile, so its entry must be followed
    // directly by the one for all files.
    EXPECT_TRUE(fLanguages.DialogFilter().endsWith("|PHP files (*.php)|*.php|All files (*.*)|*.*"));
}

TEST_F(LanguageProfiles, NewProfilesStartWithTheCommonCommands)
{
    TLanguageProfiles table;
    // Filled before the profile is added, since Add gives the new profile the common commands that
    // exist at that moment.
    TLanguageCommand* common = table.CommonCommands.Add();
    common->Name = "Common";
    common->Shortcut = {ShortCut('K', scCtrl), ShortCut('C', scCtrl)};
    TLanguageProfile* profile = table.Add();
    // A profile's own commands come after the common ones, so the common commands take the first
    // indexes.
    profile->LanguageCommands.Add()->Name = "Own";
    ASSERT_EQ(profile->LanguageCommands.Count(), 2);
    EXPECT_EQ(profile->LanguageCommands.Items(0)->Name, "Common");
    EXPECT_EQ(profile->LanguageCommands.Items(0)->Shortcut, common->Shortcut);
    // Assign appends, it does not replace.
    profile->LanguageCommands.Assign(table.CommonCommands);
    // The list now holds Common, Own and Common once more.
    EXPECT_EQ(profile->LanguageCommands.Count(), 3);
    // Adding to the profile must leave the shared list alone.
    EXPECT_EQ(table.CommonCommands.Count(), 1);
}

// A file of each language opens with its profile's analyzer and highlighted text.
TEST_F(LanguageProfiles, AFileOfEachLanguageOpensHighlighted)
{
    const struct
    {
        const char* file;
        const char* text;
        // The name the analyzer reports, which can differ from the profile's name: CSS files use
        // "Style sheets". Null stands for a file without an analyzer.
        const char* lexer;
    } cases[] = {
        {"a.py", "import os\n", "Python"},
        {"a.html", "<html><body class=\"x\">hi</body></html>\n", "HTML"},
        {"a.css", "body { color: red; }\n", "Style sheets"},
        {"a.js", "function f() { return 'x'; }\n", "JavaScript"},
        {"a.cpp", "int main() { return 0; } // done\n", "C++"},
        {"a.d", "void main() { int x = 1; }\n", "D"},
        {"a.xml", "<?xml version=\"1.0\"?><a b=\"c\"/>\n", "XML documents"},
        {"a.bat", "@echo off\nrem note\n", "Batch files"},
        {"a.sh", "#!/bin/sh\necho \"$HOME\"\n", "Bash"},
        {"a.pas", "program P; begin writeln('x') end.\n", "Pascal"},
        {"a.php", "<?php echo $x; ?>\n", "PHP"},
        {"a.txt", "plain text\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TLanguageTestPage* page = Open(c.file, c.text);
        TCoreEditorControl& memo = *page->Memo();
        TLanguageProfile* profile = fLanguages.FindForFile(c.file);
        ASSERT_NE(profile, nullptr);
        TSyntAnalyzer* analyzer = SyntaxAnalyzerOf(memo);
        // Compares pointers: the editor has to use the profile's own analyzer object, not another
        // one of the same name.
        EXPECT_EQ(analyzer, profile->SyntaxAnalyzer_);
        if (!c.lexer) {
            EXPECT_EQ(analyzer, nullptr);
            // Without an analyzer there are no styles to compare.
            continue;
        }
        ASSERT_NE(analyzer, nullptr);
        EXPECT_EQ(analyzer->LexerName, QString::fromLatin1(c.lexer));
        EXPECT_EQ(memo.AllText(), QString::fromLatin1(c.text));
        // Gives pending events a turn and paints the memo first. Colouring to -1 then covers the
        // text up to its end, so the check does not depend on how much was painted.
        QTest::qWait(1);
        memo.repaint();
        memo.SendScintilla(SB::SCI_COLOURISE, 0L, -1L);
        // Text that was never styled has one style throughout, so two different styles show that
        // the lexer told parts of the sample apart.
        std::set<long> styles;
        for (long pos = 0; pos < memo.SendScintilla(SB::SCI_GETLENGTH); ++pos)
            styles.insert(memo.SendScintilla(SB::SCI_GETSTYLEAT, pos));
        EXPECT_GE(styles.size(), 2u) << "one style only";
    }
}

TEST_F(LanguageProfiles, TabIconsAreSharedPerExtension)
{
    const QIcon icon = FileTypeIcon("/w/a.py");
    EXPECT_FALSE(icon.isNull());
    // Equal cache keys mean the same icon is handed out again, although folder, name and case
    // differ. The name without an extension still gets an icon.
    EXPECT_EQ(FileTypeIcon("/elsewhere/B.PY").cacheKey(), icon.cacheKey());
    EXPECT_FALSE(FileTypeIcon("/w/never-saved").isNull());

    // The editor window hands out the image indexes; pages follow its answer.
    fLanguages.OnTabImageIndex = [](TBufferPageEx* aBuffer) {
        return aBuffer->FileName().endsWith(".py") ? 3 : 4;
    };
    EXPECT_EQ(Open("x.py")->ImageIndex(), 3);
    EXPECT_EQ(Open("x.txt")->ImageIndex(), 4);
}

// Renaming a.py to a.html replaces the Python hooks and commands of that editor by HTML's: the
// HTML command runs once per key press, and the Python hook is gone.
TEST_F(LanguageProfiles, RenamingAFileReplacesItsHooksAndCommands)
{
    TLanguageTestPage* page = Open("a.py", "def f():\n");
    TCoreEditorControl& memo = *page->Memo();
    // Counts the hooks that carry the language profile's tag, leaving out hooks of other owners.
    // Each comparison adds 0 or 1.
    const auto tagged = [&memo] {
        int count = 0;
        for (int i = 0; i < memo.CommandHooks().Count(); ++i)
            count += memo.CommandHooks().Items(i)->fOriginalOwner == LanguageProfileTag;
        return count;
    };
    EXPECT_EQ(tagged(), 2); // the colon hook and the command dispatch
    TLanguageProfile* html = fLanguages.FindByName("HTML");
    int runs = 0;
    // Replaces the real comment command by a counter, so a run can be counted without changing the
    // text.
    html->LanguageCommands.Items(0)->OnExecute = [&runs](TLanguageCommand*, TBufferPageEx*) {
        ++runs;
    };
    page->SetFileName(fDir.filePath("a.html"));
    // HTML has no colon hook, so only the command dispatch is left. A count of 3 would mean that
    // the Python hooks had stayed beside the new one.
    EXPECT_EQ(tagged(), 1);
    EXPECT_EQ(SyntaxAnalyzerOf(memo), html->SyntaxAnalyzer_);
    memo.setFocus();
    QTest::keyClick(&memo, Qt::Key_Slash, Qt::ControlModifier);
    // A dispatch left over from the old name could answer the same key a second time.
    EXPECT_EQ(runs, 1);
    // The Python command numbers' second one means nothing for HTML.
    memo.ExecCommand(LanguageCommandBase + 1, nullptr);
    EXPECT_EQ(runs, 1);
    memo.ExecCommand(LanguageCommandBase, nullptr);
    EXPECT_EQ(runs, 2);
    // Enter after a colon no longer indents: the Python hook went with the profile.
    memo.SendScintilla(SB::SCI_DOCUMENTEND);
    memo.ExecCommand(SyntCommand::LineBreak, nullptr);
    EXPECT_EQ(memo.LineText(memo.LineCount()), "");
}

// Each editor runs the commands of its own language, whichever file was opened last.
TEST_F(LanguageProfiles, EachEditorKeepsTheKeysOfItsOwnLanguage)
{
    TLanguageTestPage* text = Open("a.txt", "abc\n");
    TLanguageTestPage* python = Open("b.py", "x = 1\n");
    TCoreEditorControl& textMemo = *text->Memo();
    TCoreEditorControl& pythonMemo = *python->Memo();

    textMemo.SetSelectionXY({1, 1}, {4, 1});
    QTest::keyClick(&textMemo, Qt::Key_Slash, Qt::ControlModifier);
    // Ctrl+/ belongs to Python here, and the Python page was opened last. The unchanged text shows
    // that its keys did not spread to the first editor.
    EXPECT_EQ(textMemo.LineText(1), "abc");
    // Keys the language does not claim still reach the editor, which may move the caret.
    textMemo.SetSelectionXY({1, 1}, {4, 1});
    QTest::keyClick(&textMemo, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(textMemo.LineText(1), "ABC");
    // Needs no new selection, because the upper-case command keeps the changed text selected.
    QTest::keyClick(&textMemo, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(textMemo.LineText(1), "abc");

    QTest::keyClick(&pythonMemo, Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_EQ(pythonMemo.LineText(1), "#x = 1");
    pythonMemo.SetSelectionXY({1, 1}, {3, 1});
    QTest::keyClick(&pythonMemo, Qt::Key_U, Qt::ControlModifier);
    // With "#x" selected, an upper-case command would have left "#X = 1".
    EXPECT_EQ(pythonMemo.LineText(1), "#x = 1");

    // The overlay is looked up per editor and lists the plain-text commands in the profile's
    // order, upper case first. Its size is checked before the entries are indexed.
    const TLanguageKeyOverlay* keys = TLanguageKeyOverlay::Find(textMemo);
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->Items().size(), 2u);
    EXPECT_EQ(keys->Items()[0].Command, 48879);
    EXPECT_EQ(keys->Items()[0].Category, "Custom commands for no_language");
    EXPECT_EQ(keys->Items()[0].Caption, "UPPERCASE");
    EXPECT_EQ(keys->Items()[1].Keys, TExtendedShortcut({16460}));
}

// While the editor has focus its language keys win over the window's shortcuts; other keys
// still reach them.
TEST_F(LanguageProfiles, LanguageKeysWinOverTheWindowsShortcuts)
{
    int command = 0;
    // Added before the page opens, so that the editor picks up this key along with the built-in
    // ones.
    TLanguageCommand* own = fLanguages.FindByName("no_language")->LanguageCommands.Add();
    own->Shortcut = {ShortCut('G', scCtrl)};
    own->OnExecute = [&command](TLanguageCommand*, TBufferPageEx*) { ++command; };
    TLanguageTestPage* page = Open("a.txt", "abc\n");
    TCoreEditorControl& memo = *page->Memo();
    int actions = 0;
    const auto addAction = [this, &actions](QKeyCombination key) {
        // The panel is the parent and deletes the action. The handler refers to the local counter,
        // which is enough as the keys are pressed within this test.
        auto* action = new QAction(&fPanel);
        action->setShortcut(QKeySequence(key));
        QObject::connect(action, &QAction::triggered, [&actions] { ++actions; });
        fPanel.addAction(action);
    };
    // Ctrl+G is claimed by both the language and the window, Ctrl+H by the window alone.
    addAction(Qt::CTRL | Qt::Key_G);
    addAction(Qt::CTRL | Qt::Key_H);
    fPanel.activateWindow();
    // Qt fires window shortcuts only in an active window. Without this wait Ctrl+H could fail, and
    // the zero count after Ctrl+G would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fPanel));
    memo.setFocus();
    QTest::keyClick(&memo, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(command, 1);
    EXPECT_EQ(actions, 0);
    QTest::keyClick(&memo, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(command, 1);
    EXPECT_EQ(actions, 1);
}

TEST_F(LanguageProfiles, TwoKeySequencesRunWhenBothKeysArePressed)
{
    TLanguageProfile* plain = fLanguages.FindByName("no_language");
    int runs = 0;
    TLanguageCommand* command = plain->LanguageCommands.Add();
    // The first key alone only starts the sequence; the command runs on the second.
    command->Shortcut = {ShortCut('K', scCtrl), ShortCut('D', scCtrl)};
    command->OnExecute = [&runs](TLanguageCommand*, TBufferPageEx*) { ++runs; };
    TLanguageTestPage* page = Open("a.txt", "abc\n");
    TCoreEditorControl& memo = *page->Memo();
    QTest::keyClick(&memo, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(runs, 0);
    QTest::keyClick(&memo, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(runs, 1);
    // A different second key ends the sequence and goes to the editor as itself.
    QTest::keyClick(&memo, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(&memo, Qt::Key_X);
    EXPECT_EQ(runs, 1);
    // The letter stands at the start of the line: Ctrl+K left no text behind, and the key that
    // broke the sequence was not swallowed.
    EXPECT_EQ(memo.LineText(1), "xabc");
}

// Customisation works on a copy of the formats; only a save reaches the analyzer and the open
// editors.
TEST_F(LanguageProfiles, CustomizationChangesTheFormatsOnlyWhenSaved)
{
    TLanguageProfile* python = fLanguages.FindByName("Python");
    TCoreEditorControl& memo = *Open("a.py", "import os\n")->Memo();
    TSyntAnalyzer& analyzer = *python->SyntaxAnalyzer_;
    // One number serves as the row in the dialog's list, the index into Formats and the style
    // number of the editor's lexer.
    const int importing = analyzer.FormatIndex("Reserved word.Importing");
    // The customization cannot run before CreateCustomizationForm_ has made a dialog; the call
    // then throws instead of returning false.
    EXPECT_THROW(python->MedievalCustomization_(), EAssertionFailed);

    const auto italicize = [&](TCustomSyntDlg* dialog) {
        // The row is selected first, because the check box acts on the current format.
        dialog->findChild<QListWidget*>("Formats")->setCurrentRow(importing);
        dialog->findChild<QCheckBox*>("Italic")->setChecked(true);
    };
    TCustomSyntDlg* dialog = python->CreateCustomizationForm_();
    EXPECT_EQ(dialog->windowTitle(), "Syntax Highlighting");
    // Asking again while the form is open gives the same dialog, so there is one set of pending
    // changes.
    EXPECT_EQ(python->CreateCustomizationForm_(), dialog);
    italicize(dialog);
    python->CloseCustomizationForm_(false);
    EXPECT_FALSE(analyzer.Formats[static_cast<size_t>(importing)].Italic);
    // The editor's lexer is checked beside the analyzer, as a change could reach the one without
    // the other.
    EXPECT_FALSE(memo.lexer()->font(importing).italic());

    // The first form was closed, so a new one is asked for rather than using the old pointer.
    dialog = python->CreateCustomizationForm_();
    italicize(dialog);
    // Queued beforehand, because the next call runs the dialog and waits for it. The zero timer
    // fires in that event loop and accepts the dialog, which gives the true result.
    QTimer::singleShot(0, dialog, &QDialog::accept);
    EXPECT_TRUE(python->MedievalCustomization_());
    python->CloseCustomizationForm_(true);
    EXPECT_TRUE(analyzer.Formats[static_cast<size_t>(importing)].Italic);
    EXPECT_TRUE(memo.lexer()->font(importing).italic());
}

} // namespace
