// The options pages that keep collections and files of their own, driven through their real
// controls: themes, Python environments, file associations, keymaps, to-do tokens, plug-ins.
#include "OptionsTestSupport.h"

#include "Dialogs/uDlgEditTodoToken.h"
#include "Dialogs/uFrameOpt_Keymaps.h"
#include "Dialogs/uFrameOpt_Plugins.h"
#include "Dialogs/uFrameOpt_PythonEnvironments.h"
#include "Dialogs/uFrameOpt_ShellIntegration.h"
#include "Dialogs/uFrameOpt_Themes.h"
#include "Dialogs/uFrameOpt_TodoList.h"
#include "Dialogs/uFrmThemeStyleEditor.h"
#include "Editor/CoreEditorAdapter.h"
#include "Editor/ThemeStyle.h"
#include "Platform/SyntEdit/SyntKeyMappingEditor.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/uCommandLine.h"
#include "Platform/uHotKeyEdit.h"
#include "Services/uPluginList.h"
#include "Services/uShortcutManager.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uSvcTodoList.h"
#include "Utils/uCommonFunctions.h"
#include "support/Permissions.h"
#include "support/PythonTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolButton>

#include <utility>

namespace {

using OptionPages = OptionsFixture;

// Asks the Scintilla control for the background of its default style. Reading the control and not
// the theme shows whether a theme change has really arrived in an open editor.
TColor PaperOf(TBufferPage* aBuffer)
{
    return TColor(aBuffer->Memo()->SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK,
                                                 QsciScintillaBase::STYLE_DEFAULT));
}

// Sends a real mouse click to the middle of the row, so the list's own selection and click
// handling runs. The position is in viewport coordinates, hence the viewport as target. aRow must
// be a row that exists, so callers that are unsure check RowOf() first.
void ClickRow(QListWidget* aList, int aRow, Qt::KeyboardModifiers aModifiers = {})
{
    const QRect rect = aList->visualItemRect(aList->item(aRow));
    QTest::mouseClick(aList->viewport(), Qt::LeftButton, aModifiers, rect.center());
}

// Compares the whole text, case included, and gives the first match or -1.
int RowOf(QListWidget* aList, const QString& aText)
{
    for (int i = 0; i < aList->count(); ++i)
        if (aList->item(i)->text() == aText)
            return i;
    return -1;
}

} // namespace

// ---- Themes ------------------------------------------------------------------------------------

TEST_F(OptionPages, ChoosingTheDarkThemeRestylesOpenEditorsAtOnceAndCancelKeepsIt)
{
    TBufferPage* buffer = OpenFile("a.py", "x = 1\n");
    // Taken before the dialog opens, as the later checks need the paper of the theme that was
    // current until then.
    const TColor lightPaper = PaperOf(buffer);
    Open();
    auto* page = Show<TFrameOpt_Themes>("/Editor/Themes");
    const int dark = RowOf(page->lbThemes, "dark");
    ASSERT_GE(dark, 0);
    ClickRow(page->lbThemes, dark);
    EXPECT_EQ(IDEThemes()->CurrentTheme()->DisplayName(), "dark");
    EXPECT_EQ(page->edtName->text(), "dark");
    EXPECT_NE(PaperOf(buffer), lightPaper);
    // Lightness runs from 0 to 255, so a value below 128 lies in the dark half. The check above
    // shows only that the colour changed.
    EXPECT_LT(TColorToQColor(PaperOf(buffer)).lightness(), 128);
    // Choosing a theme takes effect at the click, and rejecting the dialog does not take it back.
    // The settings are a separate matter: the value is checked only after the accept() further
    // down.
    dialog->reject();
    EXPECT_EQ(IDEThemes()->CurrentTheme()->DisplayName(), "dark");
    // OK is what writes it down.
    Open("/Editor/Themes");
    dialog->accept();
    EXPECT_EQ(SettingsValue("General", "themes.current"), "dark");
}

