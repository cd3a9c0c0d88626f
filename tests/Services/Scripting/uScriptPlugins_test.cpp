// Plug-ins loaded through the real start-up: real folders in the temporary settings folder and
// the shipped plug-ins folder of the build tree, the real interpreter, the real main window.
#include "../EditorTestSupport.h"

#include "Services/Scripting/delPython.h"
#include "Services/Scripting/dpObjects.h"
#include "Services/Scripting/uSvcPythonScripting.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcGUI.h"
#include "Services/uToolWindows.h"
#include "Toolboxes/uTbxOutput.h"
#include "uMainDataModule.h"
#include "uMainRibbon.h"

#include <QComboBox>
#include <QDir>
#include <QToolButton>

#include <gmock/gmock.h>

using ::testing::HasSubstr;

namespace {

// Line ends as the output window keeps them do not matter here.
std::string Lf(QString aText)
{
    // Taken by value because replace edits the string in place. Expected texts with CR LF go
    // through here too, so both sides of a comparison have the same line ends.
    return aText.replace("\r\n", "\n").toStdString();
}

// The dictionary has no "name" key, so the loader must add it before the handlers run, or both
// would raise KeyError. The counter lives in the module: it grows with repeated activation and
// starts again at 1 after a fresh import.
const QByteArray kGoodPlugin = R"(
activations = 0
def on_activate():
    global activations
    activations += 1
    print("activated " + velmor_plugin["name"])
def on_deactivate():
    print("deactivated " + velmor_plugin["name"])
velmor_plugin = {"description": "d", "version": "2.1",
                 "onActivate": on_activate, "onDeactivate": on_deactivate}
)";

// Nothing is started in SetUp: each test passes its own folders and options to Start, which has to
// write the files before the interpreter looks for them.
class Plugins : public ::testing::Test
{
protected:
    // Writes the plug-in folders, then starts the IDE as the program does.
    void Start(const QMap<QString, QByteArray>& aPluginFiles, const QStringList& aDisabled = {},
               bool aDeferred = false)
    {
        // Keys are paths below the plug-ins folder. For "a_good/main.py" the folder a_good is made
        // and then the file written; a key that ends with a slash makes just that folder.
        for (auto it = aPluginFiles.begin(); it != aPluginFiles.end(); ++it) {
            const QString path = home.SettingsFolder() + "plugins/" + it.key();
            QDir().mkpath(QFileInfo(path).path());
            if (!it.key().endsWith('/'))
                home.WriteSettingsFile("plugins/" + it.key(), it.value());
        }
        RunUnitStartup();
        form = std::make_unique<TMainForm>();
        actions = std::make_unique<TMainDataModule>();
        // The lambda below reads the global and not the member, so the global must be set before
        // the ribbon asks for its actions.
        MainDataModule = actions.get();
        form->CreateRibbon([](const QString& aName) { return MainDataModule->Action(aName); });
        engine = PythonEngine();
        // A runaway plug-in is stopped quickly here; the program waits longer.
        engine->LongRunDelayMs = 50;
        // Both limits have to be in place before the plug-ins load, because some tests load
        // modules that never end.
        PythonScriptingSupport->PluginTimeLimitMs = 300;
        // As the program starts it: the interpreter waits for the first frame.
        PythonScriptingSupport->SetStartDeferred(aDeferred);
        // With a deferred start the form has already been told that the application is loaded
        // while the registry was still empty, so the box must be filled again when the plug-ins
        // come.
        PythonScriptingSupport->OnDeferredStart = [this] { form->FillPluginsCombo(); };
        TServiceManager::InitializeServices();
        // Must be set before the scripting service loads the plug-ins, since that pass decides
        // which of them to activate.
        AppOptions->PluginOptions()->DisabledPluginNames = aDisabled;
        // The services' whole application-loaded pass needs loaded settings; this is its plug-in
        // part.
        PythonScriptingSupport->ApplicationLoaded();
        // Comes after the plug-ins, so that with an immediate start they are already in the
        // registry.
        form->ApplicationLoaded();
    }

    void TearDown() override
    {
        // A test that fails early may leave either pointer null, so each is checked.
        if (PythonScriptingSupport) {
            PythonScriptingSupport->SetStartDeferred(false);
            // The callback captures this fixture and its form, and the service can outlive both,
            // so it is removed before the form goes.
            PythonScriptingSupport->OnDeferredStart = nullptr;
        }
        if (engine)
            engine->LongRunDelayMs = 2000;
        // The form goes before the actions its ribbon was built from, and the global is cleared
        // before the object it points to is deleted.
        form.reset();
        MainDataModule = nullptr;
        actions.reset();
    }

