// The close sequence and the main window's own duties, in-process. The debugger's answer to the
// close comes from its hook and the project service's from its test hook, so that each step can
// refuse or raise on every attempt; the window's own tests debug real sessions. The editor's
// answer comes from a real open file whose close an editor-event observer refuses.
#include "Debugger/uBreakPoints.h"
#include "Debugger/uSvcDebugger.h"
#include "Editor/BufferPage.h"
#include "Editor/CoreEditorAdapter.h"
#include "Middleware/uPythonErrorHiliter.h"
#include "Platform/RibbonBar.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uCommandLine.h"
#include "Platform/uQuitSignals.h"
#include "Platform/uSingleInstance.h"
#include "Services/EditorForm.h"
#include "Services/IDEHistory.h"
#include "Services/Scripting/uIDE.h"
#include "Services/uAppOptions.h"
#include "Services/uGUIThemes.h"
#include "Services/uProject.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Toolboxes/uTbxOutput.h"
#include "Utils/uCommonFunctions.h"
#include "support/CoreTestSupport.h"
#include "support/DebugTestSupport.h"
#include "support/TestPrompts.h"
#include "uMainDataModule.h"
#include "uMainForm.h"
#include "uStartup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <csignal>
#include <memory>

namespace {

// The three steps that may refuse or raise, in the order the close asks them.
enum TStep
{
    // The values double as the ints that refuseAt and raiseAt are compared with. They count up
    // from 0 in the order the close asks, which leaves -1 free to mean that no step is picked.
    stDebugger,
    stProject,
    stEditor
};

// Builds a whole window over running services with one empty file open, and routes the three
// answers of the close through Answer. A test picks the step that refuses or raises, closes the
// window, then reads asked, log and the settings folder to see how far the close got.
class ShutDown : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RunUnitStartup();
        // The tracer writes the calls it receives into log as text such as "TTracer.Finalize". It
        // is added before the services are initialized, and the tests later read the order of
        // saving and finalizing from the list.
        tracer = AddTracer("TTracer", log);
        form = std::make_unique<TMainForm>();
        TServiceManager::InitializeServices();
        AppOptions->LoadFromDisk();
        form->show();
        // The hooks and the observer below capture this, so they may be called as long as the
        // fixture's members live. TearDown keeps to that by destroying the window first.
        DebuggerService->RequestResetHook = [this] { return Answer(stDebugger); };
        ProjectService->CloseActiveProjectHook = [this] { return Answer(stProject); };
        const QString file = files.filePath("open.py");
        // The temporary QFile closes at the end of the statement and leaves an empty file behind.
        // The test of unsaved changes relies on it being empty.
        QFile(file).open(QIODevice::WriteOnly);
        ASSERT_TRUE(EditorService->Open(file, TOpenOptions()));
        EditorService->RegisterEventObserver([this](TEditorEventRecord& e) {
            // The type is compared first, so Answer runs, and stEditor is recorded, for a close
            // request alone and not for the other editor events. Setting Data3 to 1 is how an
            // observer refuses the close.
            if (e.EventType == eetDocumentRequestClose && !Answer(stEditor))
                e.Data3 = 1;
        });
    }
    // asked, refuseAt and raiseAt are declared after form, so the fixture's destructor would end
    // them before the window. Destroying the window here keeps them alive for a hook that is still
    // called while it goes.
    void TearDown() override
    {
        // Destroying the window frees the registry.
        form.reset();
    }

    // Notes the step before deciding anything, so that a step that raises or refuses still shows
    // in asked. With raiseAt = stProject the debugger's call returns true, the project's is
    // recorded and throws, and the list ends as {stDebugger, stProject}.
    bool Answer(TStep step)
    {
        asked << step;
        if (step == raiseAt)
            throw Exception("step failed");
        return step != refuseAt;
    }

    // Looks at the disk and not at the options in memory. It asks for mere existence, so a folder
    // of that name counts too; the test of the failing save therefore can't use it as proof.
    bool SettingsWritten() const
    {
        return QFileInfo::exists(home.SettingsFolder() + "settings.ini");
    }

    QStringList log; // outlives the tracer
    TCoreTestHome home;
    QTemporaryDir files;
    TTracerService* tracer = nullptr;
    std::unique_ptr<TMainForm> form;
    QList<TStep> asked;
    // Equal to none of the TStep values, so by default the steps agree and nothing raises. The
    // tests assign a step, or -1 to let the next attempt through.
    int refuseAt = -1;
    int raiseAt = -1;
};

} // namespace

TEST_F(ShutDown, ARefusalLeavesTheWindowOpenWithNothingSavedOrFinalized)
{
    // Pairs the step that refuses with the steps that must have been asked by then. A refusal ends
    // the round: when the project refuses, the editor is not in the list.
    const struct
    {
        TStep Refuser;
        QList<TStep> Asked;
    } cases[] = {
        {stDebugger, {stDebugger}},
        {stProject, {stDebugger, stProject}},
        {stEditor, {stDebugger, stProject, stEditor}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Refuser));
        // One window serves the three rounds, so the steps of the round before have to go. That a
        // later round still reaches its own refuser also shows that the earlier refusals left the
        // services usable.
        asked.clear();
        refuseAt = c.Refuser;
        EXPECT_FALSE(ShutDownIDE());
        EXPECT_EQ(asked, c.Asked);
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(SettingsWritten());
        EXPECT_FALSE(IsIDEFinalizing());
        EXPECT_FALSE(log.contains("TTracer.Finalize"));
    }
}

TEST_F(ShutDown, AnExceptionStillSavesHidesAndFinalizesBeforeItReachesTheCaller)
{
    // The last step raises, so the debugger and the project have already agreed when the exception
    // starts. Saving, hiding and finalizing must still run before the exception leaves
    // ShutDownIDE.
    raiseAt = stEditor;
    EXPECT_THROW(ShutDownIDE(), Exception);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(SettingsWritten());
    EXPECT_TRUE(IsIDEFinalizing());
    // The filter keeps the entries that contain "Settings", so its last one tells whether the
    // latest settings call was a save and not a load. With Finalize as the last entry of the whole
    // log, the save is known to come first.
    EXPECT_EQ(log.filter("Settings").last(), "TTracer.SaveSettings");
    EXPECT_EQ(log.last(), "TTracer.Finalize");
    // Read back through a separate object from the file, so the check covers what reached the disk
    // and not just what AppOptions holds. The size key shows that the window's position was part
    // of that save.
    const TMemIniFile main(home.SettingsFolder() + "settings.ini");
    EXPECT_TRUE(main.ValueExists("General", "general.mainform.size"));
}

TEST_F(ShutDown, AnExceptionInTheFirstStepRunsTheTailToo)
{
    // The other end of the sequence: the first step raises, so the project and the editor are not
    // asked at all, yet the settings are written and the services finalized as if they had been.
    raiseAt = stDebugger;
    EXPECT_THROW(ShutDownIDE(), Exception);
    EXPECT_EQ(asked, QList<TStep>({stDebugger}));
    EXPECT_TRUE(SettingsWritten());
    EXPECT_TRUE(IsIDEFinalizing());
}

TEST_F(ShutDown, ASecondAttemptAfterARefusalAsksTheDebuggerAgain)
{
    // Goes through the window's own close, not through ShutDownIDE. The editor refuses at the end
    // of the first attempt, after the debugger and the project have agreed. Their agreement must
    // not be remembered, so the second attempt has to add all three steps again and asked ends
    // with six entries.
    refuseAt = stEditor;
    form->close();
    EXPECT_TRUE(form->isVisible());
    refuseAt = -1;
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(asked,
              QList<TStep>({stDebugger, stProject, stEditor, stDebugger, stProject, stEditor}));
    EXPECT_TRUE(log.contains("TTracer.Finalize"));
    EXPECT_TRUE(SettingsWritten());
}