TEST_F(OptionPages, NewThemeNamesThatCannotBeFileNamesOrExistAreRefused)
{
    Open();
    auto* page = Show<TFrameOpt_Themes>("/Editor/Themes");
    const int before = IDEThemes()->Count();
    // The theme list already holds "dark", so "DARK" shows that names are compared without regard
    // to case. The other three fail as file names: a separator, the parent folder, and a character
    // that is not allowed in names on every platform.
    const struct
    {
        QString Name;
        QString Message;
    } cases[] = {{"DARK", "There is already theme named \"DARK\""},
                 {"a/b", "Theme name must be a valid filename!"},
                 {"..", "Theme name must be a valid filename!"},
                 {"x<y", "Theme name must be a valid filename!"}};
    for (const auto& c : cases) {
        // A fresh set of prompts for each case keeps the indexes fixed: request 0 asks for the
        // name, request 1 is the refusal. A name that was accepted would leave one request and
        // stop at the size check.
        TTestPrompts prompts;
        prompts.AnswerText(c.Name);
        prompts.Answer(mrOk);
        page->actNew->trigger();
        ASSERT_EQ(prompts.Requests().size(), 2) << c.Name.toStdString();
        EXPECT_EQ(prompts.Requests()[1].Text, c.Message);
    }
    EXPECT_EQ(IDEThemes()->Count(), before);
    TTestPrompts prompts;
    // Just the name is answered here, with no answer ready for a message, as a valid name should
    // lead to none. The new theme must be added, made current and selected in the list in one
    // step.
    prompts.AnswerText("Mine");
    page->actNew->trigger();
    EXPECT_EQ(IDEThemes()->Count(), before + 1);
    EXPECT_EQ(IDEThemes()->CurrentTheme()->DisplayName(), "Mine");
    EXPECT_EQ(page->lbThemes->currentItem()->text(), "Mine");
}

TEST_F(OptionPages, StyleEditorFollowsTheSelectedThemeAndPasteWaitsForACopy)
{
    TBufferPage* buffer = OpenFile("a.py", "x = 1\n");
    Open();
    auto* page = Show<TFrameOpt_Themes>("/Editor/Themes");
    ClickRow(page->lbThemes, RowOf(page->lbThemes, TIDEThemes::DefaultThemeName));
    TIDETheme* theme = page->Selected();
    // Finds the style by its name in the theme and uses that index as the row in lbStyles as well.
    // This holds only while the list shows the styles in the theme's order; the comparison with
    // editor->Style() below would show if it did not.
    const int row = [&] {
        for (int i = 0; i < theme->StyleCount(); ++i)
            if (theme->GetStyle(i)->DisplayName() == "Editor.Default")
                return i;
        return -1;
    }();
    ASSERT_GE(row, 0);
    ClickRow(page->lbStyles, row);
    TfrmThemeStyleEditor* editor = page->StyleEditorFrame;
    EXPECT_EQ(editor->Style(), theme->GetStyle(row));
    EXPECT_FALSE(page->actPasteStyle->isEnabled());

    // The background typed as text takes effect in the open editor at once.
    QTest::mouseClick(editor->Label10, Qt::LeftButton);
    Retype(editor->edtColor1, "#102030");
    // Moving the focus away is what commits the typed colour here. The next edit commits with
    // Return, so both ways of finishing the field are covered.
    page->lbStyles->setFocus();
    QApplication::processEvents();
    // The text reads as red, green, blue: #102030 gives 0x10, 0x20 and 0x30. The same value must
    // be in the theme and in the open editor.
    EXPECT_EQ(theme->GetStyle(row)->BgColor(), RGBColor(0x10, 0x20, 0x30));
    EXPECT_EQ(PaperOf(buffer), RGBColor(0x10, 0x20, 0x30));
    Retype(editor->edtColor1, "none");
    QTest::keyClick(editor->edtColor1, Qt::Key_Return);
    EXPECT_EQ(theme->GetStyle(row)->BgColor(), clNone);

    // A three-state box left grayed drops its override; checked sets flag and value.
    QCheckBox* bold = editor->FontStyleBoxes[0];
    bold->setCheckState(Qt::Checked);
    // setCheckState() changes the box without emitting clicked(), which a user's click would emit,
    // so the signal is raised by hand after the state is set. The order matters to a handler that
    // reads the state from the box.
    emit bold->clicked(true);
    // Two separate bits are involved: FormatFlags says that the style overrides bold at all,
    // Font().Style says which value it has. Graying the box has to clear the first one.
    EXPECT_TRUE(theme->GetStyle(row)->FormatFlags() & (1u << ffBold));
    EXPECT_TRUE(theme->GetStyle(row)->Font().Style & (1u << fsBold));
    bold->setCheckState(Qt::PartiallyChecked);
    emit bold->clicked(false);
    EXPECT_FALSE(theme->GetStyle(row)->FormatFlags() & (1u << ffBold));

    // Another theme: the editor lets go of the old theme's style.
    ClickRow(page->lbThemes, RowOf(page->lbThemes, "dark"));
    EXPECT_EQ(editor->Style(), nullptr);
    // After a Control-click on a style, Paste is available, where the plain click on a style
    // further up left it disabled.
    ClickRow(page->lbStyles, 0, Qt::ControlModifier);
    EXPECT_TRUE(page->actPasteStyle->isEnabled());
}