    TScriptPlugin* Plugin(const QString& aName)
    {
        return PythonScriptingSupport->PluginRegistry()->FindByName(aName);
    }

    // In registry order, which is the order of loading, with repeated names kept.
    QStringList Names()
    {
        QStringList names;
        TPluginRegistry* registry = PythonScriptingSupport->PluginRegistry();
        for (int i = 0; i < registry->PluginCount(); ++i)
            names << registry->GetPlugin(i)->Name();
        return names;
    }

    // What the real output window shows.
    std::string Written() const
    {
        // Without a window the text says so, and a failing match then shows the cause.
        return tbxOutput ? Lf(tbxOutput->Memo()->text()) : std::string("<no output window>");
    }

    // A failed evaluation gives a text that no expected value equals, so callers can compare
    // without a null check.
    QString EvalText(const QString& aExpression)
    {
        std::unique_ptr<TdpObject> value = PythonScriptingSupport->Eval(aExpression);
        return value ? engine->ObjectToText(value->PyObj()) : QString("<failed>");
    }

    // Declared first and so destroyed last: the temporary settings folder outlasts the form and
    // the actions.
    TCoreTestHome home;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainDataModule> actions;
    TPythonEngine* engine = nullptr;
};

} // namespace

TEST_F(Plugins, TheShippedExampleLoadsAndShowsInThePluginsBox)
{
    Start({});
    ASSERT_TRUE(PythonScriptingSupport->IsStarted());
    TScriptPlugin* example = Plugin("hello_velmor");
    ASSERT_NE(example, nullptr);
    EXPECT_EQ(example->Status, psOK);
    EXPECT_TRUE(example->IsAlive());
    EXPECT_EQ(example->Version(), "1.0");
    // Exactly one activation, seen from the main namespace without an import, shows that the
    // handler ran once and that the package is bound there under its folder name.
    EXPECT_EQ(EvalText("hello_velmor.main.activations"), "1");
    QComboBox* box = form->Ribbon().cbxPlugins;
    ASSERT_EQ(box->count(), 1);
    // The trailing space belongs to the status text: a good plug-in shows its name and a space, a
    // broken one its name and " (Broken!)".
    EXPECT_EQ(box->itemText(0), "hello_velmor ");

    // The reload button deactivates and activates the selected plug-in, importing it again.
    box->setCurrentIndex(0);
    form->Ribbon().btnReloadPlugin->click();
    EXPECT_EQ(EvalText("hello_velmor.main.activations"), "1"); // a fresh module counts anew
    EXPECT_THAT(Written(), HasSubstr(Lf("Deactivated plugin \"hello_velmor\".\r\n")));
    // The pointer was taken before the reload, so the registry keeps the same plug-in object and
    // only the Python module is new.
    EXPECT_TRUE(example->IsAlive());
    EXPECT_EQ(box->count(), 1);
}

