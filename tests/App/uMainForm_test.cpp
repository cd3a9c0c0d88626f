// The close sequence and the main window's own duties, in-process. The debugger is not built
// yet: its answer comes from the hook its stub offers; the project service's close answer comes
// from its test hook, so that each step can refuse or raise on every attempt. The editor's
// answer comes from a real open file whose close an editor-event observer refuses.
#include "Debugger/uSvcDebugger.h"
#include "Editor/BufferPage.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/TMemIniFile.h"
#include "Services/uAppOptions.h"
#include "Services/uIDE.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcEditor.h"
#include "Services/uProject.h"
#include "Services/uSvcProjects.h"
#include "Toolboxes/uTbxOutput.h"
#include "Utils/uCommonFunctions.h"
#include "support/CoreTestSupport.h"
#include "support/TestPrompts.h"
#include "uMainForm.h"
#include "uStartup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The three steps that may refuse or raise, in the order the close asks them.
enum TStep
{
    stDebugger,
    stProject,
    stEditor
};

class ShutDown : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RunUnitStartup();
        tracer = AddTracer("TTracer", log);
        form = std::make_unique<TMainForm>();
        TServiceManager::InitializeServices();
        AppOptions->LoadFromDisk();
        form->show();
        DebuggerService->RequestResetHook = [this] { return Answer(stDebugger); };
        ProjectService->CloseActiveProjectHook = [this] { return Answer(stProject); };
        const QString file = files.filePath("open.py");
        QFile(file).open(QIODevice::WriteOnly);
        ASSERT_TRUE(EditorService->Open(file, TOpenOptions()));
        EditorService->RegisterEventObserver([this](TEditorEventRecord& e) {
            if (e.EventType == eetDocumentRequestClose && !Answer(stEditor))
                e.Data3 = 1;
        });
    }
    void TearDown() override
    {
        // Destroying the window frees the registry.
        form.reset();
    }

    bool Answer(TStep step)
    {
        asked << step;
        if (step == raiseAt)
            throw Exception("step failed");
        return step != refuseAt;
    }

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
    int refuseAt = -1;
    int raiseAt = -1;
};

} // namespace

TEST_F(ShutDown, ARefusalLeavesTheWindowOpenWithNothingSavedOrFinalized)
{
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
    raiseAt = stEditor;
    EXPECT_THROW(ShutDownIDE(), Exception);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(SettingsWritten());
    EXPECT_TRUE(IsIDEFinalizing());
    EXPECT_EQ(log.filter("Settings").last(), "TTracer.SaveSettings");
    EXPECT_EQ(log.last(), "TTracer.Finalize");
    const TMemIniFile main(home.SettingsFolder() + "settings.ini");
    EXPECT_TRUE(main.ValueExists("General", "general.mainform.size"));
}

TEST_F(ShutDown, AnExceptionInTheFirstStepRunsTheTailToo)
{
    raiseAt = stDebugger;
    EXPECT_THROW(ShutDownIDE(), Exception);
    EXPECT_EQ(asked, QList<TStep>({stDebugger}));
    EXPECT_TRUE(SettingsWritten());
    EXPECT_TRUE(IsIDEFinalizing());
}

TEST_F(ShutDown, ASecondAttemptAfterARefusalAsksTheDebuggerAgain)
{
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
    QDir().mkpath(home.SettingsFolder() + "settings.ini");
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    EXPECT_TRUE(ShutDownIDE());
    EXPECT_FALSE(AppOptions->SaveErrors().isEmpty());
    EXPECT_TRUE(log.contains("TTracer.Finalize"));
}

TEST_F(ShutDown, UnsavedChangesAreAskedAboutAndTheSnapshotListsTheOpenFiles)
{
    TBufferPage* page = EditorService->ActiveBuffer();
    ASSERT_NE(page, nullptr);
    page->Memo()->InsertText("x");
    TTestPrompts prompts;
    prompts.Answer(mrCancel);
    EXPECT_FALSE(ShutDownIDE());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(prompts.Requests().last().Text, "Save changes to \"" + page->FileName() + "\"?");

    prompts.Answer(mrNo);
    EXPECT_TRUE(ShutDownIDE());
    EXPECT_EQ(FileToString(files.filePath("open.py"), true), "");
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
    EXPECT_NO_THROW(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(IsIDEFinalizing());
}

class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override { RunUnitStartup(); }
    TCoreTestHome home;
};