TEST_F(OptionPages, TheLastThemeCannotBeDeleted)
{
    Open();
    auto* page = Show<TFrameOpt_Themes>("/Editor/Themes");
    // The rest depends on exactly two themes: deleting "dark" must leave one, for which Delete is
    // then disabled.
    ASSERT_EQ(page->lbThemes->count(), 2);
    ClickRow(page->lbThemes, RowOf(page->lbThemes, "dark"));
    TTestPrompts prompts;
    prompts.Answer(mrYes);
    page->actDelete->trigger();
    EXPECT_EQ(prompts.Requests().at(0).Text, "Delete this theme?");
    // The file goes at once, without waiting for OK in the dialog. The remaining theme must become
    // both the selected and the current one.
    EXPECT_FALSE(QFileInfo::exists(AppPaths.ThemesFolder + "dark.theme.json"));
    EXPECT_EQ(page->lbThemes->count(), 1);
    EXPECT_EQ(IDEThemes()->CurrentTheme(), page->Selected());
    EXPECT_FALSE(page->actDelete->isEnabled());
}

// ---- Python environments -----------------------------------------------------------------------

TEST_F(OptionPages, InterpreterPathsThatAreNoPythonAreRefusedNamingTheField)
{
    // Compared again after the reject, to show that the environment added in the page left no
    // trace in the settings.
    const QByteArray before = SettingsFingerprint();
    Open("/Python Environments");
    auto* page = dialog->Page<TFrameOpt_PythonEnvironments>();
    page->actNew->trigger();
    ASSERT_EQ(page->editName->text(), "New Environment");
    const QString field = "Executable cmd. line of \"New Environment\"";
    // The cases go from nothing typed, to a path that does not exist, to a folder, to a program
    // that runs but is no Python. /bin/true ends with success and prints nothing, so a clean exit
    // alone must not count as an interpreter. The messages name the path without "-u" and without
    // quotes, so it is the program part of the command line that is checked.
    const struct
    {
        QString CommandLine;
        QString Message;
    } cases[] = {
        {"", field + " must not be empty!"},
        {dir.filePath("missing/python3"),
         field + ": \"" + dir.filePath("missing/python3") + "\" does not exist!"},
        {QuoteArgument(dir.path()) + " -u", field + ": \"" + dir.path() + "\" is a folder!"},
        {"/bin/true -u", field + ": \"/bin/true\" is not a Python interpreter!"},
    };
    for (const auto& c : cases) {
        Retype(page->editExecutablePath, c.CommandLine);
        TTestPrompts prompts;
        prompts.Answer(mrOk);
        // Leaving the page triggers the check. A refusal shows one message and keeps the dialog on
        // the same page, so the next case can go on typing into the same field.
        ClickTree(dialog.get(), "Plugins");
        ASSERT_EQ(prompts.Requests().size(), 1) << c.CommandLine.toStdString();
        EXPECT_EQ(prompts.Requests()[0].Text, c.Message);
        EXPECT_EQ(dialog->CurFrame(), page);
    }
    dialog->reject();
    EXPECT_EQ(SettingsFingerprint(), before);
    EXPECT_FALSE(PythonEnvironmentService->State.testFlag(pmsInOptionDialog));
}

TEST_F(OptionPages, OKWritesTheEnvironmentsAndMakesTheChosenOneCurrent)
{
    const QString python = MachinePython();
    // A machine without Python fails the test here and does not skip it, since the command line
    // below has to pass the interpreter check.
    ASSERT_FALSE(python.isEmpty());
    int told = 0;
    const int token = PythonEnvironmentService->RegisterObserver([&told] { ++told; });
    Open("/Python Environments");
    auto* page = dialog->Page<TFrameOpt_PythonEnvironments>();
    EXPECT_TRUE(PythonEnvironmentService->State.testFlag(pmsInOptionDialog));
    page->actNew->trigger();
    // The list has to follow the name field while it is being typed in, before anything is
    // accepted.
    Retype(page->editName, "Mine");
    EXPECT_EQ(page->ListBox1->currentItem()->text(), "Mine");
    Retype(page->editExecutablePath, QuoteArgument(python) + " -u");
    Retype(page->editPyShellPath3, "third shell");
    page->actMakeCurrent->trigger();
    // Edits in the page may have told the observer already. Setting the counter back means that
    // the final check counts only what accept() caused.
    told = 0;
    dialog->accept();
    // A refused page would keep the dialog open, so this stops the test before the service is
    // asked for an environment that was not taken over.
    ASSERT_FALSE(dialog->isVisible());
    PythonEnvironmentService->UnRegisterObserver(token);
    TPythonEnvironment* current = PythonEnvironmentService->CurrentEnvironment();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->DisplayName(), "Mine");
    EXPECT_EQ(current->PythonShell3, "third shell");
    EXPECT_GE(told, 1);
    EXPECT_FALSE(PythonEnvironmentService->State.testFlag(pmsInOptionDialog));
    // Reading the file itself shows that the environments were written, and not just changed in
    // the service.
    QFile file(AppPaths.EnvironmentsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray json = file.readAll();
    EXPECT_TRUE(json.contains("\"Mine\"")) << json.constData();
    EXPECT_TRUE(json.contains("third shell"));
}

