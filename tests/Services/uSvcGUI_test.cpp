/*
 * Drives TGUIService through the life the IDE gives it: a fixture builds a window and service,
 * starts them, and can stop or restart them within one test. The tests cover its message dialogs,
 * the output window, the tool windows and their dock panels, and the layouts kept as files.
 * Settings pass between starts through one shared ini object, while layouts pass as files in
 * AppPaths.LayoutsFolder, so SetUp empties both before a test begins. Modal dialogs would block a
 * test, so their answers are queued before the call that opens them. Tests that need files or
 * settings in place at a start write them between NewInstance and Start.
 */
#include "Services/uSvcGUI.h"

#include "Editor/CoreEditorAdapter.h"
#include "Platform/TMemIniFile.h"
#include "Platform/dlgComboInput.h"
#include "Services/Scripting/uIDE.h"
#include "Services/uAppOptions.h"
#include "Services/uDockingLayout.h"
#include "Toolboxes/uTbxOutput.h"
#include "Toolboxes/uTbxStructure.h"
#include "support/TestPrompts.h"
#include "uMainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Dereferences AppOptions unchecked, so InitializeCoreServices must have run first, as it has in
// SetUp. The object outlives a Stop, which is how one start leaves values for the next within a
// test.
TMemIniFile& MainIni()
{
    return *AppOptions->MainIni();
}

// Gives an empty string when there is no output window, which compares equal to the text of an
// empty one. A test that must tell the two apart checks tbxOutput itself.
QString OutputText()
{
    return tbxOutput ? tbxOutput->Memo()->AllText() : QString();
}

// Answers the name dialogs of "Save This Layout As" as they open, in order: a name is typed and
// OK pressed, an empty answer presses Cancel. Records what each dialog offered.
class TComboInputScript : public QObject
{
public:
    // Holds what a dialog offered at the moment it was shown, before the scripted answer changes
    // its text.
    struct TShown
    {
        QString Caption, Label, Text;
        QStringList Items;
    };

    // The filter sits on the application because the service creates the dialogs inside its own
    // call, where a test has no pointer to them. It works from construction to destruction, so
    // tests limit it with a block.
    explicit TComboInputScript(QStringList answers) : fAnswers(std::move(answers))
    {
        qApp->installEventFilter(this);
    }
    ~TComboInputScript() override
    {
        qApp->removeEventFilter(this);
        // An answer left over means that a dialog the test expected never opened, which would
        // otherwise pass unnoticed.
        EXPECT_TRUE(fAnswers.isEmpty()) << "name dialogs never shown: " << fAnswers.size();
    }

    QList<TShown> Shown;

protected:
    // Returns false on each path, so the event still reaches its target and the dialog opens as
    // usual; the filter only watches.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<TdlgComboInput*>(watched);
        if (!dialog || event->type() != QEvent::Show)
            return false;
        TShown shown{
            dialog->windowTitle(), dialog->label1->text(), dialog->Combo->currentText(), {}};
        for (int i = 0; i < dialog->Combo->count(); ++i)
            shown.Items << dialog->Combo->itemText(i);
        Shown << shown;
        // A dialog beyond the script fails the test but is still cancelled, since a modal dialog
        // left open would hang the run.
        if (fAnswers.isEmpty()) {
            ADD_FAILURE() << "unexpected name dialog";
            QTimer::singleShot(0, dialog, [dialog] { dialog->CancelButton->click(); });
            return false;
        }
        const QString answer = fAnswers.takeFirst();
        // The Show event arrives while the dialog is still opening, so the click is put off until
        // an event loop runs. Passing the dialog as context drops the call if the dialog is
        // destroyed first.
        QTimer::singleShot(0, dialog, [dialog, answer] {
            if (answer.isEmpty()) {
                dialog->CancelButton->click();
            } else {
                // Replaces the name the dialog offered, so the answer is the whole text and not an
                // addition to it.
                dialog->Combo->setEditText(answer);
                dialog->OKButton->click();
            }
        });
        return false;
    }

private:
    QStringList fAnswers;
};

// A GUI service on a main window of its own, started the way the IDE starts it. A restart
// writes the settings, frees both and starts anew from what is on disk.
class GUIServiceTest : public ::testing::Test
{
protected:
    // Clears the layout files, the settings file and the ini values in memory, since any of them
    // would let an earlier test steer this one. It only constructs the service; each test calls
    // Start or Initialize itself, which leaves room to prepare files or settings first.
    void SetUp() override
    {
        InitializeCoreServices();
        QDir(AppPaths.LayoutsFolder).removeRecursively();
        QDir().mkpath(AppPaths.LayoutsFolder);
        QFile::remove(AppPaths.MainSettingsFile);
        MainIni().Clear();
        NewInstance();
    }

    // The registry that SetUp made goes too, so that the next test in this process makes its own.
    void TearDown() override
    {
        // Does nothing more when the test has already stopped the service. The service goes before
        // the registry is freed.
        Stop();
        FreeServiceManager();
    }

    // Callers run Stop first when an earlier pair exists, because assigning fWindow would
    // otherwise destroy a window that the old service still points to.
    void NewInstance()
    {
        fWindow = std::make_unique<QMainWindow>();
        // The name that FindFormByName is later asked for. The size below leaves room for side
        // panels of 250 and 200 pixels next to the editor.
        fWindow->setObjectName(QStringLiteral("MainForm"));
        fWindow->setCentralWidget(new QLabel(QStringLiteral("editor")));
        fWindow->resize(1024, 720);
        fService = std::make_unique<TGUIService>();
        fService->SetMainWindow(fWindow.get());
    }