TEST_F(ShutDown, AFailingSaveDoesNotStopTheShutDown)
{
    // A folder stands where the file should go, so writing settings.ini must fail. The close is
    // expected to report success all the same, with the failure found in SaveErrors and the
    // services finalized.
    QDir().mkpath(home.SettingsFolder() + "settings.ini");
    TTestPrompts prompts;
    // A prepared answer for a message about the failure, so that the shutdown does not wait for a
    // user.
    prompts.Answer(mrOk);
    EXPECT_TRUE(ShutDownIDE());
    EXPECT_FALSE(AppOptions->SaveErrors().isEmpty());
    EXPECT_TRUE(log.contains("TTracer.Finalize"));
}

TEST_F(ShutDown, UnsavedChangesAreAskedAboutAndTheSnapshotListsTheOpenFiles)
{
    TBufferPage* page = EditorService->ActiveBuffer();
    ASSERT_NE(page, nullptr);
    // Makes the buffer differ from the empty file on disk, which is what brings up the question.
    // The three steps agree here, since refuseAt is -1; the refusal comes from the user's Cancel.
    page->Memo()->InsertText("x");
    TTestPrompts prompts;
    prompts.Answer(mrCancel);
    EXPECT_FALSE(ShutDownIDE());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(prompts.Requests().last().Text, "Save changes to \"" + page->FileName() + "\"?");

    // The same close again, now answered with No: the edit is thrown away, so the file on disk
    // must still be empty afterwards while the shutdown goes through.
    prompts.Answer(mrNo);
    EXPECT_TRUE(ShutDownIDE());
    EXPECT_EQ(FileToString(files.filePath("open.py"), true), "");
    // The session snapshot is read from its own file after the shutdown. It must name open.py both
    // in the list and as the active document, though the user discarded the changes made to it.
    const TMemIniFile history(home.SettingsFolder() + "history.ini");
    QStringList open;
    IniReadStringList(history, "sessions.LastLoadedFiles", open);
    EXPECT_EQ(open, QStringList({files.filePath("open.py")}));
    EXPECT_EQ(history.ReadString("General", "sessions.LastActiveDocument", ""),
              files.filePath("open.py"));
}

TEST_F(ShutDown, AnExceptionWhileClosingNeverCrossesTheEventLoopAndTheWindowCloses)
{
    raiseAt = stProject;
    // close() delivers a close event through Qt, and an exception must not travel through Qt's
    // event handling. So the window's handler has to keep it, unlike ShutDownIDE, which passes it
    // on to its caller. The window still hides and the services are still finalized.
    EXPECT_NO_THROW(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(IsIDEFinalizing());
}

TEST_F(ShutDown, AQuitSignalCancelsTheOpenDialogsAndThenAsksAboutUnsavedFilesAsTheCloseBoxDoes)
{
    // The wiring of the program's start-up.
    TQuitSignalWatcher quitSignals;
    QObject::connect(&quitSignals, &TQuitSignalWatcher::QuitRequested, form.get(),
                     [this] { form->CloseOnQuitRequest(); });
    TBufferPage* page = EditorService->ActiveBuffer();
    ASSERT_NE(page, nullptr);
    page->Memo()->InsertText("x");
    TTestPrompts prompts;
    prompts.Answer(mrCancel);

    // A message over a dialog, the signal arriving while both wait for the user.
    QDialog outer(form.get());
    QMessageBox inner(QMessageBox::Warning, "Velmor", "The file is too large.", QMessageBox::Ok,
                      &outer);
    bool innerReturned = false;
    bool closeAskedUnderADialog = false;
    // Zero timers fire as soon as a loop runs. This one fires inside outer.exec() and opens the
    // message box; the one within it fires inside inner.exec() and raises the signal. So SIGTERM
    // arrives with both loops on the stack, in a fixed order and without waiting times.
    QTimer::singleShot(0, &outer, [&] {
        QTimer::singleShot(0, &inner, [] { ::raise(SIGTERM); });
        inner.exec();
        innerReturned = true;
        // Taken right after the inner loop returns, while outer.exec() is still running. If a step
        // of the close had been asked by now, the close would have begun beneath an open dialog.
        closeAskedUnderADialog = !asked.isEmpty();
    });
    // Rejected shows that the dialog was cancelled by the quit request, since nothing else in the
    // test closes it.
    EXPECT_EQ(outer.exec(), QDialog::Rejected);
    EXPECT_TRUE(innerReturned);
    EXPECT_FALSE(closeAskedUnderADialog);
    // Then the close of the close box: its question, answered Cancel, keeps the window.
    QTRY_VERIFY(asked.contains(stProject));
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(IsIDEFinalizing());

    // A second signal after the cancelled close must start a new one. With No as the answer
    // nothing holds it back, and the window closes with its settings saved.
    prompts.Answer(mrNo);
    ::raise(SIGTERM);
    QTRY_VERIFY(!form->isVisible());
    EXPECT_TRUE(IsIDEFinalizing());
    EXPECT_TRUE(SettingsWritten());
}

// Prepares the units but makes no window and starts no services, so that a test can set titles or
// stored positions before it constructs its own TMainForm.
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override { RunUnitStartup(); }
    TCoreTestHome home;
};

TEST_F(MainWindow, IsTheFacadesMainWindowWithTheTitleAndTheEditorPanel)
{
    // Null before the window exists and the window right after its construction: TMainForm enters
    // itself in the facade, with no further call needed.
    EXPECT_EQ(IDE->main_window(), nullptr);
    // The title is put together before the window is made because the constructor's result is
    // checked at once: windowTitle must already hold the name with its version.
    ApplicationTitle = AppName;
    AppendVersionToAppTitle();
    TMainForm form;
    EXPECT_EQ(IDE->main_window(), &form);
    EXPECT_EQ(form.objectName(), "MainForm");
    EXPECT_EQ(form.windowTitle(), "Velmor v1.0 ALPHA Milestone 2");
    ASSERT_NE(form.findChild<QWidget*>("pnlEditor"), nullptr);
    EXPECT_EQ(form.centralWidget(), form.pnlEditor());
    EXPECT_EQ(form.findChild<QLabel*>("lblPlaceholder")->text(),
              "You can just drag&drop files or folders here to open.");
}

TEST_F(MainWindow, ScriptsMaySetTheMainWindowButNothingElse)
{
    TMainForm form;
    // setProperty takes the value as a QVariant by property name, as a script would hand it over,
    // and not as a typed C++ argument. Null is a valid value and clears the window.
    IDE->setProperty("main_window", QVariant::fromValue<QObject*>(nullptr));
    EXPECT_EQ(IDE->main_window(), nullptr);
    IDE->setProperty("main_window", QVariant::fromValue<QObject*>(&form));
    EXPECT_EQ(IDE->main_window(), &form);
    QObject other;
    // A QObject that is not a main window raises EInvalidCast. The check after it makes sure the
    // failed call left the former window in place and did not clear it.
    EXPECT_THROW(IDE->setProperty("main_window", QVariant::fromValue<QObject*>(&other)),
                 EInvalidCast);
    EXPECT_EQ(IDE->main_window(), &form);
}