TEST_F(Plugins, BadPluginsGetTheirStatusAndAMessageAndTheOthersStillRun)
{
    // The least a plug-in needs in order to register. In c_import it stands after the failing
    // import and is never reached.
    const QByteArray registered = "velmor_plugin = {'onActivate': lambda: None}\n";
    // The leading letters fix the load order, which the index column further down depends on.
    // j_no_main has no main.py and stray.py is not in a folder, so neither becomes a plug-in at
    // all.
    Start({{"a_good/main.py", kGoodPlugin},
           {"b_syntax/main.py", "def (:\n"},
           {"c_import/main.py", "import no_such_module_here\n" + registered},
           {"d_exits/main.py", "raise SystemExit(3)\n"},
           {"e_loops/main.py", "while True:\n    pass\n"},
           {"f_unregistered/main.py", "x = 1\n"},
           {"g_not_a_dict/main.py", "velmor_plugin = ['onActivate']\n"},
           {"h-dash/main.py", registered},
           {"i\"quote/main.py", registered},
           {"hello_velmor/main.py", registered},
           {"j_no_main/other.py", registered},
           {"stray.py", registered},
           {"k_no_activate/main.py", "velmor_plugin = {}\n"},
           {"l_handler_loops/main.py", "def spin():\n    while True:\n        pass\n"
                                       "velmor_plugin = {'onActivate': spin}\n"},
           {"m_handler_exits/main.py",
            "def leave():\n    raise SystemExit('bye')\nvelmor_plugin = {'onActivate': leave}\n"},
           {"n_disabled/main.py", kGoodPlugin}},
          {"N_DISABLED"});
    ASSERT_TRUE(PythonScriptingSupport->IsStarted());
    // The global folder first, then the user folder, each in name order.
    EXPECT_EQ(Names(),
              QStringList({"hello_velmor", "a_good", "b_syntax", "c_import", "d_exits", "e_loops",
                           "f_unregistered", "g_not_a_dict", "h-dash", "hello_velmor", "i\"quote",
                           "k_no_activate", "l_handler_loops", "m_handler_exits", "n_disabled"}));
    // Taken once, before the script at the end of the test adds its own output.
    const std::string written = Written();
    struct TCase
    {
        // Place in the registry. The shipped hello_velmor has place 0 and is not in the table, so
        // the user's a_good is 1.
        int Index;
        TScriptPluginStatus Status;
        bool Active;
        const char* LoadOutput;
    };
    // Code that fails or is stopped while importing never registers, hence the missing
    // registration in 2 to 5; the endless loop ends in KeyboardInterrupt at the time limit. 8 to
    // 10 are refused for their name before any import. In 12 and 13 only the handler goes wrong,
    // and the plug-in still counts as active. 14 loads but is not activated, and its disabled name
    // matches in spite of the capitals.
    const TCase cases[] = {
        {1, psOK, true, ""},
        {2, psMissingRegistration, false, "SyntaxError"},
        {3, psMissingRegistration, false, "ModuleNotFoundError"},
        {4, psMissingRegistration, false, "SystemExit: 3"},
        {5, psMissingRegistration, false, "KeyboardInterrupt"},
        {6, psMissingRegistration, false,
         "Plugin imported successfuly but it did not register a plugin!"},
        {7, psMissingRegistration, false, "did not register"},
        {8, psContainsErrors, false,
         "Plugin cannot be imported successfuly!\r\n Exception.Message: invalid plug-in folder "
         "name"},
        {9, psContainsErrors, false, " Exception.Message: a plug-in of this name is registered"},
        {10, psContainsErrors, false, "invalid plug-in folder name"},
        {11, psOK, false, ""},
        {12, psOK, true, ""},
        {13, psOK, true, ""},
        {14, psOK, false, ""},
    };
    for (const TCase& c : cases) {
        // Looked up by place because hello_velmor is there twice and a search by name could not
        // tell them apart.
        TScriptPlugin* plugin = PythonScriptingSupport->PluginRegistry()->GetPlugin(c.Index);
        SCOPED_TRACE(plugin->Name().toStdString());
        EXPECT_EQ(plugin->Status, c.Status);
        EXPECT_EQ(plugin->IsActive(), c.Active);
        EXPECT_THAT(plugin->OutputFromLoading.toStdString(), HasSubstr(c.LoadOutput));
        // What a plug-in keeps about its loading must also have been shown to the user, in the
        // same words.
        if (!plugin->OutputFromLoading.isEmpty()) {
            EXPECT_THAT(written, HasSubstr(Lf(plugin->OutputFromLoading)));
        }
        EXPECT_EQ(plugin->StatusText(),
                  plugin->Name() + (c.Status == psOK ? QString(" ") : QString(" (Broken!)")));
    }
    EXPECT_THAT(written, HasSubstr("INTERNAL PYTHON: activated a_good"));
    // An empty dictionary registers correctly, so the status is good, but with no handler to call
    // the activation fails and the plug-in stays inactive.
    EXPECT_THAT(written, HasSubstr(Lf("Activation of plugin \"k_no_activate\" failed.\r\n")));
    // This plug-in has the same source as a_good, so the line would be there had its handler run.
    EXPECT_THAT(written, Not(HasSubstr("activated n_disabled")));
    EXPECT_EQ(Plugin("a_good")->Description(), "d");
    EXPECT_EQ(Plugin("f_unregistered")->Description(), "");

    // The interpreter is still there and works.
    QStringList buffer;
    // Run after two endless loops and two SystemExits, this shows that none of them ended the
    // interpreter or left an interrupt pending.
    EXPECT_TRUE(PythonScriptingSupport->ExecuteScript("print(6 * 7)", &buffer));
    EXPECT_EQ(buffer, QStringList({"42"}));
}