    // Up to the window's first frame, after which the IDE writes what a first start built.
    void Start(bool aFirstFrame = true)
    {
        // The order matters: Initialize creates the tool windows, which must exist before
        // LoadSettings and ApplicationLoaded can arrange them. Passing false stops short of
        // SaveBuiltDefaultLayout, so a test can look at the state before the default layout is on
        // disk.
        fService->Initialize();
        fWindow->show();
        fService->LoadSettings();
        fService->ApplicationLoaded();
        QApplication::processEvents();
        if (aFirstFrame)
            fService->SaveBuiltDefaultLayout();
    }

    // Can be called again after a stop, since the null check ends it early. Finalize runs while
    // the window is alive, and the service is freed before the window because it was handed only a
    // raw pointer.
    void Stop()
    {
        if (!fService)
            return;
        fService->Finalize();
        fService.reset();
        fWindow.reset();
    }

    void Restart()
    {
        // SaveSettings puts the values into the ini object, UpdateFile writes them to disk, and
        // Rename with true then reads that file back. Without the reload, the new start could see
        // values that never reached the file.
        fService->SaveSettings();
        MainIni().UpdateFile();
        Stop();
        MainIni().Rename(AppPaths.MainSettingsFile, true);
        NewInstance();
        Start();
    }

    // Finds a panel by object name, which is case-sensitive: "TTbxBreakpoints" needs its second
    // capital T, while the others begin "Ttbx". It gives null when no such panel exists, and most
    // callers use the result at once.
    QDockWidget* Panel(const QString& className) const
    {
        return fWindow->findChild<QDockWidget*>(className + QStringLiteral("_dxPanel"));
    }

    // Joins the parts without a separator, so LayoutsFolder must end with a slash. With a folder
    // of "/x/layouts/" the name "mine" gives "/x/layouts/mine.layout".
    QString LayoutFile(const QString& name) const
    {
        return AppPaths.LayoutsFolder + name + QStringLiteral(".layout");
    }

    // Declared before fService so that, if Stop was not reached, the members' reverse destruction
    // still frees the service before its window.
    std::unique_ptr<QMainWindow> fWindow;
    std::unique_ptr<TGUIService> fService;
};

} // namespace

// ---- Dialogs -----------------------------------------------------------------------------------

TEST_F(GUIServiceTest, ErrorDialogShowsTheMessageWithOneOkButton)
{
    TTestPrompts prompts;
    // The answer is queued first because ExecuteErrorDialog asks and returns within the one call.
    prompts.Answer(mrOk);
    fService->ExecuteErrorDialog(QStringLiteral("It broke"));
    ASSERT_EQ(prompts.Requests().size(), 1);
    const TPromptRequest& r = prompts.Requests().first();
    EXPECT_EQ(r.Title, QStringLiteral("Error"));
    EXPECT_EQ(r.Text, QStringLiteral("It broke"));
    EXPECT_EQ(r.Icon, mtError);
    EXPECT_EQ(r.Buttons, (QList<TPromptButton>{{mrOk, QString()}}));
}

TEST_F(GUIServiceTest, SaveDialogAsksAboutTheFileAndMapsEveryAnswer)
{
    const struct
    {
        bool Escape;
        TModalResult Button;
        TModalResult Expected;
    } cases[] = {{false, mrYes, mrYes},
                 {false, mrNo, mrNo},
                 {false, mrCancel, mrCancel},
                 // The window's close button.
                 {true, mrNone, mrCancel}};
    // A fresh TTestPrompts for each case keeps the request count at one. For the Escape row the
    // Button value is not used; AnswerCancel stands for closing the window.
    for (const auto& c : cases) {
        TTestPrompts prompts;
        c.Escape ? prompts.AnswerCancel() : prompts.Answer(c.Button);
        EXPECT_EQ(fService->ExecuteSaveDialog(QStringLiteral("/home/u/a.py")), c.Expected);
        ASSERT_EQ(prompts.Requests().size(), 1);
        const TPromptRequest& r = prompts.Requests().first();
        EXPECT_EQ(r.Title, QStringLiteral("Confirm Save"));
        EXPECT_EQ(r.Text, QStringLiteral("Save changes to \"/home/u/a.py\"?"));
        EXPECT_EQ(r.Icon, mtConfirmation);
        EXPECT_EQ(r.Buttons, (QList<TPromptButton>{{mrYes, QStringLiteral("Save")},
                                                   {mrNo, QStringLiteral("Don't Save")},
                                                   {mrCancel, QString()}}));
        EXPECT_EQ(r.Default, mrYes);
        // Closing the window must count as Cancel and not as "Don't Save", or a stray close would
        // lose the user's changes.
        EXPECT_EQ(r.Escape, mrCancel);
    }
}

TEST_F(GUIServiceTest, YesNoDialogAnswersYesOnlyForTheFirstButton)
{
    // The four rows try both icons with Yes and check that No and a closed window give the same
    // result. This dialog has no Cancel, so the close that gives mrCancel in the save dialog gives
    // mrNo here.
    const struct
    {
        bool IsWarning;
        bool Escape;
        TModalResult Button;
        TModalResult Expected;
    } cases[] = {{true, false, mrYes, mrYes},
                 {false, false, mrYes, mrYes},
                 {true, false, mrNo, mrNo},
                 {false, true, mrNone, mrNo}};
    for (const auto& c : cases) {
        TTestPrompts prompts;
        c.Escape ? prompts.AnswerCancel() : prompts.Answer(c.Button);
        EXPECT_EQ(fService->ExecuteYesNoDialog(QStringLiteral("Sure?"), QStringLiteral("Go"),
                                               QStringLiteral("Stay"), c.IsWarning),
                  c.Expected);
        ASSERT_EQ(prompts.Requests().size(), 1);
        const TPromptRequest& r = prompts.Requests().first();
        EXPECT_EQ(r.Title, QStringLiteral("Confirm"));
        EXPECT_EQ(r.Text, QStringLiteral("Sure?"));
        EXPECT_EQ(r.Icon, c.IsWarning ? mtWarning : mtConfirmation);
        EXPECT_EQ(r.Buttons, (QList<TPromptButton>{{mrYes, QStringLiteral("Go")},
                                                   {mrNo, QStringLiteral("Stay")}}));
        EXPECT_EQ(r.Default, mrYes);
    }
}