TEST_F(MainWindow, FirstStartIsMaximizedAndALaterOneRestoresTheSavedRectangle)
{
    {
        TMainForm form;
        // Nothing is stored yet, and without a stored rectangle the window starts maximized.
        EXPECT_TRUE(form.windowState().testFlag(Qt::WindowMaximized));
    }
    // The first window took the registry with it when its block ended, so the start-up runs again
    // before AppOptions is used for the second one.
    RunUnitStartup();
    TMemIniFile& ini = *AppOptions->MainIni();
    // Position is "left,top" and size is "width,height", both in pixels. "40,30" with "700,500"
    // must therefore come back as QRect(40, 30, 700, 500), and state "0" as a normal window.
    ini.WriteString("general", "general.mainform.position", "40,30");
    ini.WriteString("general", "general.mainform.size", "700,500");
    ini.WriteString("general", "general.mainform.WindowsState", "0");
    TMainForm form;
    EXPECT_FALSE(form.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(form.geometry(), QRect(40, 30, 700, 500));
    form.show();
    // Empties the settings first, so that the values read below can come from SavePosition alone
    // and not from the lines the test wrote itself.
    ini.Clear();
    form.SavePosition();
    EXPECT_EQ(ini.ReadString("General", "general.mainform.position", ""), "40,30");
    EXPECT_EQ(ini.ReadString("General", "general.mainform.size", ""), "700,500");
    EXPECT_EQ(ini.ReadString("General", "general.mainform.WindowsState", ""), "0");
}

TEST_F(MainWindow, HandedOverFilesWaitUntilLoadedAndAreThenOpened)
{
    QTemporaryDir dir;
    QStringList names;
    for (const char* name : {"a.py", "b.py", "c.py", "d.py"}) {
        names << dir.filePath(name);
        QFile(names.last()).open(QIODevice::WriteOnly);
    }
    TMainForm form;
    // Before ApplicationLoaded, handed over names are queued and nothing is opened. The second
    // call must add to the first and not replace it, so the queue holds a.py, b.py and c.py in
    // that order.
    form.HandOver({names[0]});
    form.HandOver({names[1], names[2]});
    EXPECT_EQ(form.IncomingParams(), names.mid(0, 3));
    EXPECT_EQ(EditorService->PagesCount(), 0);
    form.ApplicationLoaded();
    EXPECT_TRUE(form.IsLoaded());
    EXPECT_TRUE(form.IncomingParams().isEmpty());
    EXPECT_EQ(EditorService->PagesCount(), 3);
    // Once the window is loaded, the same call opens the file at once: the queue stays empty and
    // d.py is the active buffer when HandOver returns.
    form.HandOver({names[3]});
    EXPECT_TRUE(form.IncomingParams().isEmpty());
    ASSERT_TRUE(EditorService->HasActiveBuffer());
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), names[3]);
    // The editor window sits in the main window's editor panel.
    EXPECT_TRUE(form.pnlEditor()->isAncestorOf(EditorService->ActiveEditor()));
}

TEST_F(MainWindow, FirstRunDeletesTheMarker)
{
    // Makes sure the marker is there to begin with; otherwise the check that it is gone would pass
    // without HandleFirstRun doing a thing.
    ASSERT_TRUE(QFileInfo::exists(home.SettingsFolder() + "firstrun"));
    HandleFirstRun();
    EXPECT_FALSE(QFileInfo::exists(home.SettingsFolder() + "firstrun"));
}

TEST_F(MainWindow, AStoredRectangleIsKeptOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Stored values may be damaged or come from a larger screen. The last two rows sit at the
    // limits of a 32-bit int: a right edge computed as 2147483647 + 700 would overflow, so the
    // rectangle has to be brought onto the screen without relying on such a sum.
    const struct
    {
        const char* Position;
        const char* Size;
        const char* State;
    } cases[] = {
        {"0,0", "40000,40000", "0"},
        {"0,0", "40000,40000", "2"},
        {"2147483647,2147483647", "700,500", "0"},
        {"-2147483648,-5", "2147483647,2147483647", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Position) + " " + c.Size + " " + c.State);
        TMemIniFile& ini = *AppOptions->MainIni();
        ini.WriteString("general", "general.mainform.position", c.Position);
        ini.WriteString("general", "general.mainform.size", c.Size);
        ini.WriteString("general", "general.mainform.WindowsState", c.State);
        TMainForm form;
        // The rectangle the window returns to when it is no longer maximized.
        EXPECT_TRUE(area.contains(form.geometry())) << form.width() << "x" << form.height();
        form.show();
        // Shown, it grows no larger than the screen but where its own minimum needs it.
        const QSize limit = area.size().expandedTo(form.minimumSizeHint());
        // boundedTo cuts a size down to the limit, so the result equals the size itself exactly
        // when neither side exceeds it. A window 900 wide under a limit of 850 would come back as
        // 850 and fail.
        EXPECT_EQ(form.normalGeometry().size().boundedTo(limit), form.normalGeometry().size())
            << form.normalGeometry().width() << "x" << form.normalGeometry().height();
    }
}

// Runs a program start in miniature. SetUp makes the window but starts no services, so that Start
// can hand over the command line first, as the order of the main block demands.
class StartUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RunUnitStartup();
        form = std::make_unique<TMainForm>();
    }
    void TearDown() override { form.reset(); }

    // The order of the program's main block, up to its message loop, then its first dispatches.
    void Start(const QStringList& aCommandLine)
    {
        // The names are stored before the services exist and are opened later, when the window is
        // loaded. The window is shown after that, so it appears with its files already in place.
        form->SetCommandLineFiles(aCommandLine);
        TServiceManager::InitializeServices();
        AppOptions->LoadFromDisk();
        form->ApplicationLoaded();
        form->show();
        TServiceManager::DoApplicationLoaded();
        QApplication::processEvents();
        // Keyboard focus needs an active window, so the tests that type must not go on before
        // this. An ASSERT in a helper leaves just the helper; the test itself carries on with a
        // recorded failure.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    QString OutputText() const { return tbxOutput ? tbxOutput->Memo()->AllText() : QString(); }

    TCoreTestHome home;
    QTemporaryDir files;
    std::unique_ptr<TMainForm> form;
};

TEST_F(StartUp, KeysTypedAtOnceGoToTheEditorOfTheFileOnTheCommandLine)
{
    const QString file = files.filePath("a.py");
    QFile(file).open(QIODevice::WriteOnly);
    Start({file});
    ASSERT_TRUE(EditorService->HasActiveBuffer());
    TCoreEditorControl* memo = EditorService->ActiveBuffer()->Memo();
    // The keys below go to whatever widget has the focus, not to the memo by name. So the text
    // arrives in the editor only if the start-up itself gave it the focus.
    EXPECT_EQ(QApplication::focusWidget(), memo);
    QTest::keyClicks(QApplication::focusWidget(), "abc");
    EXPECT_EQ(memo->AllText(), "abc");
}

TEST_F(StartUp, AFolderOnTheCommandLineOrHandedOverOpensAsTheProject)
{
    QDir(files.path()).mkdir("proj");
    const QString folder = files.filePath("proj");
    Start({folder});
    ASSERT_NE(ProjectService->ActiveProject(), nullptr);
    // The folder was passed without a trailing slash, but RootPath ends with one. Opening a plain
    // folder also creates its project file in __velmor.
    EXPECT_EQ(ProjectService->ActiveProject()->RootPath(), folder + "/");
    EXPECT_TRUE(QFileInfo(folder + "/__velmor/project.ppr").isFile());
    EXPECT_EQ(form->windowTitle(), "proj - " + ApplicationTitle);
    // Handed over again, it is reopened once the user agrees to close it.
    TTestPrompts prompts;
    prompts.Answer(mrYes);
    // The same folder, this time with a trailing slash. It has to be recognised as the project
    // that is already open: one question, and after Yes still one project and not two.
    form->HandOver({folder + "/"});
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_EQ(prompts.Requests()[0].Text, "Are you sure to close project 'proj'?");
    EXPECT_EQ(ProjectService->ProjectCount(), 1);
    EXPECT_EQ(ProjectService->ActiveProject()->RootPath(), folder + "/");
    // No document is open; the start page may be.
    int buffers = 0;
    // Counts buffers and not pages, because a page such as the start page has no buffer and would
    // spoil the count.
    EditorService->ForEachBuffer([&buffers](TBufferPage*) { ++buffers; });
    EXPECT_EQ(buffers, 0);
    EXPECT_TRUE(QFileInfo(folder + "/__velmor/project.hst").isFile());
}