TEST_F(Plugins, ADeferredStartLoadsAndActivatesThePluginsWhenItComes)
{
    Start({{"a_good/main.py", kGoodPlugin}, {"b_off/main.py", kGoodPlugin}}, {"b_off"}, true);
    // The application has loaded; nothing of Python has run yet.
    EXPECT_FALSE(PythonScriptingSupport->IsStarted());
    EXPECT_EQ(PythonScriptingSupport->PluginRegistry()->PluginCount(), 0);
    EXPECT_EQ(form->Ribbon().cbxPlugins->count(), 0);

    EXPECT_TRUE(PythonScriptingSupport->StartDeferred());
    EXPECT_EQ(Names(), QStringList({"hello_velmor", "a_good", "b_off"}));
    EXPECT_TRUE(Plugin("a_good")->IsAlive());
    EXPECT_FALSE(Plugin("b_off")->IsActive());
    EXPECT_THAT(Written(), HasSubstr("INTERNAL PYTHON: activated a_good"));
    // The shipped plug-in, a_good and the disabled b_off: the box lists what is loaded, active or
    // not.
    EXPECT_EQ(form->Ribbon().cbxPlugins->count(), 3);

    // Once is all: a second call neither loads nor activates again.
    EXPECT_TRUE(PythonScriptingSupport->StartDeferred());
    EXPECT_EQ(Names().size(), 3);
    // A second activation of the same module would make this 2.
    EXPECT_EQ(EvalText("a_good.main.activations"), "1");
}

TEST_F(Plugins, AScriptRunBeforeTheDeferredStartStartsItFirst)
{
    Start({{"a_good/main.py", kGoodPlugin}}, {}, true);
    ASSERT_FALSE(PythonScriptingSupport->IsStarted());
    QStringList buffer;
    // The script reads a counter inside the plug-in, so it can only work if the whole start,
    // activation included, is over before its first line runs.
    EXPECT_TRUE(PythonScriptingSupport->ExecuteScript("print(a_good.main.activations)", &buffer));
    EXPECT_EQ(buffer, QStringList({"1"}));
    // The hidden start also calls OnDeferredStart, which puts the shipped plug-in and a_good into
    // the box.
    EXPECT_EQ(form->Ribbon().cbxPlugins->count(), 2);
}

TEST_F(Plugins, ReloadingABrokenPluginLoadsItAgain)
{
    Start({{"fixable/main.py", "velmor_plugin = 1\n"}});
    TScriptPlugin* plugin = Plugin("fixable");
    ASSERT_EQ(plugin->Status, psMissingRegistration);
    // With true, deactivating a plug-in that is not active is allowed; with false it is an
    // assertion failure, as the last line of the test shows.
    plugin->Deactivate(true);
    // The file is unchanged, so loading it again fails again, and only a message tells of it.
    plugin->Activate(false);
    EXPECT_THAT(Written(), HasSubstr(Lf("Cannot activate plugin \"fixable\"!\r\n")));

    // Python matches its cached bytecode by source time in whole seconds and by size. A file
    // written twice within a second must therefore differ in length to be compiled anew.
    home.WriteSettingsFile("plugins/fixable/main.py", kGoodPlugin + "\n# fixed, longer\n");
    plugin->Activate(false);
    EXPECT_EQ(plugin->Status, psOK);
    EXPECT_TRUE(plugin->IsAlive());
    plugin->Deactivate(false);
    EXPECT_FALSE(plugin->IsAlive());
    EXPECT_THAT(Written(), HasSubstr("INTERNAL PYTHON: deactivated fixable"));
    EXPECT_THROW(plugin->Deactivate(false), EAssertionFailed);
}