// ---- Output ------------------------------------------------------------------------------------

TEST_F(GUIServiceTest, WriteLnAppendsTheTextAndCrLfAtTheEndWhateverTheChannel)
{
    Start();
    ASSERT_NE(tbxOutput, nullptr);
    tbxOutput->ConsoleWrite(QStringLiteral("first\r\n"));
    // The user's selection at the start does not move where output goes.
    tbxOutput->Memo()->SetSelection(0, 3);
    QString expected = QStringLiteral("first\r\n");
    // The channel number must not alter the text or its place: channel 3, for example, adds just
    // "on 3" and a CR LF after what channel 2 wrote.
    for (int channel : {0, 2, 3, 4, 255}) {
        fService->WriteLn(QStringLiteral("on %1").arg(channel), channel);
        expected += QStringLiteral("on %1\r\n").arg(channel);
    }
    // Write adds no line end of its own, so the expected text stops right after these words.
    fService->Write(QStringLiteral("no line end"), 2);
    expected += QStringLiteral("no line end");
    EXPECT_EQ(OutputText(), expected);
    // Read-only holds back the user's typing, yet the writes above still went in.
    EXPECT_TRUE(tbxOutput->Memo()->isReadOnly());
}

TEST_F(GUIServiceTest, WritingBeforeTheOutputWindowExistsAndAfterItIsGoneDoesNothing)
{
    // Also shows that no output window was left over from a test that ran earlier in this process.
    ASSERT_EQ(tbxOutput, nullptr);
    fService->WriteLn(QStringLiteral("too early"), 2);
    Start();
    EXPECT_FALSE(OutputText().contains(QStringLiteral("too early")));
    // Finalize is called here and once more by Stop in TearDown, so it has to bear being run
    // twice. The service object lives on in between, and writes through it and through GUIService
    // must cope with the missing window.
    fService->Finalize();
    EXPECT_EQ(tbxOutput, nullptr);
    fService->WriteLn(QStringLiteral("too late"), 255);
    GUIService->WriteLn(QStringLiteral("too late"), 255);
}

TEST_F(GUIServiceTest, LinesWrittenFromWorkerThreadsArriveWholeAndInOrder)
{
    Start();
    constexpr int kThreads = 3;
    constexpr int kLines = 400;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([this, t] {
            for (int i = 0; i < kLines; ++i)
                fService->WriteLn(QStringLiteral("worker %1 line %2 ").arg(t).arg(i) +
                                      QString(40, QLatin1Char('x')),
                                  4);
        });
    // The main thread only waits here and runs no events, so a write that blocked its worker until
    // the main thread had handled it would deadlock.
    for (auto& w : workers)
        w.join();
    // Everything was posted before the joins.
    QCoreApplication::sendPostedEvents();

    const QStringList lines = OutputText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // One counter per worker: lines of the same worker must come in order, while the interleaving
    // between workers is left open. All 3 * 400 = 1200 lines must be there.
    int next[kThreads] = {};
    for (const QString& line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        // Splitting at spaces gives "worker", the thread number, "line", the line number and the x
        // tail, so parts 1 and 3 are the numbers. The range check on the thread number comes
        // before it is used as an index.
        ASSERT_EQ(parts.size(), 5) << qPrintable(line);
        const int t = parts[1].toInt();
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(parts[3].toInt(), next[t]++) << qPrintable(line);
        EXPECT_EQ(parts[4], QString(40, QLatin1Char('x')));
    }
}

TEST_F(GUIServiceTest, TextFromAWorkerThatFinishedFirstComesBeforeTheMainThreadsText)
{
    Start();
    std::thread worker([this] { fService->WriteLn(QStringLiteral("from the worker"), 4); });
    worker.join();
    // The worker's queued call has not run yet.
    fService->WriteLn(QStringLiteral("from the main thread"), 2);
    // Holds before any events are processed, so the write from the main thread must itself bring
    // out the text still waiting from the worker.
    EXPECT_EQ(OutputText(), QStringLiteral("from the worker\r\nfrom the main thread\r\n"));
    // Now the worker's queued call runs. It must find nothing left to write, or the text would
    // appear twice.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(OutputText(), QStringLiteral("from the worker\r\nfrom the main thread\r\n"));
}

// ---- Tool windows ------------------------------------------------------------------------------

TEST_F(GUIServiceTest, CreatesTheNineToolWindowsInOrderEachInItsNamedPanel)
{
    // Initialize alone is enough for this test: no layout has been applied and the window is not
    // shown. That is why Threads counts as visible below, although the default layout hides it.
    fService->Initialize();
    const struct
    {
        const char* ClassName;
        const char* Caption;
    } expected[] = {{"TtbxWatches", "Watches"},         {"TtbxCallStack", "Call Stack"},
                    {"TTbxBreakpoints", "Breakpoints"}, {"TtbxSearchResults", "Search Results"},
                    {"TtbxOutput", "Output"},           {"TtbxProjectExplorer", "Project Explorer"},
                    {"TtbxTodolist", "To-do List"},     {"TtbxThreads", "Threads"},
                    {"TtbxStructure", "Structure"}};
    ASSERT_EQ(fService->ToolBoxCount(), 9);
    for (int i = 0; i < 9; ++i) {
        auto* toolBox = qobject_cast<TCustomToolBox*>(fService->GetToolBox(i));
        ASSERT_NE(toolBox, nullptr) << i;
        EXPECT_EQ(toolBox->ClassName(), QLatin1String(expected[i].ClassName));
        EXPECT_EQ(toolBox->ToolBoxCaption(), QLatin1String(expected[i].Caption));
        QDockWidget* panel = Panel(QLatin1String(expected[i].ClassName));
        ASSERT_NE(panel, nullptr) << expected[i].ClassName;
        EXPECT_EQ(panel->widget(), toolBox);
        EXPECT_EQ(toolBox->DockPanel(), panel);
        EXPECT_EQ(panel->windowTitle(), QLatin1String(expected[i].Caption));
        EXPECT_TRUE(toolBox->ToolBoxVisible());
    }
    // The globals must point to the same objects as the list, Output at index 4 and Structure at
    // index 8. Valid indexes run from 0 to 8, so 9 throws.
    EXPECT_EQ(tbxOutput, fService->GetToolBox(4));
    EXPECT_EQ(tbxStructure, fService->GetToolBox(8));
    EXPECT_THROW(fService->GetToolBox(9), EListError);

    fService->Finalize();
    EXPECT_EQ(fService->ToolBoxCount(), 0);
    EXPECT_EQ(tbxOutput, nullptr);
    EXPECT_EQ(tbxStructure, nullptr);
    // The panel is gone from the window by the time Finalize returns, with no event loop needed to
    // delete it.
    EXPECT_EQ(Panel(QStringLiteral("TtbxOutput")), nullptr);
}