// ---- The window with its ribbon over the running services ------------------------------------

namespace {

// A generous bound on every wait: a loaded machine starts interpreters slowly.
constexpr int kWait = 30000;

// Puts the ribbon's context into one line of text, so that a test can compare whole sequences of
// states. A negative index means that no tab carries a context. Otherwise the tab, its context
// caption and the colour follow, as in "Debug Debugging.. #00ff00".
QString ContextOf(const RibbonBar* aRibbon)
{
    if (aRibbon->ContextIndex() < 0)
        return "none";
    return QStringLiteral("%1 %2 %3")
        .arg(aRibbon->Page(aRibbon->ContextIndex())->Caption(), aRibbon->ContextCaption(),
             aRibbon->ContextColor().name());
}

// The window as the user sees it: ribbon, actions and services, loaded and shown at 1000 x 700.
// Tests reach the controls through form->Ribbon() and see the effects in the global services.
// Files made with Write live in a temporary folder that goes with the fixture.
class RibbonWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RunUnitStartup();
        ApplicationTitle = AppName;
        form = std::make_unique<TMainForm>();
        // The ribbon asks for its actions by name while it is being built, through the global
        // MainDataModule. So the module must exist and the global must be set before CreateRibbon
        // is called. The global is a plain pointer; the fixture owns the module.
        actions = std::make_unique<TMainDataModule>();
        MainDataModule = actions.get();
        form->CreateRibbon([](const QString& aName) { return MainDataModule->Action(aName); });
        TServiceManager::InitializeServices();
        AppOptions->LoadFromDisk();
        // Set after the load, which could otherwise replace it, so that projects made by default
        // land in the temporary folder.
        AppOptions->DefProjectsDir = files.path();
        form->ApplicationLoaded();
        form->resize(1000, 700);
        form->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave a debug session running. It is ended here
        // while the window and its services still exist. The null check covers a SetUp that did
        // not get as far as the service.
        if (DebuggerService && DebuggerService->State() != dsOffline)
            DebuggerService->Reset();
        // The global is cleared before the module it points to is destroyed, and the actions go
        // before the window that shows them.
        MainDataModule = nullptr;
        actions.reset();
        form.reset();
    }

    // Creates the folders on the way as well, so "calc/prog.py" works before calc exists, and
    // returns the full path. The file is closed when f goes out of scope on return. EXPECT stands
    // in place of ASSERT because an ASSERT can't be used in a function that returns a value.
    QString Write(const QString& aName, const QByteArray& aContent = "x = 1\n")
    {
        const QString path = files.filePath(aName);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(aContent);
        return path;
    }

    // Drags aNames over the window and drops them, as a file manager does.
    void Drop(const QStringList& aNames)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& name : aNames)
            urls << QUrl::fromLocalFile(name);
        data.setUrls(urls);
        const QPoint at = form->rect().center();
        // The events are sent straight to the window, with no real drag behind them. Both point to
        // data, which therefore has to live until the drop has been handled. The drop follows only
        // if the window accepted the enter, as in a real drag.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &drop);
        EXPECT_TRUE(drop.isAccepted());
    }

    TCoreTestHome home;
    QTemporaryDir files;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainDataModule> actions;
};

} // namespace

TEST_F(RibbonWindow, TheCaptionNamesTheProjectButNotAFile)
{
    const QString title = ApplicationTitle;
    EXPECT_EQ(form->windowTitle(), title);
    // An open file alone must leave the caption as it was; the folder opened later becomes the
    // project and puts its name in front.
    EditorService->Open(QStringList{Write("alone.py")});
    ASSERT_EQ(EditorService->PagesCount(), 1);
    EXPECT_EQ(form->windowTitle(), title);
    QDir(files.path()).mkdir("shop");
    EditorService->Open(QStringList{files.filePath("shop")});
    ASSERT_NE(ProjectService->ActiveProject(), nullptr);
    EXPECT_EQ(form->windowTitle(), "shop - " + title);
}

TEST_F(RibbonWindow, TheDebugTabAndTheCaptionFollowARealSession)
{
    PrepareMachinePythonDebugging();
    TDebuggerOptions* options = DebuggerService->DebuggerOptions();
    ASSERT_NE(options->Port, 0);
    // In a project, so that the caption carries both.
    QDir(files.path()).mkdir("calc");
    EditorService->Open(QStringList{files.filePath("calc")});
    const QString file = Write("calc/prog.py", "x = 1\n"
                                               "y = x + 1\n"
                                               "print(y)\n");
    ASSERT_TRUE(EditorService->Open(file, TOpenOptions()));
    DebuggerService->BreakPoints()->Add(file, 2);

    // Told after the window, so it sees what the window made of each change.
    QStringList seen;
    const int token = DebuggerService->add_observer([&](TDebuggerEventRecord) {
        seen << ContextOf(form->Ribbon().Ribbon) + " | " + form->windowTitle();
    });
    // The observer writes into seen and is called by a service that outlives this function. A
    // failed ASSERT returns early, so the removal hangs on the scope. The guard is declared after
    // seen and thus runs before seen is destroyed.
    const auto removeObserver = qScopeGuard([&] { DebuggerService->remove_observer(token); });

    const QString project = "calc - " + ApplicationTitle;
    DebuggerService->StartDebugging(wtrAuto_Debug);
    ASSERT_TRUE(QTest::qWaitFor([] { return DebuggerService->IsBroken(); }, kWait));
    DebuggerService->ResumeDebugging();
    ASSERT_TRUE(QTest::qWaitFor([] { return DebuggerService->State() == dsOffline; }, kWait));
    EXPECT_EQ(seen, QStringList({
                        "Debug Debugging.. #00ff00 | " + project + " [Debugger running]",
                        "Debug Debugging.. #ff0000 | " + project + " [Debugger paused]",
                        "Debug Debugging.. #00ff00 | " + project + " [Debugger running]",
                        "none | " + project,
                    }));

    // Run without the debugger.
    seen.clear();
    // The breakpoint is still set, but a run without the debugger must not stop at it. So there
    // are two entries, the run and its end, with a context caption of its own.
    DebuggerService->StartWOD(wtrAuto_WOD);
    ASSERT_TRUE(QTest::qWaitFor([] { return DebuggerService->State() == dsOffline; }, kWait));
    EXPECT_EQ(seen, QStringList({
                        "Debug Executing.. #00ff00 | " + project + " [Running without debugger]",
                        "none | " + project,
                    }));
}