TEST_F(MainWindow, IsTheFacadesMainWindowWithTheTitleAndTheEditorPanel)
{
    EXPECT_EQ(IDE->main_window(), nullptr);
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
    IDE->setProperty("main_window", QVariant::fromValue<QObject*>(nullptr));
    EXPECT_EQ(IDE->main_window(), nullptr);
    IDE->setProperty("main_window", QVariant::fromValue<QObject*>(&form));
    EXPECT_EQ(IDE->main_window(), &form);
    QObject other;
    EXPECT_THROW(IDE->setProperty("main_window", QVariant::fromValue<QObject*>(&other)),
                 EInvalidCast);
    EXPECT_EQ(IDE->main_window(), &form);
}

TEST_F(MainWindow, FirstStartIsMaximizedAndALaterOneRestoresTheSavedRectangle)
{
    {
        TMainForm form;
        EXPECT_TRUE(form.windowState().testFlag(Qt::WindowMaximized));
    }
    RunUnitStartup();
    TMemIniFile& ini = *AppOptions->MainIni();
    ini.WriteString("general", "general.mainform.position", "40,30");
    ini.WriteString("general", "general.mainform.size", "700,500");
    ini.WriteString("general", "general.mainform.WindowsState", "0");
    TMainForm form;
    EXPECT_FALSE(form.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(form.geometry(), QRect(40, 30, 700, 500));
    form.show();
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
    form.HandOver({names[0]});
    form.HandOver({names[1], names[2]});
    EXPECT_EQ(form.IncomingParams(), names.mid(0, 3));
    EXPECT_EQ(EditorService->PagesCount(), 0);
    form.ApplicationLoaded();
    EXPECT_TRUE(form.IsLoaded());
    EXPECT_TRUE(form.IncomingParams().isEmpty());
    EXPECT_EQ(EditorService->PagesCount(), 3);
    form.HandOver({names[3]});
    EXPECT_TRUE(form.IncomingParams().isEmpty());
    ASSERT_TRUE(EditorService->HasActiveBuffer());
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), names[3]);
    // The editor window sits in the main window's editor panel.
    EXPECT_TRUE(form.pnlEditor()->isAncestorOf(EditorService->ActiveEditor()));
}

TEST_F(MainWindow, FirstRunDeletesTheMarker)
{
    ASSERT_TRUE(QFileInfo::exists(home.SettingsFolder() + "firstrun"));
    HandleFirstRun();
    EXPECT_FALSE(QFileInfo::exists(home.SettingsFolder() + "firstrun"));
}

TEST_F(MainWindow, AStoredRectangleIsKeptOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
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
        EXPECT_EQ(form.normalGeometry().size().boundedTo(limit), form.normalGeometry().size())
            << form.normalGeometry().width() << "x" << form.normalGeometry().height();
    }
}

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
        form->SetCommandLineFiles(aCommandLine);
        TServiceManager::InitializeServices();
        AppOptions->LoadFromDisk();
        form->ApplicationLoaded();
        form->show();
        TServiceManager::DoApplicationLoaded();
        QApplication::processEvents();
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
    EXPECT_EQ(ProjectService->ActiveProject()->RootPath(), folder + "/");
    EXPECT_TRUE(QFileInfo(folder + "/__velmor/project.ppr").isFile());
    EXPECT_EQ(form->windowTitle(), "proj - " + ApplicationTitle);
    // Handed over again, it is reopened once the user agrees to close it.
    TTestPrompts prompts;
    prompts.Answer(mrYes);
    form->HandOver({folder + "/"});
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_EQ(prompts.Requests()[0].Text, "Are you sure to close project 'proj'?");
    EXPECT_EQ(ProjectService->ProjectCount(), 1);
    EXPECT_EQ(ProjectService->ActiveProject()->RootPath(), folder + "/");
    EXPECT_EQ(EditorService->PagesCount(), 0);
    EXPECT_TRUE(QFileInfo(folder + "/__velmor/project.hst").isFile());
}