TEST_F(GUIServiceTest, UsesTheFacadesMainWindowWhenGivenNone)
{
    // Takes back the window that NewInstance set, so Initialize has to ask IDE for one.
    fService->SetMainWindow(nullptr);
    auto mainForm = std::make_unique<TMainForm>();
    IDE->set_main_window(mainForm.get());
    fService->Initialize();
    EXPECT_NE(mainForm->findChild<QDockWidget*>(QStringLiteral("TtbxOutput_dxPanel")), nullptr);
    // mainForm dies at the end of this body, before TearDown runs. The service must let go of its
    // panels first, and IDE must not keep a pointer to the dead window.
    fService->Finalize();
    IDE->set_main_window(nullptr);
}

TEST_F(GUIServiceTest, FindsFormsAndTheirComponentsByNameIgnoringCase)
{
    Start();
    EXPECT_EQ(fService->FindFormByName(QStringLiteral("MAINFORM")), fWindow.get());
    EXPECT_EQ(fService->FindFormByName(QStringLiteral("TBXOUTPUT")), tbxOutput);
    EXPECT_EQ(fService->FindFormByName(QStringLiteral("nosuchform")), nullptr);
    EXPECT_EQ(fService->FindComponentByName(tbxOutput, QStringLiteral("POPOUTPUT")),
              tbxOutput->popOutput);
    EXPECT_EQ(fService->FindComponentByName(tbxOutput, QStringLiteral("actcopy")),
              tbxOutput->actCopy);
    EXPECT_EQ(fService->FindComponentByName(tbxOutput, QStringLiteral("nothing")), nullptr);
    // Without an owner the search gives null and does not fall back to looking through other
    // forms, although actCopy exists in the output window.
    EXPECT_EQ(fService->FindComponentByName(nullptr, QStringLiteral("actCopy")), nullptr);
}

// ---- Layouts -----------------------------------------------------------------------------------

TEST_F(GUIServiceTest, FirstStartBuildsAndWritesTheDefaultLayout)
{
    Start(false);
    // The write waits for the disk, so it comes after the window's first frame.
    EXPECT_FALSE(QFile::exists(LayoutFile(QStringLiteral("default layout"))));
    fService->SaveBuiltDefaultLayout();
    EXPECT_TRUE(QFile::exists(LayoutFile(QStringLiteral("default layout"))));
    ASSERT_EQ(fService->LayoutCount(), 1);
    EXPECT_EQ(fService->ActiveLayout(), fService->GetLayout(0));
    EXPECT_EQ(fService->ActiveLayout()->Name(), QStringLiteral("default layout"));
    // No debug layout is chosen on a first start, which SaveSettings later records as an empty
    // value.
    EXPECT_EQ(fService->DebugLayout(), nullptr);

    QDockWidget* output = Panel(QStringLiteral("TtbxOutput"));
    EXPECT_EQ(fWindow->dockWidgetArea(Panel(QStringLiteral("TtbxProjectExplorer"))),
              Qt::LeftDockWidgetArea);
    EXPECT_EQ(fWindow->dockWidgetArea(Panel(QStringLiteral("TtbxStructure"))),
              Qt::RightDockWidgetArea);
    EXPECT_EQ(fWindow->dockWidgetArea(output), Qt::BottomDockWidgetArea);
    EXPECT_EQ(Panel(QStringLiteral("TtbxProjectExplorer"))->width(), 250);
    EXPECT_EQ(Panel(QStringLiteral("TtbxStructure"))->width(), 200);
    QStringList tabs;
    // The list leaves out the panel asked about, so five names mean six tabs with Output among
    // them. The names are sorted because tab order is not checked here; capital T sorts before
    // small t, which puts TTbxBreakpoints first.
    for (QDockWidget* panel : fWindow->tabifiedDockWidgets(output))
        tabs << panel->objectName();
    tabs.sort();
    EXPECT_EQ(tabs, QStringList({"TTbxBreakpoints_dxPanel", "TtbxCallStack_dxPanel",
                                 "TtbxSearchResults_dxPanel", "TtbxTodolist_dxPanel",
                                 "TtbxWatches_dxPanel"}));
    EXPECT_TRUE(Panel(QStringLiteral("TtbxThreads"))->isHidden());

    fService->SaveSettings();
    EXPECT_EQ(MainIni().ReadString("General", "layouts.activeLayout", "?"),
              QStringLiteral("default layout"));
    // The default "?" would come back if the key were missing, so an empty string proves that the
    // key was written with no value.
    EXPECT_EQ(MainIni().ReadString("General", "layouts.debuglayout", "?"), QString());
}