TEST_F(RibbonWindow, TheDebugTabsButtonsStopAtTheBreakpointStepAndTerminate)
{
    PrepareMachinePythonDebugging();
    TDebuggerOptions* options = DebuggerService->DebuggerOptions();
    ASSERT_NE(options->Port, 0);
    const QString file = Write("prog.py", "def add(a, b):\n"    // 1
                                          "    c = a + b\n"     // 2
                                          "    return c\n"      // 3
                                          "\n"                  // 4
                                          "y = add(1, 2)\n"     // 5
                                          "print('y =', y)\n"); // 6
    ASSERT_TRUE(EditorService->Open(file, TOpenOptions()));
    // On the call of add, so that stepping in from here has a function to enter.
    DebuggerService->BreakPoints()->Add(file, 5);

    RibbonBar* ribbon = form->Ribbon().Ribbon;
    int debugTab = -1;
    // The tab is found by its caption, so the test does not depend on the order of the tabs.
    for (int i = 0; i < ribbon->Count(); ++i)
        if (ribbon->Page(i)->Caption() == "Debug")
            debugTab = i;
    ASSERT_GE(debugTab, 0);
    ribbon->SetCurrentIndex(debugTab);
    // The Debug tab's own button of the action, clicked once the idle update enables it.
    const auto click = [&](const QString& aName) {
        QToolButton* button = nullptr;
        for (RibbonGroup* group : ribbon->Page(debugTab)->Groups())
            for (QWidget* item : group->Items())
                if (item->objectName() == aName)
                    button = qobject_cast<QToolButton*>(item);
        if (!button)
            return false;
        if (!QTest::qWaitFor([&] { return button->isVisible() && button->isEnabled(); }, kWait))
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    };
    // The line of the topmost frame, or 0 when the call stack is empty. Source lines start at 1,
    // so 0 can't be taken for a stop.
    const auto line = [] {
        TCallStack* stack = DebuggerService->Callstack();
        return stack->Count() ? stack->GetItem(0)->LineNo : 0;
    };
    // Waits for the state and the line together. After a step the debugger may still look broken
    // at the former line for a moment, and IsBroken alone would be satisfied too early.
    const auto brokenAt = [&](int aLine) {
        return QTest::qWaitFor([&] { return DebuggerService->IsBroken() && line() == aLine; },
                               kWait);
    };

    ASSERT_TRUE(click("actDebuggerRun"));
    ASSERT_TRUE(brokenAt(5)) << line();
    ASSERT_TRUE(click("actDebuggerTraceInto"));
    ASSERT_TRUE(brokenAt(2)) << line();
    ASSERT_TRUE(click("actDebuggerStepOver"));
    ASSERT_TRUE(brokenAt(3)) << line();
    ASSERT_TRUE(click("actDebuggerTerminate"));
    EXPECT_TRUE(QTest::qWaitFor([] { return DebuggerService->State() == dsOffline; }, kWait));
}

TEST_F(RibbonWindow, ADroppedFileOpensAndADroppedFolderOpensAsTheProject)
{
    const QString file = Write("dropped.py");
    Drop({file});
    ASSERT_TRUE(EditorService->HasActiveBuffer());
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), file);

    QDir(files.path()).mkdir("garden");
    Drop({files.filePath("garden")});
    ASSERT_NE(ProjectService->ActiveProject(), nullptr);
    EXPECT_EQ(ProjectService->ActiveProject()->RootPath(), files.filePath("garden") + "/");
    EXPECT_EQ(form->windowTitle(), "garden - " + ApplicationTitle);

    // Nothing local in the drag: the window does not take it.
    QMimeData text;
    text.setText("print(1)");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(RibbonWindow, RecentProjectsShowTheHistorysFoldersNewestFirstAndOpenTheChosenOne)
{
    for (const char* name : {"older", "newer"})
        QDir(files.path()).mkdir(name);
    RibbonBar* ribbon = form->Ribbon().Ribbon;
    auto* menu = ribbon->ApplicationMenu()->findChild<QMenu*>("RibbonRecentItemsMenu");
    ASSERT_NE(menu, nullptr);
    // With an empty history there is nothing to list, and the submenu is disabled rather than
    // opening empty.
    EXPECT_FALSE(menu->menuAction()->isEnabled());

    EditorService->History()->Add(files.filePath("older") + "/");
    // A file between the two folders: the history takes both kinds, but the recent projects must
    // leave this one out. What remains is newer, then older.
    EditorService->History()->Add(Write("some.py"));
    EditorService->History()->Add(files.filePath("newer") + "/");
    EXPECT_EQ(ribbon->RecentItems(),
              QStringList({files.filePath("newer") + "/", files.filePath("older") + "/"}));
    ASSERT_EQ(menu->actions().size(), 2);
    // Index 1 is the older folder. Choosing the second entry shows that an entry opens its own
    // folder and not simply the latest one.
    menu->actions()[1]->trigger();
    ASSERT_NE(ProjectService->ActiveProject(), nullptr);
    EXPECT_EQ(ProjectService->ActiveProject()->RootPath(), files.filePath("older") + "/");
}

TEST_F(RibbonWindow, TheEnvironmentBoxesFollowTheServiceAndChooseTheCurrentEnvironment)
{
    // Drops what the service found on this machine, so that the boxes hold exactly the three
    // environments added here.
    PythonEnvironmentService->Environments()->Clear();
    for (const char* name : {"First", "Second", "Third"})
        PythonEnvironmentService->Add()->SetDisplayName(name);
    // Index 1 is "Second". Starting in the middle shows that the boxes take the current
    // environment from the service and do not just show their first entry.
    PythonEnvironmentService->SetCurrentEnvironment(
        PythonEnvironmentService->Environments()->Items(1));
    QComboBox* boxes[] = {form->Ribbon().cbxActiveEnv, form->Ribbon().cbxActiveEnvHome};
    for (QComboBox* box : boxes) {
        ASSERT_EQ(box->count(), 3);
        EXPECT_EQ(box->currentText(), "Second");
    }

    // Chosen with the keyboard in the Home tab's box: the service and the other box follow.
    boxes[1]->setFocus();
    // One press moves the Home tab's box from index 1 to index 2, "Third". The choice travels from
    // the box to the service and from there to the other box, without a call by the test.
    QTest::keyClick(boxes[1], Qt::Key_Down);
    EXPECT_EQ(PythonEnvironmentService->CurrentEnvironment()->DisplayName(), "Third");
    EXPECT_EQ(boxes[0]->currentText(), "Third");
}

TEST_F(RibbonWindow, TheLayoutBoxListsTheLayoutsAndSwitchesThem)
{
    QDir().mkpath(AppPaths.LayoutsFolder);
    GUIService->SaveActiveLayout();
    // A copy of the active layout's file under a new name gives a second valid layout, so there is
    // something to switch to.
    ASSERT_TRUE(QFile::copy(GUIService->ActiveLayout()->FileName(),
                            AppPaths.LayoutsFolder + "Debugging.layout"));
    // Written in lower case on purpose: the layout's file is called "Debugging", and it must be
    // recognised as the debug layout in spite of the difference. LoadSettings then makes the
    // service read the entry.
    AppOptions->MainIni()->WriteString("General", "layouts.debuglayout", "debugging");
    GUIService->LoadSettings();
    QComboBox* box = form->Ribbon().cbxActiveLayout;
    form->FillLayoutCheckBox();
    const QStringList items = GUIService->LayoutBoxItems();
    ASSERT_EQ(box->count(), items.size());
    EXPECT_TRUE(items.contains("Debugging <debug layout>")) << qPrintable(items.join(", "));
    EXPECT_EQ(box->currentText(), DefaultLayoutName);

    // The user's choice switches the layout.
    box->setFocus();
    const int target = items.indexOf("Debugging <debug layout>");
    // The direction is worked out anew before each press, so the entry is reached whether it
    // stands above or below the current one.
    while (box->currentIndex() != target)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    // The layout's name is expected without the "<debug layout>" mark, which belongs to the text
    // in the box.
    EXPECT_EQ(GUIService->ActiveLayout()->Name(), "Debugging");
}

TEST_F(RibbonWindow, TheNewFileDropDownNamesTheFileByItsKind)
{
    QMenu* menu = form->Ribbon().btnNewModule->menu();
    ASSERT_NE(menu, nullptr);
    // The position in the drop-down decides the kind. A Python file is named "Module" with its
    // suffix, the other kinds "Untitled". The part between the two is left open, as it depends on
    // what is already there.
    const struct
    {
        int Item;
        const char* Suffix;
    } cases[] = {{0, ".py"}, {1, ".html"}, {2, ".js"}, {3, ".css"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Suffix);
        menu->actions()[c.Item]->trigger();
        ASSERT_TRUE(EditorService->HasActiveBuffer());
        const QString name = QFileInfo(EditorService->ActiveBuffer()->FileName()).fileName();
        EXPECT_TRUE(name.startsWith(c.Item == 0 ? "Module" : "Untitled")) << qPrintable(name);
        EXPECT_TRUE(name.endsWith(c.Suffix)) << qPrintable(name);
    }
}