TEST_F(OptionPages, RenamingTheCurrentEnvironmentKeepsItCurrent)
{
    // The environment is put into the service before the dialog opens, so the page starts with one
    // that is already current.
    TPythonEnvironment* env = PythonEnvironmentService->Add();
    env->SetDisplayName("Old");
    env->ExecutablePath = "python3 -u";
    PythonEnvironmentService->SetCurrentEnvironment(env);
    Open("/Python Environments");
    auto* page = dialog->Page<TFrameOpt_PythonEnvironments>();
    ClickRow(page->ListBox1, 0);
    // If the current environment were looked up by the name it had when the dialog opened, the
    // search for "Old" would find nothing after this.
    Retype(page->editName, "New name");
    dialog->accept();
    ASSERT_NE(PythonEnvironmentService->CurrentEnvironment(), nullptr);
    EXPECT_EQ(PythonEnvironmentService->CurrentEnvironment()->DisplayName(), "New name");
}

// ---- Shell integration -------------------------------------------------------------------------

class ShellIntegration : public OptionPages
{
protected:
    void SetUp() override
    {
        OptionPages::SetUp();
        fOldData = qgetenv("XDG_DATA_HOME");
        fOldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(xdg.filePath("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg.filePath("config")));
    }
    void TearDown() override
    {
        // A variable that was not set before comes back as an empty one. The XDG base directory
        // rules treat the two alike, so the default folders apply again.
        qputenv("XDG_DATA_HOME", fOldData);
        qputenv("XDG_CONFIG_HOME", fOldConfig);
        OptionPages::TearDown();
    }
    // Asks the desktop's own tool and not the program, so the answer does not rest on the code
    // being tested. The tool ends its answer with a line break, which trimmed() removes. With no
    // default for the type, or when the tool cannot be started, the result is empty.
    static QString QueryDefault(const QString& aMimeType)
    {
        QProcess process;
        process.start("xdg-mime", {"query", "default", aMimeType});
        process.waitForFinished(20000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QTemporaryDir xdg;
    QByteArray fOldData;
    QByteArray fOldConfig;
};

TEST_F(ShellIntegration, AssociatesExtensionsThroughAPerUserDesktopEntry)
{
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
        GTEST_SKIP() << "xdg-mime is not installed (scripts/install-deps.sh installs it)";
    Open("/Shell Integration");
    auto* page = dialog->Page<TFrameOpt_ShellIntegration>();
    // The extension field has not been filled in yet, so these buttons have nothing to work on.
    EXPECT_FALSE(page->Button2->isEnabled());
    EXPECT_FALSE(page->Button3->isEnabled());
    EXPECT_FALSE(page->Button5->isEnabled());
    // The text mixes the forms a user may type: an empty part between two semicolons, a leading
    // dot, and blanks around a name. The glob "*.velmorx" checked at the end shows that the blanks
    // were dropped.
    Retype(page->Edit1, "py;;.pyw; velmorx ");
    QTest::mouseClick(page->Button1, Qt::LeftButton);

    // The user's own list names Velmor for a known type; what xdg-mime answers for it also
    // depends on the other editors the machine has, so the list itself is read.
    QFile defaults(xdg.filePath("config/mimeapps.list"));
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    const QString list = QString::fromUtf8(defaults.readAll());
    EXPECT_TRUE(list.contains("[Default Applications]\n")) << list.toStdString();
    EXPECT_TRUE(list.contains("\ntext/x-python=velmor.desktop\n")) << list.toStdString();
    // Only Velmor knows its own type, so there the desktop's answer must be Velmor.
    EXPECT_EQ(QueryDefault("application/x-velmor-file"), "velmor.desktop");
    // The entry must start the running program by its quoted path, with %F in the place where the
    // desktop puts the list of chosen files.
    QFile entry(xdg.filePath("data/applications/velmor.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains("Exec=" + DesktopExecQuoted(QCoreApplication::applicationFilePath()) +
                              " %F\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("application/x-velmor-file;")) << text.toStdString();
    // An extension the system does not know needs a type of its own. This package file ties
    // "*.velmorx" to it, and without that the desktop could not tell such a file's type.
    QFile globs(xdg.filePath("data/mime/packages/velmor.xml"));
    ASSERT_TRUE(globs.open(QIODevice::ReadOnly));
    EXPECT_TRUE(globs.readAll().contains("<glob pattern=\"*.velmorx\"/>"));
}

TEST(DesktopExecQuoting, EscapesForTheQuotingAndTheStringRules)
{
    // Two rules apply one after the other. Quoting puts a backslash before a double quote, a
    // backtick, a dollar sign and a backslash; the rule for string values then doubles each
    // backslash. So $ becomes \$ and then \\$, and a single backslash becomes two and then four. A
    // percent sign is doubled, as it would otherwise begin a field code. The blank in the second
    // path needs just the surrounding quotes.
    const struct
    {
        QString Path;
        QString Exec;
    } cases[] = {{"/opt/velmor/bin/velmor", R"("/opt/velmor/bin/velmor")"},
                 {"/home/a b/velmor", R"("/home/a b/velmor")"},
                 {"/x/$HOME/`id`/\"q\"", R"("/x/\\$HOME/\\`id\\`/\\"q\\"")"},
                 {"/x\\y/100%", R"("/x\\\\y/100%%")"}};
    for (const auto& c : cases)
        EXPECT_EQ(DesktopExecQuoted(c.Path), c.Exec) << c.Path.toStdString();
}

TEST_F(ShellIntegration, AFolderThatCannotBeWrittenIsReportedOnce)
{
    // The read-only folder below stops only a user bound by permission bits; root could write
    // there regardless.
    VELMOR_SKIP_UNLESS_PERMISSION_BITS_BIND();
    // The folder must exist before its rights can be taken away. Read and execute rights stay, so
    // it can be entered and listed but nothing can be created in it.
    QDir().mkpath(xdg.filePath("data"));
    QFile::setPermissions(xdg.filePath("data"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    Open("/Shell Integration");
    auto* page = dialog->Page<TFrameOpt_ShellIntegration>();
    Retype(page->Edit1, "velmorx;velmory");
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    page->actAssociateFiles->trigger();
    // Two extensions were given, yet one message is expected: the failure is reported for the
    // whole action and not for each extension.
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_TRUE(
        prompts.Requests()[0].Text.startsWith("Error updating the per-user desktop files."));
    // With the write right back, the temporary folder can be removed with whatever lies in it.
    QFile::setPermissions(xdg.filePath("data"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// ---- Keymapping --------------------------------------------------------------------------------

TEST_F(OptionPages, AKeyThatIsAlsoAnEditorCommandsKeySaysTheEditorWins)
{
    Open("/Keymapping");
    auto* page = dialog->Page<TFrameOpt_Keymaps>();
    QTreeWidgetItem* find = page->RowOfAction("actSearchFind");
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->text(0), "Search.Find...");
    page->vt->setCurrentItem(find);
    page->fHotKey->setFocus();
    // The key is typed into the field as a user would do it, so the field's own key handling and
    // the page's reaction to it are both part of the test.
    QTest::keyClick(page->fHotKey, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(page->fHotKey->text(), "Ctrl+Y");
    EXPECT_EQ(page->lblEditorConflict->text(),
              "* Key <Ctrl+Y> is also the editor command <Delete Line>: while an editor has the "
              "focus, the editor command wins.");
    // The conflict with the editor is a warning and does not block: the key is assigned all the
    // same, and the tooltip on the key column keeps the notice.
    QTest::mouseClick(page->btnAssign, Qt::LeftButton);
    EXPECT_EQ(find->text(1), "Ctrl+Y");
    EXPECT_FALSE(find->toolTip(1).isEmpty());
    dialog->accept();
    ASSERT_FALSE(dialog->isVisible());
    EXPECT_EQ(module->PrimaryShortCut(module->Action("actSearchFind")), TextToShortCut("Ctrl+Y"));
    QFile global(AppPaths.KeymapsFolder + "default/global");
    ASSERT_TRUE(global.open(QIODevice::ReadOnly));
    // The keymap file holds the shortcut as a decimal number and not as the text "Ctrl+Y", so the
    // number is what is searched for.
    EXPECT_TRUE(global.readAll().contains(QByteArray::number(TextToShortCut("Ctrl+Y"))));
}

TEST_F(OptionPages, AssigningAKeyTakesItFromTheCommandThatHadIt)
{
    Open("/Keymapping");
    auto* page = dialog->Page<TFrameOpt_Keymaps>();
    QTreeWidgetItem* save = page->RowOfAction("actFileSave");
    QTreeWidgetItem* find = page->RowOfAction("actSearchFind");
    ASSERT_TRUE(save && find);
    const QString saveKey = save->text(1);
    ASSERT_FALSE(saveKey.isEmpty());
    page->vt->setCurrentItem(find);
    // The key is set by code and the change signal is raised by hand, so the page looks for
    // conflicts as it does after a typed key.
    page->fHotKey->SetHotKey(TextToShortCut(saveKey));
    emit page->fHotKey->HotKeyChanged();
    EXPECT_EQ(page->lblConflict->text(),
              "* Key <" + saveKey + "> currently assigned to command <File.Save>");
    QTest::mouseClick(page->btnAssign, Qt::LeftButton);
    // One key belongs to one command: assigning it to Find leaves Save with an empty key column.
    EXPECT_EQ(save->text(1), "");
    EXPECT_EQ(find->text(1), saveKey);
}

TEST_F(OptionPages, SchemesAreClonedUnderNewNamesOnlyAndTheLastOneStays)
{
    const QByteArray before = SettingsFingerprint();
    const int schemes = AppOptions->ShortcutOptions()->Schemes().Count();
    Open("/Keymapping");
    auto* page = dialog->Page<TFrameOpt_Keymaps>();
    // With a single scheme there is nothing that may be deleted; the button comes alive below,
    // once the clone is there.
    EXPECT_FALSE(page->btnDelScheme->isEnabled());
    {
        // The block gives each attempt its own prompts, so request 0 is the question for the name
        // and request 1 the refusal. "DEFAULT" is refused because the scheme "default" exists and
        // case does not count.
        TTestPrompts prompts;
        prompts.AnswerText("DEFAULT");
        prompts.Answer(mrOk);
        QTest::mouseClick(page->tbnCloneScheme, Qt::LeftButton);
        EXPECT_EQ(prompts.Requests().at(1).Text, "There is already scheme named \"DEFAULT\"");
    }
    {
        TTestPrompts prompts;
        prompts.AnswerText("a/b");
        prompts.Answer(mrOk);
        QTest::mouseClick(page->tbnCloneScheme, Qt::LeftButton);
        EXPECT_EQ(prompts.Requests().at(1).Text, "Scheme name must be a valid filename!");
    }
    TTestPrompts prompts;
    prompts.AnswerText("Mine");
    QTest::mouseClick(page->tbnCloneScheme, Qt::LeftButton);
    EXPECT_EQ(page->cbxSchemes->currentText(), "Mine");
    EXPECT_TRUE(page->btnDelScheme->isEnabled());
    ASSERT_NE(page->BuiltinDlg(), nullptr);
    // The addresses are compared, not the contents: a fresh clone has the same keys as its source,
    // so equal contents would not show which scheme the editor is working on.
    EXPECT_EQ(&page->BuiltinDlg()->Mapping(),
              &page->FakeSchemes().FindByName("Mine")->EditorCommands().KeyMapping_());
    dialog->reject();
    EXPECT_EQ(SettingsFingerprint(), before);
    // The page works on its own copies of the schemes, so the clone vanishes with the rejected
    // dialog and the real list keeps its count.
    EXPECT_EQ(AppOptions->ShortcutOptions()->Schemes().Count(), schemes);
}

TEST_F(OptionPages, TwoActionsOnOneKeyAreRefused)
{
    Open("/Keymapping");
    auto* page = dialog->Page<TFrameOpt_Keymaps>();
    TGlobalCommands& commands = page->SelectedScheme()->GlobalCommands();
    // The duplicate is written straight into the page's scheme, because assigning through the page
    // would take the key from File.Save. It sits in the second shortcut of one action and the
    // first of the other, so the check has to look across both places.
    commands.FindCommandByName("actSearchFind")->Shortcut2 =
        commands.FindCommandByName("actFileSave")->Shortcut;
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    dialog->accept();
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_TRUE(prompts.Requests()[0].Text.startsWith("Application shortcuts: the key <Ctrl+S>"))
        << prompts.Requests()[0].Text.toStdString();
    // The refusal has to leave the dialog open, so that the user can still change the key.
    EXPECT_TRUE(dialog->isVisible());
}

// ---- To-do tokens and plug-ins -----------------------------------------------------------------

TEST_F(OptionPages, TodoTokensAreUpperCasedOneWordAndUnique)
{
    TodoListService->RecognizedTokens = {"FIXME"};
    QStringList typed;
    // Replaces the modal dialog with a function that types the next text and accepts. With nothing
    // left to type it answers Rejected, so a dialog shown again after a refusal comes to an end.
    TFrameOpt_TodoList::ExecuteTokenDialog() = [&typed](TdlgEditTodoToken& aDialog) {
        if (typed.isEmpty())
            return int(QDialog::Rejected);
        aDialog.Edit1->setFocus();
        QTest::keyClicks(aDialog.Edit1, typed.takeFirst());
        return int(QDialog::Accepted);
    };
    // The replacement refers to the local list typed. This guard is declared later and so runs
    // first, putting the real dialog back before the list is destroyed, also when an ASSERT leaves
    // the test early.
    const auto restore = qScopeGuard([] {
        TFrameOpt_TodoList::ExecuteTokenDialog() = [](TdlgEditTodoToken& d) { return d.exec(); };
    });
    Open("/To-do List");
    auto* page = dialog->Page<TFrameOpt_TodoList>();
    EXPECT_FALSE(page->btnEdit->isEnabled());
    const struct
    {
        QString Typed;
        QString Refusal;
    } cases[] = {{"  todo ", ""},
                 {"Todo", "This token already exists"},
                 {"two words", "Token must be one word"},
                 {"   ", "Token can not be blank"}};
    for (const auto& c : cases) {
        typed << c.Typed;
        TTestPrompts prompts;
        if (!c.Refusal.isEmpty())
            prompts.Answer(mrOk);
        QTest::mouseClick(page->btnAdd, Qt::LeftButton);
        if (!c.Refusal.isEmpty()) {
            ASSERT_EQ(prompts.Requests().size(), 1);
            EXPECT_EQ(prompts.Requests()[0].Text, c.Refusal);
        }
    }
    EXPECT_EQ(page->Tokens(), QStringList({"FIXME", "TODO"}));
    dialog->reject();
    EXPECT_EQ(TodoListService->RecognizedTokens, QStringList({"FIXME"}));
    Open("/To-do List");
    typed << "hack";
    QTest::mouseClick(dialog->Page<TFrameOpt_TodoList>()->btnAdd, Qt::LeftButton);
    dialog->accept();
    EXPECT_EQ(TodoListService->RecognizedTokens, QStringList({"FIXME", "HACK"}));
    EXPECT_EQ(SettingsValue("TodoList_Tokens", "1"), "HACK");
}

namespace {

// Stands in for the plug-in registry, which is not built yet.
class TFakePlugin : public IScriptPlugin
{
public:
    QString Name() const override { return fName; }
    QString Version() const override { return "1.0"; }
    QString Description() const override { return "Adds <b>bold</b> things"; }
    bool IsAlive() const override { return fAlive; }
    int Status() const override { return fStatus; }
    QString OutputFromLoading() const override { return fLog; }
    QString FullPathToEntryModule() const override { return QString(); }
    // A plug-in whose status is not psOK stays dead when activated, as one that failed to load
    // would.
    void Activate(bool) override { fAlive = fStatus == psOK; }
    void Deactivate(bool) override { fAlive = false; }

    QString fName;
    bool fAlive = true;
    int fStatus = psOK;
    QString fLog;
};

class TFakePluginList : public IPluginList
{
public:
    int PluginCount() const override { return int(Plugins.size()); }
    // The pointers belong to the test that fills the list, so the plug-ins must live as long as
    // the list is in use. The index must lie below PluginCount(), since at() does no lookup for
    // others.
    IScriptPlugin* GetPlugin(int aIndex) const override { return Plugins.at(aIndex); }
    QList<IScriptPlugin*> Plugins;
};

} // namespace

TEST_F(OptionPages, WithoutARegistryThePluginsPageSaysThereAreNone)
{
    // The scripting service's registry is taken away for this test: scripting that failed to
    // start leaves none.
    IPluginList* const registry = std::exchange(PluginList, nullptr);
    // PluginList is shared by the whole program. The guard puts the registry back on every way out
    // of the test, so later tests find it again.
    const auto restore = qScopeGuard([registry] { PluginList = registry; });
    Open("/Plugins");
    auto* page = dialog->Page<TFrameOpt_Plugins>();
    EXPECT_TRUE(page->lblNoPlugins->isVisible());
    EXPECT_FALSE(page->HTMListBox1->isVisible());
    EXPECT_FALSE(page->actEnable->isEnabled());
    EXPECT_FALSE(page->actDisable->isEnabled());
    EXPECT_FALSE(page->actOpen->isEnabled());
}

TEST_F(OptionPages, DisablingAPluginIsKeptEvenWhenTheDialogIsCancelled)
{
    TFakePlugin good;
    good.fName = "good";
    TFakePlugin broken;
    broken.fName = "broken";
    broken.fAlive = false;
    broken.fStatus = 2;
    // The text holds a line break, quotes and angle brackets, the characters that the HTML of the
    // list item has to treat specially.
    broken.fLog = "Traceback:\n  File \"<string>\", line 1, in <module>";
    TFakePluginList list;
    list.Plugins = {&good, &broken};
    IPluginList* const registry = std::exchange(PluginList, &list);
    // Declared after the list, so it runs before the list is destroyed and PluginList is not left
    // pointing at it.
    const auto restore = qScopeGuard([registry] { PluginList = registry; });
    Open("/Plugins");
    auto* page = dialog->Page<TFrameOpt_Plugins>();
    const QString html = page->PluginItemHtml(broken);
    EXPECT_TRUE(html.contains("This plugin is disabled because it contained errors."));
    // Text from a plug-in must be shown as text. Unescaped, <string> and <module> would be read as
    // tags and disappear from the log, and a description could bring its own markup into the list.
    EXPECT_TRUE(html.contains("File &quot;&lt;string&gt;&quot;, line 1, in &lt;module&gt;"));
    EXPECT_TRUE(html.contains("Traceback:<BR>"));
    EXPECT_TRUE(page->PluginItemHtml(good).contains("Adds &lt;b&gt;bold&lt;/b&gt; things"));
    // Rows follow the order of the registry, so row 1 is the broken plug-in. It is not alive, so
    // it can be enabled but not disabled.
    page->HTMListBox1->setCurrentRow(1);
    EXPECT_TRUE(page->actEnable->isEnabled());
    EXPECT_FALSE(page->actDisable->isEnabled());
    page->HTMListBox1->setCurrentRow(0);
    page->actDisable->trigger();
    EXPECT_FALSE(good.IsAlive());
    dialog->reject();
    // Disabling acts on the plug-in at once, so its name has to stay in the options after the
    // reject; otherwise the options would disagree with the plug-in's state.
    EXPECT_EQ(AppOptions->PluginOptions()->DisabledPluginNames, QStringList({"good"}));
}

TEST_F(OptionPages, TheEditorKeymapTabMovesAKeyToTheCommandItIsAddedTo)
{
    Open("/Keymapping");
    auto* page = dialog->Page<TFrameOpt_Keymaps>();
    TSyntKeyMappingEditor* editor = page->BuiltinDlg();
    ASSERT_NE(editor, nullptr);
    TSyntKeyMapping& mapping = page->SelectedScheme()->EditorCommands().KeyMapping_();
    // The editor has to work on the mapping of the selected scheme itself. With a copy, the checks
    // on mapping further down would not see the added key.
    ASSERT_EQ(&editor->Mapping(), &mapping);
    const TShortCut ctrlY = TextToShortCut("Ctrl+Y");
    int deleteLine = 0;
    // Match() gives the kind of match and puts the command into its second argument. This records
    // which command has Ctrl+Y at the start, for comparison at the end.
    ASSERT_EQ(mapping.Match({ctrlY}, deleteLine), TSyntKeyMapping::kmCommand);
    // Another command takes Ctrl+Y, typed into the key field.
    const int other = mapping.Items(0).Command;
    // The first entry serves as the other command. If it were the one that already has Ctrl+Y,
    // moving the key would prove nothing.
    ASSERT_NE(other, deleteLine);
    ASSERT_TRUE(editor->SelectCommand(other));
    editor->hkFirst->setFocus();
    QTest::keyClick(editor->hkFirst, Qt::Key_Y, Qt::ControlModifier);
    // The warning appears on typing the key; the mapping changes only with the click on the Add
    // button.
    EXPECT_FALSE(editor->lblKeyConflict->text().isEmpty());
    QTest::mouseClick(editor->btnAddKey, Qt::LeftButton);
    int command = 0;
    EXPECT_EQ(mapping.Match({ctrlY}, command), TSyntKeyMapping::kmCommand);
    EXPECT_EQ(command, other);
    // The real settings have not changed before OK.
    int real = 0;
    // Reads the scheme of the application's options and not the page's copy, so it still has to
    // find the command recorded at the start.
    AppOptions->ShortcutOptions()->CurrentScheme()->EditorCommands().KeyMapping_().Match({ctrlY},
                                                                                         real);
    EXPECT_EQ(real, deleteLine);
    // The main action on Ctrl+Y is no longer shadowed by an editor command of this scheme.
    page->PageControl->setCurrentIndex(0);
    page->fHotKey->SetHotKey(ctrlY);
    emit page->fHotKey->HotKeyChanged();
    // The notice has to name the command that now has the key in the page's scheme, not the one
    // the saved settings still give it to. The ampersands that mark menu letters are stripped,
    // since the label shows the plain name.
    EXPECT_TRUE(page->lblEditorConflict->text().contains(
        StripAmpersands(mapping.Find(other)->DisplayName())));
}
