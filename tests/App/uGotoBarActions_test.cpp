// The main window's go-to bar and help actions over the real key dispatch: Alt+D, F6 and Ctrl+K
// reach the bar, and F1 and the help actions either open their target with the desktop's handler
// (a test handler here) or say why nothing opens.
#include "Dialogs/uFrmAwesomeBar.h"
#include "Platform/TMemIniFile.h"
#include "Services/EditorTestSupport.h"
#include "Services/uAppOptions.h"
#include "Services/uShortcutManager.h"
#include "Services/uSvcPythonEnvironments.h"
#include "TestPrompts.h"
#include "uMainDataModule.h"

#include <QDesktopServices>
#include <QTest>
#include <QUrl>

namespace {

// Stands in for the desktop's default programs: records what it was asked to open.
class TUrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> Opened;

public slots:
    // Must stay a slot with this name: setUrlHandler finds it by the string "Open", which is also
    // why the class needs Q_OBJECT and the moc file included at the end.
    void Open(const QUrl& aUrl) { Opened << aUrl; }
};

// Puts a main data module, the ribbon and the loaded keymap on top of the editor fixture, so that
// a key press takes the same way to an action as in the running program.
class GotoBarActions : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        module = std::make_unique<TMainDataModule>();
        // The ribbon asks for its actions through this global, so it has to be set before
        // CreateRibbon.
        MainDataModule = module.get();
        form->CreateRibbon([](const QString& aName) { return MainDataModule->Action(aName); });
        // Comes after the module exists, because loading the keymap gives the actions their keys.
        // The action list alone brings few of them; F1, F6 and Ctrl+K come from the scheme.
        AppOptions->ShortcutOptions()->Load(*AppOptions->MainIni());
        // Qt gives the keyboard focus only to widgets of the active window, and Press depends on
        // the focus.
        QApplication::setActiveWindow(form.get());
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(scheme, &recorder, "Open");
    }

    void TearDown() override
    {
        // The handlers are set for the whole process, so they are taken back before this fixture's
        // recorder goes.
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(scheme);
        // The test of the site actions ends with another base in the environment; later tests in
        // the same process get the loopback one back.
        qputenv("VELMOR_ENDPOINT_BASE", "http://127.0.0.1:9/");
        // Cleared before the module is freed, so that nothing reaches a half-destroyed module
        // through the global.
        MainDataModule = nullptr;
        module.reset();
        EditorFixture::TearDown();
    }

    // Sends the key to the widget that has the focus once the events are handled, not to aFocus
    // itself, as a widget may hand its focus on to another one.
    void Press(QWidget* aFocus, QKeyCombination aKey)
    {
        aFocus->setFocus();
        QApplication::processEvents();
        QTest::keyClick(QApplication::focusWidget(), aKey.key(), aKey.keyboardModifiers());
    }

    std::unique_ptr<TMainDataModule> module;
    TUrlRecorder recorder;
    TTestPrompts prompts;
};

} // namespace

// Runs the keys from the empty panel and from an editor, since a focused editor sees a key first
// and could keep it. Alt+D and F6 must keep the text "old" and select it, with the cursor at its
// end, 3. Ctrl+K replaces it with "?" and leaves the cursor behind that, at 1, with nothing
// selected.
TEST_F(GotoBarActions, AltDAndF6SelectTheBarsTextAndCtrlKStartsASearch)
{
    TAwesomeEdit* bar = form->GotoBar();
    ASSERT_NE(bar, nullptr);
    TBufferPage* buffer = OpenFile("a.py", "x = 1\n");
    ASSERT_NE(buffer, nullptr);
    QWidget* panel = form->pnlEditor();
    const struct
    {
        const char* Name;
        QWidget* From;
        QKeyCombination Key;
        const char* Text;
        const char* Selected;
        int Cursor;
    } rows[] = {
        {"Alt+D from the panel", panel, Qt::ALT | Qt::Key_D, "old", "old", 3},
        {"F6 from the panel", panel, QKeyCombination(Qt::Key_F6), "old", "old", 3},
        {"Alt+D from an editor", buffer->Memo(), Qt::ALT | Qt::Key_D, "old", "old", 3},
        {"F6 from an editor", buffer->Memo(), QKeyCombination(Qt::Key_F6), "old", "old", 3},
        {"Ctrl+K from the panel", panel, Qt::CTRL | Qt::Key_K, "?", "", 1},
    };
    for (const auto& row : rows) {
        // Each row starts from the same text with no selection; otherwise the selection left by
        // the row before would pass for the work of this key.
        bar->setText("old");
        bar->deselect();
        Press(row.From, row.Key);
        EXPECT_TRUE(bar->hasFocus()) << row.Name;
        EXPECT_EQ(bar->text(), row.Text) << row.Name;
        EXPECT_EQ(bar->selectedText(), row.Selected) << row.Name;
        EXPECT_EQ(bar->cursorPosition(), row.Cursor) << row.Name;
    }
    // Typed after Ctrl+K, Enter then searches.
    EXPECT_EQ(bar->text(), "?");
}