TEST_F(RibbonWindow, FilesHandedOverWhileTheFirstRunFormShowsOpenWhenItCloses)
{
    const QString early = Write("early.py");
    const QString during = Write("during.py");
    // Opening for writing creates the marker, or empties it if it is there already, so
    // HandleFirstRun finds it either way.
    QFile(home.SettingsFolder() + "firstrun").open(QIODevice::WriteOnly);
    bool wasShowing = false;
    // Stands in for the form and runs while it would be on the screen. The window was already
    // loaded in SetUp, so what keeps the two files from opening here is the showing form alone.
    // Both must still be unopened when this returns.
    const TFirstRunFormExecute previous = SetFirstRunForm([&] {
        wasShowing = IsFirstRunFormShowing();
        form->HandOver({early});
        form->HandOver({during});
        EXPECT_EQ(EditorService->PagesCount(), 0);
    });
    // The replacement holds references to locals of this test, so it must not stay installed after
    // the test ends, however it ends.
    const auto restore = qScopeGuard([&] { SetFirstRunForm(previous); });
    HandleFirstRun();
    EXPECT_TRUE(wasShowing);
    EXPECT_FALSE(IsFirstRunFormShowing());
    EXPECT_FALSE(QFileInfo::exists(home.SettingsFolder() + "firstrun"));
    EXPECT_EQ(EditorService->PagesCount(), 2);
    EXPECT_TRUE(form->IncomingParams().isEmpty());
}

TEST_F(RibbonWindow, FilesOfASecondInstanceOpenHere)
{
    // The second instance is the real program, started as the user would with two files.
    home.WriteSettingsFile("settings.ini", "[General]\nsessions.AllowSingleInstance=1\n");
    TInstanceServer instances;
    ASSERT_TRUE(instances.Listen(TAppOptions::InstanceServerName()));
    form->ListenTo(instances);
    const QString a = Write("one.py");
    const QString b = Write("two.py");
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The second process has to use the same home and settings folder as this one, so that it
    // finds the setting above and the server of the first instance. The offscreen platform keeps
    // it from needing a display.
    env.insert("HOME", home.Root());
    env.insert("XDG_CONFIG_HOME", home.Root() + "/config");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(VELMOR_BUILD_ROOT "/bin/velmor", {a, b});
    ASSERT_TRUE(second.waitForStarted(kWait));
    // qWaitFor keeps this process's event loop running. That is needed because the files arrive
    // through the server that lives here, and a wait that blocked would keep them from being taken
    // in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return EditorService->PagesCount() == 2; }, kWait))
        << EditorService->PagesCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, kWait));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The files are opened in the order given, so the last one is active.
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), b);
}

TEST_F(MainWindow, AMaximizedWindowComesBackMaximizedAndAMinimizedOneNormal)
{
    // Shown is the state the window is left in, Saved the value in the settings and Restored the
    // state of the next window. Minimized is recorded as "1", yet comes back as a normal window,
    // so that the program does not start out of sight.
    const struct
    {
        const char* Case;
        Qt::WindowState Shown;
        const char* Saved;
        Qt::WindowState Restored;
    } cases[] = {
        {"maximized", Qt::WindowMaximized, "2", Qt::WindowMaximized},
        {"minimized", Qt::WindowMinimized, "1", Qt::WindowNoState},
        {"normal", Qt::WindowNoState, "0", Qt::WindowNoState},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TMemIniFile& ini = *AppOptions->MainIni();
        ini.WriteString("general", "general.mainform.position", "60,50");
        ini.WriteString("general", "general.mainform.size", "640,480");
        ini.WriteString("general", "general.mainform.WindowsState", "0");
        {
            TMainForm form;
            form.show();
            form.setWindowState(c.Shown);
            QApplication::processEvents();
            form.SavePosition();
            // Freeing the window frees the registry; the settings file carries the position.
            AppOptions->MainIni()->UpdateFile();
        }
        RunUnitStartup();
        TMemIniFile& saved = *AppOptions->MainIni();
        // Always the rectangle of the normal window, whatever the state.
        EXPECT_EQ(saved.ReadString("General", "general.mainform.position", ""), "60,50");
        EXPECT_EQ(saved.ReadString("General", "general.mainform.size", ""), "640,480");
        EXPECT_EQ(saved.ReadString("General", "general.mainform.WindowsState", ""), c.Saved);
        TMainForm form;
        form.show();
        EXPECT_EQ(form.windowState(), c.Restored);
        // Leaving the maximized state brings out the normal rectangle. It must be the stored 60,50
        // and 640 x 480, not the size of the screen.
        form.setWindowState(Qt::WindowNoState);
        QApplication::processEvents();
        EXPECT_EQ(form.geometry(), QRect(60, 50, 640, 480));
    }
}