TEST_F(GUIServiceTest, AFirstStartThatEndsBeforeItsFirstFrameStillWritesTheDefaultLayout)
{
    const QString file = LayoutFile(QStringLiteral("default layout"));
    // Tries the two ways a start can end early: settings saved while the service lives, and the
    // service finalized. Each pass removes the file and stops at its end, so the second pass makes
    // a new instance and is again a start without a default layout on disk.
    for (const bool finalized : {false, true}) {
        SCOPED_TRACE(finalized ? "service finalized" : "settings saved");
        QFile::remove(file);
        if (!fService)
            NewInstance();
        Start(false);
        ASSERT_FALSE(QFile::exists(file));
        if (finalized)
            Stop();
        else
            fService->SaveSettings();
        EXPECT_TRUE(QFile::exists(file));
        // Written once: a later save point leaves a file the user removed alone.
        QFile::remove(file);
        // In the finalized case Stop has already freed the service, so there is nothing left to
        // call.
        if (fService)
            fService->SaveBuiltDefaultLayout();
        EXPECT_FALSE(QFile::exists(file));
        Stop();
    }
}

TEST_F(GUIServiceTest, ALayoutSavedUnderANameComesBackAfterARestart)
{
    Start();
    // Two changes that differ from the default arrangement, so finding them after the restart
    // proves the saved file was used. The project explorer stays put and is checked as the panel
    // that should not move.
    fWindow->addDockWidget(Qt::TopDockWidgetArea, Panel(QStringLiteral("TtbxOutput")));
    Panel(QStringLiteral("TtbxStructure"))->hide();
    QSignalSpy refills(fService.get(), &TGUIService::LayoutListChanged);
    {
        TComboInputScript names({QStringLiteral("Wide Editor")});
        fService->SaveActiveLayoutAs();
        ASSERT_EQ(names.Shown.size(), 1);
        EXPECT_EQ(names.Shown[0].Caption, QStringLiteral("Save This Layout As"));
        EXPECT_EQ(names.Shown[0].Label, QStringLiteral("Enter name:"));
        EXPECT_EQ(names.Shown[0].Text, QStringLiteral("default layout"));
        EXPECT_EQ(names.Shown[0].Items, QStringList({"default layout"}));
    }
    // One save must announce the changed list once, not once for each step of the save.
    EXPECT_EQ(refills.count(), 1);
    EXPECT_TRUE(QFile::exists(LayoutFile(QStringLiteral("Wide Editor"))));
    EXPECT_EQ(fService->ActiveLayout()->Name(), QStringLiteral("Wide Editor"));

    Restart();
    EXPECT_EQ(fService->LayoutCount(), 2);
    EXPECT_EQ(fService->ActiveLayout()->Name(), QStringLiteral("Wide Editor"));
    EXPECT_EQ(fWindow->dockWidgetArea(Panel(QStringLiteral("TtbxOutput"))), Qt::TopDockWidgetArea);
    EXPECT_TRUE(Panel(QStringLiteral("TtbxStructure"))->isHidden());
    EXPECT_EQ(fWindow->dockWidgetArea(Panel(QStringLiteral("TtbxProjectExplorer"))),
              Qt::LeftDockWidgetArea);
}

TEST_F(GUIServiceTest, AnActiveLayoutThatExistsIsUsedWithoutBuildingTheDefault)
{
    Start();
    {
        TComboInputScript names({QStringLiteral("mine")});
        fService->SaveActiveLayoutAs();
    }
    // With its file gone, the default layout would be written again if this start built it, so the
    // file's absence afterwards shows that it was not built.
    QFile::remove(LayoutFile(QStringLiteral("default layout")));
    Restart();
    EXPECT_EQ(fService->ActiveLayout()->Name(), QStringLiteral("mine"));
    // The default layout stays in the list even without a file, and the lookup ignores case.
    EXPECT_NE(fService->FindLayout(QStringLiteral("DEFAULT LAYOUT")), nullptr);
    EXPECT_FALSE(QFile::exists(LayoutFile(QStringLiteral("default layout"))));
}

TEST_F(GUIServiceTest, AnActiveLayoutWhoseFileHasGoneFallsBackToTheDefault)
{
    Start();
    {
        TComboInputScript names({QStringLiteral("gone")});
        fService->SaveActiveLayoutAs();
    }
    // The name stays the active one in the settings that Restart saves, but SaveSettings does not
    // write the layout file again, so the new start finds a name without a file.
    QFile::remove(LayoutFile(QStringLiteral("gone")));
    Restart();
    EXPECT_EQ(fService->ActiveLayout()->Name(), QStringLiteral("default layout"));
    EXPECT_EQ(fService->FindLayout(QStringLiteral("gone")), nullptr);
}