// Presses F1 with different help paths set on the current environment. A plain path and a file
// address must open the same file address, a web address opens as it stands, and an empty path or
// a missing file leads to a message and no opening.
TEST_F(GotoBarActions, F1OpensTheEnvironmentsHelpOrSaysWhyThereIsNone)
{
    const QString help = Write("index.html", "<html></html>");
    TPythonEnvironment* environment = PythonEnvironmentService->Add();
    environment->SetDisplayName("Python 3.x");
    PythonEnvironmentService->SetCurrentEnvironment(environment);
    const QString name = "Python 3.x";
    // The last row has a percent sign and non-ASCII letters in its path, which must come out
    // unchanged in the message.
    const struct
    {
        QString HelpPath;
        QString Opened;  // empty: nothing opens
        QString Message; // empty: nothing is said
    } rows[] = {
        {help, QUrl::fromLocalFile(help).toString(), ""},
        {QUrl::fromLocalFile(help).toString(), QUrl::fromLocalFile(help).toString(), ""},
        {"https://docs.python.org/3/", "https://docs.python.org/3/", ""},
        {"", "",
         "No Python help is installed for \"" + name +
             "\". Name its help file or address under Tools, Options, Python Environments."},
        {dir.filePath("gone/index.html"), "",
         "No Python help is installed: the help file \"" + dir.filePath("gone/index.html") +
             "\" of \"" + name + "\" does not exist."},
        {"/usr/share/doc/python3-x/html/100% ünï.html", "",
         "No Python help is installed: the help file \"/usr/share/doc/python3-x/html/100% "
         "ünï.html\" of \"" +
             name + "\" does not exist."},
    };
    for (const auto& row : rows) {
        environment->HelpPath = row.HelpPath;
        recorder.Opened.clear();
        prompts.Clear();
        // The answer is queued before the key press because the message box asks for it while the
        // key is being handled.
        if (!row.Message.isEmpty())
            prompts.Answer(mrOk);
        Press(form->pnlEditor(), QKeyCombination(Qt::Key_F1));
        EXPECT_EQ(recorder.Opened.size(), row.Opened.isEmpty() ? 0 : 1)
            << row.HelpPath.toStdString();
        if (!row.Opened.isEmpty() && !recorder.Opened.isEmpty()) {
            EXPECT_EQ(recorder.Opened.first().toString(), row.Opened) << row.HelpPath.toStdString();
        }
        // Stops the test on a wrong count, because the check below reads the first request.
        ASSERT_EQ(prompts.Requests().size(), row.Message.isEmpty() ? 0 : 1)
            << row.HelpPath.toStdString();
        if (!row.Message.isEmpty()) {
            EXPECT_EQ(prompts.Requests().first().Text, row.Message);
        }
    }

    // Without any environment F1 still answers.
    PythonEnvironmentService->SetCurrentEnvironment(nullptr);
    prompts.Clear();
    prompts.Answer(mrOk);
    Press(form->pnlEditor(), QKeyCombination(Qt::Key_F1));
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_EQ(prompts.Requests().first().Text,
              "No Python help is installed: there is no active Python environment.");
    // The last row cleared the list and opened nothing, so an entry here could only come from this
    // key press.
    EXPECT_TRUE(recorder.Opened.isEmpty());
}

TEST_F(GotoBarActions, TheSiteActionsOpenTheirPageOrSayTheBuildHasNoAddress)
{
    const struct
    {
        const char* Action;
        const char* Page;
        const char* Missing;
    } rows[] = {
        {"actHelpBuilderHelp", "/help/v1/",
         "No help is installed: this build of Velmor has no address for its online help."},
        {"actHelpVisitHomePage", "/", "This build of Velmor has no address for its home page."},
        {"actHelpGotoForums", "/forums/", "This build of Velmor has no address for its forums."},
    };
    for (const auto& row : rows) {
        // Set again for each row, as the second half of the row before left the other base. The
        // actions read the variable when they are triggered, so a change takes effect without a
        // new module.
        qputenv("VELMOR_ENDPOINT_BASE", "http://127.0.0.1:9/");
        recorder.Opened.clear();
        module->Action(row.Action)->trigger();
        ASSERT_EQ(recorder.Opened.size(), 1) << row.Action;
        EXPECT_EQ(recorder.Opened.first().toString(), QString("http://127.0.0.1:9") + row.Page);

        qputenv("VELMOR_ENDPOINT_BASE", "https://help.velmor.invalid/");
        recorder.Opened.clear();
        prompts.Clear();
        prompts.Answer(mrOk);
        module->Action(row.Action)->trigger();
        EXPECT_TRUE(recorder.Opened.isEmpty()) << row.Action;
        ASSERT_EQ(prompts.Requests().size(), 1) << row.Action;
        EXPECT_EQ(prompts.Requests().first().Text, row.Missing);
    }
}

#include "uGotoBarActions_test.moc"