TEST_F(RibbonWindow, EveryRibbonItemShowsTheMainActionOfItsName)
{
    // Tab by tab, group by group.
    const struct
    {
        const char* Tab;
        const char* Group;
        QStringList Items;
    } groups[] = {
        {"Home", "File", {"actFileNewModule", "actFileNew", "actFileOpen", "actFileOpenProject"}},
        {"Home",
         "Edit",
         {"actEditCut", "actEditCopy", "actEditPaste", "actEditUndo", "actEditRedo", "btnMore"}},
        {"Home",
         "Search",
         {"actSearchFind", "actSearchReplace", "actSearchPrevious", "actSearchAgain",
          "actSearchFindInFiles"}},
        {"Home", "", {"cbxActiveEnvHome", "actShowOptions"}},
        {"Debug", "Start", {"actDebuggerRun", "actDebuggerRunWOD", "actDebuggerTerminate"}},
        {"Debug",
         "Step",
         {"actDebuggerStepOver", "actDebuggerTraceInto", "actDebuggerRunUntilReturn",
          "actDebuggerRunToCursor", "actDebuggerShowExecPoint", "actDebuggerBreakNow"}},
        {"Debug",
         "Debug Tool Windows",
         {"actViewDebugBreakpoints", "actViewDebugCallStack", "actViewDebugShell",
          "actViewDebugThreads", "actViewDebugWatches"}},
        {"Debug",
         "Debug Options",
         {"actDebuggerCaptureOutput", "actDebuggerHideWindow", "actDebuggerShowOptions"}},
        {"Environment",
         "Python Environments",
         {"cbxActiveEnv", "btnEditEnvironments", "actOpenPythonShell", "btnOpenPythonShell",
          "actPythonShell", "actPythonShell2", "actPythonShell3"}},
        {"Environment", "IDE Plugins", {"cbxPlugins", "btnReloadPlugin"}},
        {"View", "Layouts", {"cbxActiveLayout", "actViewSaveLayout"}},
        {"View",
         "Windows",
         {"actViewStartPage", "actViewProjectExplorer", "actViewOutput", "actViewSearchResults",
          "actViewTodoList", "actViewStructure"}},
        {"View",
         "Editor",
         {"actViewZoomOut", "actViewZoom100", "actViewZoomIn", "actViewWhitespace",
          "actViewToggleFullScreen"}},
        {"Help", "Help", {"actHelpBuilderHelp", "actPythonHelp", "actHelpDumpShortcuts"}},
        {"Help", "About", {"actHelpVisitHomePage", "actHelpGotoForums", "actShowAbout"}},
    };
    RibbonBar* ribbon = form->Ribbon().Ribbon;
    QStringList tabs;
    for (int i = 0; i < ribbon->Count(); ++i)
        tabs << ribbon->Page(i)->Caption();
    EXPECT_EQ(tabs, QStringList({"Home", "Debug", "Environment", "View", "Help"}));

    // An item is the action's own button when it shows exactly the list's action of its name.
    const auto itemName = [](QWidget* aItem) {
        auto* button = qobject_cast<QToolButton*>(aItem);
        if (button && button->defaultAction()) {
            EXPECT_EQ(button->defaultAction(), MainDataModule->Action(button->objectName()))
                << qPrintable(button->objectName());
            return button->defaultAction()->objectName();
        }
        QString name = aItem->objectName();
        return name.endsWith("_row") ? name.chopped(4) : name;
    };
    // Runs on across the tabs, one step for each group found. The ASSERT in the loop stops before
    // the table is read past its end, and the comparison after the loop catches groups that are
    // missing.
    size_t at = 0;
    for (int t = 0; t < ribbon->Count(); ++t)
        for (RibbonGroup* group : ribbon->Page(t)->Groups()) {
            ASSERT_LT(at, std::size(groups));
            const auto& expected = groups[at++];
            SCOPED_TRACE(std::string(expected.Tab) + "/" + expected.Group);
            EXPECT_EQ(ribbon->Page(t)->Caption(), expected.Tab);
            EXPECT_EQ(group->Caption(), expected.Group);
            QStringList items;
            for (QWidget* item : group->Items()) {
                const QString name = itemName(item);
                // The ribbon never shows these, whatever their actions say.
                if (name == "actViewDebugCallStack" || name == "actPythonHelp") {
                    // Makes the action visible first, so that the item stays hidden by the
                    // ribbon's own decision and not because its action happens to be invisible.
                    MainDataModule->Action(name)->setVisible(true);
                    EXPECT_FALSE(group->IsItemShown(item));
                }
                items << name;
            }
            EXPECT_EQ(items, expected.Items);
            // isHidden tells whether the group itself was hidden, and not whether it can be seen.
            // Groups on a tab that is not in front therefore count as not hidden, and the check
            // works without switching tabs.
            EXPECT_EQ(group->isHidden(), group->Caption() == "IDE Plugins");
        }
    EXPECT_EQ(at, std::size(groups));

    QStringList quick;
    for (QToolButton* button : ribbon->QuickAccessButtons())
        quick << itemName(button);
    EXPECT_EQ(quick, QStringList({"actFileNew", "actFileNewModule", "actFileOpen", "actFileSave",
                                  "actFileSaveAll", "actDebuggerRun", "actDebuggerRunWOD",
                                  "actDebuggerTerminate"}));
    QStringList menu;
    for (QAction* action : ribbon->ApplicationMenu()->actions()) {
        if (action->isSeparator())
            continue;
        // A submenu is listed by its text, "Recent Projects", and the other entries by the name of
        // their action.
        if (action->menu()) {
            menu << action->text();
            continue;
        }
        EXPECT_EQ(action, MainDataModule->Action(action->objectName()));
        menu << action->objectName();
    }
    EXPECT_EQ(menu,
              QStringList({"actFileNew", "actFileOpen", "actFileOpenProject", "actFileSave",
                           "actFileSaveAs", "actFileRename", "actFileSaveAll", "actFileClose",
                           "actFileCloseAll", "Recent Projects", "actShowOptions", "actFileExit"}));
    QStringList more;
    for (QAction* action : form->Ribbon().btnMore->menu()->actions())
        more << action->objectName();
    EXPECT_EQ(more, QStringList({"actSelectionMode_Normal", "actSelectionMode_Line"}));
}

namespace {

// The mean lightness (0..255) of a region of the image.
int MeanLightness(const QImage& aImage, const QRect& aRegion)
{
    const QRect region = aRegion.intersected(aImage.rect());
    if (region.isEmpty())
        return -1;
    // 64 bits, because a large image exceeds an int: 4000 x 3000 pixels at 255 add up to
    // 3,060,000,000. The count of pixels is widened for the same reason.
    qint64 sum = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            sum += aImage.pixelColor(x, y).lightness();
    return static_cast<int>(sum / (qint64(region.width()) * region.height()));
}

} // namespace