TEST_F(GUIServiceTest, ListsOnlyLayoutFilesAndNamesThemAfterTheWholeFileName)
{
    // Only names that end in ".layout" count, so "notes.txt" and "c.layou" are passed over. One
    // suffix is taken off, which turns "x.layout.layout" into "x.layout".
    for (const char* name : {"b.layout", "A.layout", "x.layout.layout", "notes.txt", "c.layou"}) {
        QFile file(AppPaths.LayoutsFolder + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A folder with a fitting name must not be listed as a layout.
    QDir().mkpath(AppPaths.LayoutsFolder + QStringLiteral("folder.layout"));
    fService->Initialize();
    fService->LoadSettings();
    QStringList names;
    for (int i = 0; i < fService->LayoutCount(); ++i)
        names << fService->GetLayout(i)->Name();
    // The files come sorted without regard to case, A before b, and the default layout follows
    // them because it has no file here.
    EXPECT_EQ(names, QStringList({"A", "b", "x.layout", "default layout"}));
    EXPECT_EQ(fService->FindLayout("x.layout")->FileName(), LayoutFile("x.layout"));
}

TEST_F(GUIServiceTest, AnUnreadableLayoutIsReportedAndTheArrangementKept)
{
    const struct
    {
        const char* Case;
        // A byte array, since one case contains zero bytes: its explicit length of 10 keeps the
        // two at the end, where a plain C string would stop at the first.
        QByteArray Content;
    } cases[] = {
        {"not an ini file", QByteArray("\x89PNG\r\n\x1a\n\0\0", 10)},
        {"no version", "[Layout]\nState=AAAA\n"},
        {"other version", "[Layout]\nVersion=2\nState=AAAA\n"},
        {"bad base64", "[Layout]\nVersion=1\nState=@@@\n"},
        {"not a window state", "[Layout]\nVersion=1\nState=aGVsbG8gd29ybGQ=\n"},
    };
    Start();
    for (const auto& c : cases) {
        QFile file(LayoutFile(QStringLiteral("broken")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.Content);
        file.close();
        // Reads the folder again so that FindLayout knows "broken". The output is cleared
        // afterwards, so that startsWith sees only what the failed load writes.
        fService->LoadSettings();
        tbxOutput->Clear();
        const QByteArray before = fWindow->saveState();

        fService->SetActiveLayout(fService->FindLayout(QStringLiteral("broken")));
        EXPECT_EQ(fWindow->saveState(), before) << c.Case;
        EXPECT_TRUE(OutputText().startsWith(QStringLiteral("Can not load the layout \"broken\"")))
            << c.Case << ": " << qPrintable(OutputText());
        // The flag has to be reset on the failure path too, or the service would look busy from
        // then on.
        EXPECT_FALSE(fService->State().testFlag(lssActivating));
    }
}

TEST_F(GUIServiceTest, AStartWithAnUnreadableLayoutUsesTheDefaultArrangement)
{
    // Covers a damaged layout of the user's and a damaged default layout, where the fallback
    // cannot come from the default's own file and must be built.
    for (const char* name : {"broken", "default layout"}) {
        SCOPED_TRACE(name);
        QFile file(LayoutFile(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Layout]\nVersion=1\nState=@@@\n");
        file.close();
        // Setting the value in memory is enough, because Start reads the shared ini object and
        // this test does not reload it from disk.
        MainIni().WriteString("General", "layouts.activeLayout", QString::fromLatin1(name));
        Start();
        EXPECT_TRUE(OutputText().startsWith(
            QStringLiteral("Can not load the layout \"%1\": ").arg(QString::fromLatin1(name))))
            << qPrintable(OutputText());
        EXPECT_TRUE(OutputText().contains("(the default arrangement is used)"));
        EXPECT_EQ(fWindow->dockWidgetArea(Panel(QStringLiteral("TtbxProjectExplorer"))),
                  Qt::LeftDockWidgetArea);
        EXPECT_EQ(fWindow->dockWidgetArea(Panel(QStringLiteral("TtbxStructure"))),
                  Qt::RightDockWidgetArea);
        EXPECT_EQ(fWindow->tabifiedDockWidgets(Panel(QStringLiteral("TtbxOutput"))).size(), 5);
        EXPECT_TRUE(Panel(QStringLiteral("TtbxThreads"))->isHidden());
        // The file is left for the user to mend or replace.
        EXPECT_TRUE(QFile::exists(LayoutFile(QString::fromLatin1(name))));
        Stop();
        NewInstance();
    }
}

// A layout file whose state was changed after it was written, and one from before states had a
// checksum (the key removed), saved with the structure panel moved to the left.
namespace {

// Changes only the keys that aChange touches. A new State therefore keeps the old Checksum, which
// is what makes the two disagree. Nothing reaches the disk before UpdateFile.
void RewriteLayout(const QString& aFile, const std::function<void(TMemIniFile&)>& aChange)
{
    TMemIniFile ini(aFile);
    aChange(ini);
    ini.UpdateFile();
}

} // namespace

TEST_F(GUIServiceTest, AStateChangedAfterItWasSavedIsRefusedBeforeQtSeesIt)
{
    Start();
    // Saved with the panel on the left and then moved back to the right, so that a successful
    // restore can be seen as a move.
    fWindow->addDockWidget(Qt::LeftDockWidgetArea, Panel(QStringLiteral("TtbxStructure")));
    const QString file = LayoutFile(QStringLiteral("flipped"));
    SaveDockingLayout(*fWindow, file);
    fWindow->addDockWidget(Qt::RightDockWidgetArea, Panel(QStringLiteral("TtbxStructure")));
    const QByteArray state = QByteArray::fromBase64(
        TMemIniFile(file).ReadString("Layout", "State", QString()).toLatin1());
    // Guards against a trivially short state and keeps the three positions apart: with 200 bytes
    // they would be 0, 100 and 199.
    ASSERT_GT(state.size(), 100);
    fService->LoadSettings();
    for (const qsizetype at : {qsizetype(0), state.size() / 2, state.size() - 1}) {
        SCOPED_TRACE(at);
        QByteArray damaged = state;
        // Flips a single bit and encodes the bytes again, so the base64 stays valid and only the
        // checksum can reveal the change.
        damaged[at] = char(damaged[at] ^ 0x10);
        RewriteLayout(file, [&](TMemIniFile& aIni) {
            aIni.WriteString("Layout", "State", QString::fromLatin1(damaged.toBase64()));
        });
        tbxOutput->Clear();
        const QByteArray before = fWindow->saveState();
        fService->SetActiveLayout(fService->FindLayout(QStringLiteral("flipped")));
        EXPECT_EQ(fWindow->saveState(), before);
        EXPECT_TRUE(OutputText().contains("is damaged: its state does not match its checksum"))
            << qPrintable(OutputText());
        // The marker must not remain after a refusal, or the next start would take it for a crash
        // during the restore and set the layout aside.
        EXPECT_FALSE(QFile::exists(AppPaths.LayoutsFolder + ".restoring-layout"));
    }

    // Put back as it was, it restores.
    RewriteLayout(file, [&](TMemIniFile& aIni) {
        aIni.WriteString("Layout", "State", QString::fromLatin1(state.toBase64()));
    });
    fService->SetActiveLayout(fService->FindLayout(QStringLiteral("flipped")));
    EXPECT_EQ(fWindow->dockWidgetArea(Panel(QStringLiteral("TtbxStructure"))),
              Qt::LeftDockWidgetArea);

    // A state from before checksums is tried on a scratch window, and then restored.
    fWindow->addDockWidget(Qt::RightDockWidgetArea, Panel(QStringLiteral("TtbxStructure")));
    RewriteLayout(file, [](TMemIniFile& aIni) { aIni.DeleteKey("Layout", "Checksum"); });
    tbxOutput->Clear();
    fService->SetActiveLayout(fService->FindLayout(QStringLiteral("flipped")));
    EXPECT_EQ(fWindow->dockWidgetArea(Panel(QStringLiteral("TtbxStructure"))),
              Qt::LeftDockWidgetArea);
    // A missing checksum alone is no reason for a message; the layout loads silently.
    EXPECT_EQ(OutputText(), QString());
}

TEST_F(GUIServiceTest, ALayoutThatTheLastStartDiedRestoringIsSetAsideAtTheNextStart)
{
    for (const char* name : {"mine", "default layout"}) {
        SCOPED_TRACE(name);
        const QString layout = QString::fromLatin1(name);
        Start();
        // Gives "mine" a file to be set aside. For the default layout it writes over the file that
        // Start has just made.
        SaveDockingLayout(*fWindow, LayoutFile(layout));
        MainIni().WriteString("General", "layouts.activeLayout", layout);
        // What a start that crashed inside the restore leaves behind.
        QFile marker(AppPaths.LayoutsFolder + ".restoring-layout");
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(layout.toUtf8());
        marker.close();
        Stop();
        NewInstance();
        Start();

        // The default layout is built and written anew; another one is gone.
        EXPECT_EQ(QFile::exists(LayoutFile(layout)), layout == "default layout");
        EXPECT_TRUE(QFile::exists(LayoutFile(layout) + ".unreadable"));
        // Asks the disk again. The marker must be used up, or each later start would set a layout
        // aside once more.
        EXPECT_FALSE(marker.exists());
        EXPECT_TRUE(OutputText().startsWith(
            QStringLiteral("Velmor stopped while it restored the layout \"%1\" at its last start; "
                           "the layout is set aside as %2; the default arrangement is used.")
                .arg(layout, LayoutFile(layout) + ".unreadable")))
            << qPrintable(OutputText());
        EXPECT_EQ(fService->ActiveLayout()->Name(), QStringLiteral("default layout"));
        EXPECT_EQ(fWindow->dockWidgetArea(Panel(QStringLiteral("TtbxProjectExplorer"))),
                  Qt::LeftDockWidgetArea);
        Stop();
        // The set-aside copy and the rebuilt default layout would otherwise carry over into the
        // next pass.
        QDir(AppPaths.LayoutsFolder).removeRecursively();
        QDir().mkpath(AppPaths.LayoutsFolder);
        NewInstance();
    }
}

TEST_F(GUIServiceTest, StateIsActivatingOnlyWhileALayoutIsApplied)
{
    Start();
    bool seenActivating = false;
    QObject::connect(Panel(QStringLiteral("TtbxOutput")), &QDockWidget::dockLocationChanged,
                     fService.get(),
                     [&] { seenActivating = fService->State().testFlag(lssActivating); });
    // Moves the panel away from where the layout has it, so that applying the layout must move it
    // back and send dockLocationChanged while the flag is set.
    Panel(QStringLiteral("TtbxOutput"))->hide();
    fWindow->addDockWidget(Qt::TopDockWidgetArea, Panel(QStringLiteral("TtbxOutput")));
    seenActivating = false;
    // Applying the layout that is already active is not skipped; it puts the window back to what
    // was saved.
    fService->SetActiveLayout(fService->ActiveLayout());
    EXPECT_TRUE(seenActivating);
    EXPECT_FALSE(fService->State().testFlag(lssActivating));
    EXPECT_EQ(fWindow->dockWidgetArea(Panel(QStringLiteral("TtbxOutput"))),
              Qt::BottomDockWidgetArea);
    EXPECT_THROW(fService->SetActiveLayout(nullptr), EAssertionFailed);
}

TEST_F(GUIServiceTest, SaveAsRefusesANameThatIsNoFileNameAndAsksAgain)
{
    Start();
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    prompts.Answer(mrOk);
    // Linux allows "<" in a file name, but the service refuses it, and "../up" would leave the
    // folder. Each refusal shows one error and asks again; the empty third answer cancels and ends
    // the loop.
    TComboInputScript names({QStringLiteral("a<b"), QStringLiteral("../up"), QString()});
    fService->SaveActiveLayoutAs();
    ASSERT_EQ(prompts.Requests().size(), 2);
    for (const TPromptRequest& r : prompts.Requests()) {
        EXPECT_EQ(r.Title, QStringLiteral("Error"));
        EXPECT_EQ(r.Text, QStringLiteral("Layout name must be valid filename!"));
    }
    EXPECT_EQ(fService->LayoutCount(), 1);
    EXPECT_EQ(QDir(AppPaths.LayoutsFolder).entryList(QDir::Files),
              QStringList({"default layout.layout"}));
}

TEST_F(GUIServiceTest, SaveAsOverANameThatDiffersInCaseAsksAndTakesTheNewSpelling)
{
    Start();
    {
        TComboInputScript names({QStringLiteral("Mine")});
        fService->SaveActiveLayoutAs();
    }
    TTestPrompts prompts;
    prompts.Answer(mrNo); // "Cancel": asked again
    prompts.Answer(mrYes);
    // The first "MINE" meets the No and leads to a second name dialog; the second meets the Yes
    // and is saved.
    TComboInputScript names({QStringLiteral("MINE"), QStringLiteral("MINE")});
    fService->SaveActiveLayoutAs();

    ASSERT_EQ(prompts.Requests().size(), 2);
    const TPromptRequest& r = prompts.Requests().first();
    EXPECT_EQ(r.Title, QStringLiteral("Confirm"));
    EXPECT_EQ(r.Text, QStringLiteral(
                          "There is already a layout named 'MINE'\r\nDo you want to override it?"));
    EXPECT_EQ(r.Icon, mtWarning);
    EXPECT_EQ(r.Buttons, (QList<TPromptButton>{{mrYes, QStringLiteral("Yes, Override!")},
                                               {mrNo, QStringLiteral("Cancel")}}));
    // Still the default and one other: the renamed layout takes the place of "Mine". Where file
    // names are case-sensitive, the old file must be deleted as well, or both would be listed at
    // the next start.
    EXPECT_EQ(fService->LayoutCount(), 2);
    EXPECT_EQ(fService->ActiveLayout()->Name(), QStringLiteral("MINE"));
    EXPECT_TRUE(QFile::exists(LayoutFile(QStringLiteral("MINE"))));
    EXPECT_FALSE(QFile::exists(LayoutFile(QStringLiteral("Mine"))));
}

TEST_F(GUIServiceTest, SaveThatCannotWriteShowsTheErrorAndKeepsTheLayoutActive)
{
    Start();
    QFile::remove(LayoutFile(QStringLiteral("default layout")));
    // A folder in the file's place makes the write fail for any user, whereas removed permissions
    // would not stop root.
    QDir().mkpath(LayoutFile(QStringLiteral("default layout")));
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    fService->SaveActiveLayout();
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_EQ(prompts.Requests().first().Title, QStringLiteral("Error"));
    EXPECT_TRUE(prompts.Requests().first().Text.contains(QStringLiteral("default layout.layout")));
    EXPECT_EQ(fService->ActiveLayout()->Name(), QStringLiteral("default layout"));
}

TEST_F(GUIServiceTest, ALayoutNameThatLeavesTheFolderIsNeverWritten)
{
    Start();
    // SetName bypasses the check in the name dialog, so SaveActiveLayout has to check the name
    // itself before it builds a path.
    fService->ActiveLayout()->SetName(QStringLiteral("../escaped"));
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    fService->SaveActiveLayout();
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_EQ(prompts.Requests().first().Text,
              QStringLiteral("Layout name must be valid filename!"));
    EXPECT_FALSE(QFile::exists(AppPaths.SettingsFolder + QStringLiteral("escaped.layout")));
}

TEST_F(GUIServiceTest, AFirstStartThatCannotWriteTheDefaultLayoutSaysSoAndWhyOnTheOutput)
{
    // AppPaths is shared with the other tests, so the folder is put back as soon as the start is
    // over.
    const QString saved = AppPaths.LayoutsFolder;
    QTemporaryDir dir;
    // The parent "missing" does not exist, so opening the file fails with ENOENT, whose system
    // text is expected in the message below.
    AppPaths.LayoutsFolder = dir.path() + QStringLiteral("/missing/layouts/");
    Start();
    AppPaths.LayoutsFolder = saved;
    const QString output = OutputText();
    EXPECT_TRUE(output.startsWith(QStringLiteral("Can not write the layout to disk! ")))
        << qPrintable(output);
    EXPECT_TRUE(output.contains(QString::fromLocal8Bit(std::strerror(ENOENT))))
        << qPrintable(output);
    EXPECT_TRUE(output.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(output.count(QStringLiteral("\r\n")), 1) << "one line";
    // A failed write does not undo the arrangement; the window is still laid out as the default.
    EXPECT_EQ(fWindow->dockWidgetArea(Panel(QStringLiteral("TtbxProjectExplorer"))),
              Qt::LeftDockWidgetArea);
}

TEST_F(GUIServiceTest, RemovingTheDebugLayoutClearsItAndDeletesItsFile)
{
    Start();
    {
        // Two saves take the answers in turn. The second makes "editing" active, which leaves
        // "debugging" free to be removed.
        TComboInputScript names({QStringLiteral("debugging"), QStringLiteral("editing")});
        fService->SaveActiveLayoutAs();
        fService->SaveActiveLayoutAs();
    }
    TIDELayout* debugging = fService->FindLayout(QStringLiteral("debugging"));
    fService->SetDebugLayout(debugging);
    EXPECT_EQ(fService->LayoutBoxItems(),
              QStringList({"default layout", "debugging <debug layout>", "editing"}));
    fService->SaveSettings();
    EXPECT_EQ(MainIni().ReadString("General", "layouts.debuglayout", ""),
              QStringLiteral("debugging"));

    // Created after the saves and SetDebugLayout, so it counts only what the removal sends.
    QSignalSpy refills(fService.get(), &TGUIService::LayoutListChanged);
    fService->RemoveLayout(debugging);
    EXPECT_EQ(refills.count(), 1);
    EXPECT_EQ(fService->DebugLayout(), nullptr);
    EXPECT_EQ(fService->LayoutCount(), 2);
    EXPECT_FALSE(QFile::exists(LayoutFile(QStringLiteral("debugging"))));
    fService->SaveSettings();
    // The key is written as empty and does not keep the removed name, which a later start would
    // look for in vain.
    EXPECT_EQ(MainIni().ReadString("General", "layouts.debuglayout", "?"), QString());

    // The active layout cannot be removed; another one has to be made active first.
    EXPECT_THROW(fService->RemoveLayout(fService->ActiveLayout()), EAssertionFailed);
}