TEST_F(Plugins, AStaleConstantsModuleIsWrittenAgainAtStartAndReachesScripts)
{
    home.WriteSettingsFile("plugins/velmorlib_auto.py", "stale = 1\n");
    Start({});
    const QByteArray written = home.ReadSettingsFile("plugins/velmorlib_auto.py");
    const QList<QByteArray> lines = written.split('\n');
    // Splitting after the last line end leaves one empty piece, hence 14 and not 13.
    ASSERT_EQ(lines.size(), 14); // 13 lines, each ended by CR LF
    EXPECT_TRUE(lines[0].startsWith("# This is an auto generated module by Velmor. "));
    EXPECT_EQ(lines[1], "eetDocumentModified = 0\r");
    EXPECT_EQ(lines[12], "eetxxxProjectLoaded = 11\r");
    // These names are used without any import, so the start must have put them into the main
    // namespace, with ide being the same object the core module holds.
    EXPECT_EQ(EvalText("(eetMRUChange, ide is __import__('velmorlib_core').ide, reload.__name__, "
                       "isinstance(__interactive_console, __import__('code').InteractiveConsole))"),
              "(10, True, 'reload', True)");
    // Python takes the first match on the path, so a module in the global folder wins over one of
    // the same name in the user's folder.
    EXPECT_EQ(EvalText("sys.path.index(" +
                       QString("r'%1'").arg(QDir::cleanPath(AppPaths.GlobalPluginsFolder)) +
                       ") < sys.path.index(" +
                       QString("r'%1'").arg(QDir::cleanPath(AppPaths.UserPluginsFolder)) + ")"),
              "True");
}

TEST_F(Plugins, AnUnwritableConstantsModuleTurnsScriptingOffAndTheIDEStays)
{
    // A folder that is not empty takes the name of the file, so it can neither be opened for
    // writing nor simply removed.
    QDir().mkpath(home.SettingsFolder() + "plugins/velmorlib_auto.py/blocked");
    Start({{"never/main.py", kGoodPlugin}});
    EXPECT_FALSE(PythonScriptingSupport->IsStarted());
    EXPECT_THAT(Written(),
                HasSubstr("Plugin system initialization error! Details: Plugin system error: "
                          "Cannot create \""));
    // With the system's reason: the name is a folder.
    EXPECT_THAT(Written(), HasSubstr("the name is a folder: Is a directory"));
    EXPECT_THAT(Written(), HasSubstr(Lf("Plugin system disabled completely.\r\n")));
    // The start gives up before it looks for plug-ins, so even the good one is not registered.
    EXPECT_EQ(PythonScriptingSupport->PluginRegistry()->PluginCount(), 0);
    QStringList buffer{"kept"};
    // With scripting off, callers get false or null and no exception.
    EXPECT_FALSE(PythonScriptingSupport->ExecuteScript("print(1)", &buffer));
    EXPECT_EQ(PythonScriptingSupport->Eval("1"), nullptr);
    EXPECT_EQ(form->Ribbon().cbxPlugins->count(), 0);
}

TEST_F(Plugins, CapturedOutputNestsAndReplacesTheBuffer)
{
    Start({});
    QStringList outer{"old line"};
    // The script runs another one through the facade without a buffer of its own, and that output
    // lands in the outer buffer at the right place. The old line is gone because a run empties its
    // buffer first.
    EXPECT_TRUE(PythonScriptingSupport->ExecuteScript(
        "print('a')\nide.scripting.ExecuteScript(\"print('inner')\")\nprint('b')", &outer));
    EXPECT_EQ(outer, QStringList({"a", "inner", "b"}));

    // The service keeps this pointer until UnhookOutput, so the list must live that long. A run
    // with its own buffer takes the output for its duration, and a run without one writes to the
    // hooked list.
    PythonScriptingSupport->HookOutput(&outer);
    QStringList inner;
    PythonScriptingSupport->ExecuteScript("print('in')", &inner);
    PythonScriptingSupport->ExecuteScript("print('out')", nullptr);
    PythonScriptingSupport->UnhookOutput();
    EXPECT_EQ(inner, QStringList({"in"}));
    // Hooking has also dropped the three lines of the earlier run.
    EXPECT_EQ(outer, QStringList({"out"}));

    QStringList errors;
    TPyRef result;
    EXPECT_FALSE(PythonScriptingSupport->EvaluateScript("1/0", &errors, result));
    EXPECT_THAT(errors.join('\n').toStdString(), HasSubstr("ZeroDivisionError"));
    // The window only grows here, so cutting off the earlier length leaves just what the next
    // script wrote. With nothing hooked, the output goes to the window with its prefix.
    const std::string before = Written();
    PythonScriptingSupport->ExecuteScript("print('seen')", nullptr);
    EXPECT_EQ(Written().substr(before.size()), "INTERNAL PYTHON: seen\n");
}