TEST_F(RibbonWindow, TheDarkThemeDarkensTheRibbonDockTitlesAndTabStripsAndTheDefaultRestoresThem)
{
    // The shipped theme, as a seeded settings folder holds it.
    const QString file = AppPaths.ThemesFolder + "dark.theme.json";
    if (!QFileInfo::exists(file)) {
        ASSERT_TRUE(
            QFile::copy(VELMOR_BUILD_ROOT "/default_settings/themes/dark.theme.json", file));
    }
    TIDEThemes* themes = AppOptions->Themes();
    themes->LoadFromDisk();
    ASSERT_EQ(themes->CurrentTheme()->DisplayName(), "default theme");
    EditorService->Open(QStringList{Write("a.py"), Write("b.py")});
    QApplication::processEvents();

    auto* ribbon = form->findChild<RibbonBar*>();
    ASSERT_NE(ribbon, nullptr);
    // A panel of its own at the left: until a layout places them the panels are tabbed, and only
    // a panel on its own shows its title.
    QDockWidget* dock = nullptr;
    // Takes the first dock that has content, since the title's height is measured from where that
    // content begins.
    for (QDockWidget* candidate : form->findChildren<QDockWidget*>())
        if (candidate->widget() && !dock)
            dock = candidate;
    ASSERT_NE(dock, nullptr);
    form->addDockWidget(Qt::LeftDockWidgetArea, dock);
    dock->show();
    QApplication::processEvents();
    QTabBar* editorTabs = nullptr;
    // Other tab bars exist, among them the ribbon's own, so the editor's is picked by what it
    // shows: two tabs, the first of them a.py.
    for (QTabBar* candidate : form->findChildren<QTabBar*>())
        if (candidate->isVisible() && candidate->count() == 2 && candidate->tabText(0) == "a.py")
            editorTabs = candidate;
    ASSERT_NE(editorTabs, nullptr);

    // Moves a rectangle from a widget's own coordinates to those of the window, which are the
    // coordinates of the grabbed image.
    const auto at = [this](QWidget* aWidget, QRect aRect) {
        return aRect.translated(aWidget->mapTo(form.get(), QPoint(0, 0)));
    };
    // Measured once and used for the three pictures, so the same places are compared under each
    // theme. The dock title is the strip from the dock's top edge down to where its content
    // starts.
    const struct
    {
        const char* Name;
        QRect Region;
    } regions[] = {
        {"ribbon", at(ribbon, ribbon->rect())},
        {"dock title", at(dock, QRect(0, 0, dock->width(), dock->widget()->geometry().top()))},
        {"editor tab strip", at(editorTabs, editorTabs->rect())},
        {"ribbon tabs", at(ribbon->TabBar(), ribbon->TabBar()->rect())},
    };
    // Handles pending events first, so that the new colours have reached the widgets, then
    // measures the regions in one picture. The results stand in the order of regions, and the
    // checks at the end rely on that.
    const auto lightness = [&] {
        QApplication::processEvents();
        const QImage shot = form->grab().toImage();
        QList<int> result;
        for (const auto& r : regions)
            result << MeanLightness(shot, r.Region);
        return result;
    };

    const QList<int> light = lightness();
    themes->SetCurrentTheme(themes->FindTheme("dark"));
    const QList<int> dark = lightness();
    // The groups' captions are shaded from the new colours: lighter than the dark ground.
    for (RibbonGroup* group : ribbon->findChildren<RibbonGroup*>())
        for (QLabel* caption : group->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            if (caption->text() == group->Caption() && !caption->text().isEmpty()) {
                EXPECT_GT(caption->palette().color(QPalette::WindowText).lightness(),
                          caption->palette().color(QPalette::Window).lightness() + 60)
                    << group->objectName().toStdString();
            }
    themes->SetCurrentTheme(themes->FindTheme("default theme"));
    const QList<int> restored = lightness();

    // The platform's look comes back; a hover or focus mark left by earlier tests may shift a
    // region's mean by a step.
    for (int i = 0; i < int(std::size(regions)); ++i) {
        SCOPED_TRACE(regions[i].Name);
        // The limits leave a gap of more than 80 between the two themes, so a region that stayed
        // as it was under either theme fails one of them.
        EXPECT_GT(light[i], 170);
        EXPECT_LT(dark[i], 90);
        EXPECT_NEAR(restored[i], light[i], 3)
            << "the default theme brings the platform's look back";
    }
}

// The real ribbon on every tab, in a wide window, at 900 pixels and at 900 pixels with 200 %
// scaling (450 device-independent pixels): groups shrink instead of cutting a label, and the
// minimise button keeps its place in view.
TEST_F(RibbonWindow, NoRibbonLabelIsCutInANarrowWindow)
{
    auto* ribbon = form->findChild<RibbonBar*>();
    ASSERT_NE(ribbon, nullptr);
    for (const int width : {1600, 900, 450}) {
        SCOPED_TRACE(width);
        // The same window is taken from wide to narrow, so the groups have to shrink from a layout
        // that already had its full room.
        form->resize(width, 700);
        for (int tab = 0; tab < ribbon->Count(); ++tab) {
            SCOPED_TRACE(ribbon->Page(tab)->Caption().toStdString());
            ribbon->SetCurrentIndex(tab);
            // The layouts settle through posted requests, from the buttons up to the window.
            for (int i = 0; i < 10; ++i)
                QApplication::processEvents();
            // Confirms that the layout has settled and that the window really took the requested
            // width. If a minimum size had held it wider, the checks below would say nothing about
            // a narrow window.
            ASSERT_EQ(ribbon->height(), ribbon->sizeHint().height());
            ASSERT_EQ(ribbon->width(), width);
            const QRect inside = ribbon->rect();
            for (QWidget* item : ribbon->findChildren<QWidget*>()) {
                // The tab row's scroll arrows have no label to cut.
                if (!item->isVisible() || !item->window()->isAncestorOf(ribbon) ||
                    qobject_cast<QTabBar*>(item->parentWidget()) ||
                    !(qobject_cast<QToolButton*>(item) || qobject_cast<QLabel*>(item)))
                    continue;
                const auto* label = qobject_cast<QLabel*>(item);
                const auto* button = qobject_cast<QToolButton*>(item);
                const QString text = label ? label->text() : button->text();
                SCOPED_TRACE(item->objectName().toStdString() + " " + text.toStdString());
                // A label narrower than its size hint has its text cut. Lying inside the ribbon is
                // a second condition, as an item may have its full width and still stick out at
                // the edge.
                EXPECT_GE(item->width(), item->sizeHint().width());
                const QRect at(item->mapTo(ribbon, QPoint(0, 0)), item->size());
                EXPECT_TRUE(inside.contains(at));
            }
        }
        EXPECT_TRUE(ribbon->MinimizeButton()->isVisible());
    }
}

// The main window in the arrangement of a first start, with an editor whose status bar shows
// every panel, the longest note among them, and text in the go-to bar: at 900 pixels nothing of
// the ribbon's tab row or of the status bar lies beyond the window's right edge, and the window
// may be that narrow at all. A note too long for its panel is cut short and is the tooltip.
TEST_F(RibbonWindow, TheWholeWindowFitsInNineHundredPixels)
{
    // Lets the GUI service arrange the panels as at a first start. Without panels beside the
    // editor the status bar would have the whole width, and the test would be too easy.
    GUIService->ApplicationLoaded();
    ASSERT_TRUE(EditorService->Open(Write("a.py"), TOpenOptions()));
    TBufferPage* buffer = EditorService->ActiveBuffer();
    const QString note = TPythonErrorHiliter::OutOfMemoryNote();
    // Modified, read-only and a note each give the status bar something to show, so that it is as
    // full as it gets in this test.
    buffer->SetModified(true);
    buffer->SetReadOnly(true);
    buffer->SetStatusNote(note);
    auto* ribbon = form->findChild<RibbonBar*>();
    ASSERT_NE(ribbon, nullptr);
    auto* gotoBar = qobject_cast<QLineEdit*>(ribbon->CornerWidget());
    ASSERT_NE(gotoBar, nullptr);
    gotoBar->setText("main.py");
    auto* statusBar = form->findChild<QStatusBar*>("dxStatusBar1");
    ASSERT_NE(statusBar, nullptr);
    auto* notePanel = statusBar->findChild<TNotePanel*>("Panel0");
    ASSERT_NE(notePanel, nullptr);

    for (const int width : {900, 1280}) {
        SCOPED_TRACE(width);
        form->resize(width, 700);
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
        // The minimum has to allow 900 pixels, or the resize above would be stopped short. The
        // next check shows that the width was really taken.
        EXPECT_LE(form->minimumSizeHint().width(), 900);
        EXPECT_EQ(form->width(), width);
        // The arrangement has panels beside the editor, whose status bar has to share the width.
        int besideEditor = 0;
        // Adds up the docked panels that take width from the editor. Those at the bottom and the
        // floating ones do not. More than 200 pixels proves that the status bar is under pressure.
        for (QDockWidget* dock : form->findChildren<QDockWidget*>())
            if (dock->isVisible() && form->dockWidgetArea(dock) != Qt::BottomDockWidgetArea &&
                !dock->isFloating())
                besideEditor += dock->width();
        EXPECT_GT(besideEditor, 200);

        QList<QWidget*> items{ribbon->ApplicationButton(), ribbon->MinimizeButton(),
                              ribbon->HelpButton(), ribbon->TabBar(), gotoBar};
        for (QToolButton* button : ribbon->QuickAccessButtons())
            items << button;
        // The go-to bar holds text, so buttons that appear inside it, such as one for clearing,
        // are on show and are checked too.
        for (QToolButton* button : gotoBar->findChildren<QToolButton*>())
            if (button->isVisible())
                items << button;
        QStringList panels;
        // Labels without text take no part in the check. The count of five makes sure that the
        // panels were indeed filled and that the loop below does not pass for want of items.
        for (QLabel* panel : statusBar->findChildren<QLabel*>())
            if (!panel->text().isEmpty()) {
                items << panel;
                panels << panel->objectName();
            }
        EXPECT_EQ(panels.size(), 5) << panels.join(' ').toStdString();
        for (QWidget* item : items) {
            SCOPED_TRACE(item->objectName().toStdString());
            EXPECT_TRUE(item->isVisible());
            const QRect at(item->mapTo(form.get(), QPoint(0, 0)), item->size());
            EXPECT_GE(at.left(), 0);
            // QRect::right() is the last pixel inside, one less than left plus width. An item at
            // 880 with a width of 20 ends at 899, and adding 1 gives 900, which just fits a window
            // of 900.
            EXPECT_LE(at.right() + 1, width);
            EXPECT_GT(at.width(), 0);
        }

        // Either the whole note is shown and needs no tooltip, or it ends in an ellipsis (U+2026).
        // Without that last character the rest must be the beginning of the note, and the tooltip
        // carries the full text.
        const QString shown = notePanel->DisplayedText();
        if (shown == note) {
            EXPECT_EQ(notePanel->toolTip(), "");
        } else {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(note.startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_EQ(notePanel->toolTip(), note);
        }
        // At 900 pixels the note must be the shortened one, which ensures that the branch for the
        // cut text is really exercised. At 1280 both outcomes are accepted.
        if (width == 900) {
            EXPECT_NE(shown.toStdString(), note.toStdString())
                << "the note is wider than the panel's room at 900 pixels";
        }
    }
    // Leaves no unsaved change behind for the teardown, which destroys the window.
    buffer->SetModified(false);
}
