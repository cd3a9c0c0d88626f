/*
 * Checks the service registry from the first registration to its release, and the scripting facade
 * that offers the services as Qt properties. The registry is reached through static functions and
 * global service variables, so a test begins with its own TCoreTestHome and then fills the
 * registry, usually through RunUnitStartup. Where the order of a pass matters, tracer services are
 * added behind the real ones and write their steps into a log. Hooks on the tracers sample the
 * state flags of the whole registry while a step runs, which a check after the pass could not see.
 */
#include "Debugger/uSvcDebugger.h"
#include "Services/Scripting/uIDE.h"
#include "Services/Scripting/uSpecialDjangoSupport.h"
#include "Services/Scripting/uSvcPythonScripting.h"
#include "Services/uAppOptions.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcCodeService.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uSvcPythonShells.h"
#include "Services/uSvcSearchResults.h"
#include "Services/uSvcStartPage.h"
#include "support/CoreTestSupport.h"
#include "uStartup.h"

#include <gtest/gtest.h>

#include <QMetaProperty>

namespace {

// Names come in index order, so comparing the whole list checks membership and registration order
// at once.
QStringList RegisteredNames()
{
    QStringList names;
    for (int i = 0; i < TServiceManager::ServiceCount(); ++i)
        names << TServiceManager::GetService(i)->GetServiceInfo();
    return names;
}

// The position is also the index for GetService: TGUIService is 0 and TDebuggerService is 10.
// These thirteen fill 0 to 12, so whatever is registered next gets 13.
const QStringList BuiltInOrder = {"TGUIService",
                                  "TEditorService",
                                  "TProjectService",
                                  "TCodeService",
                                  "TTodoListService",
                                  "TPythonEnvironmentService",
                                  "THelpService",
                                  "TWindowService",
                                  "TIDEItemService",
                                  "TSearchResultsService",
                                  "TDebuggerService",
                                  "TPythonShellService",
                                  "TPythonScriptingSupport"};

// The base constructor has already finished when the body throws, so the failure comes from a
// half-built service whose base part C++ destroys on the way out.
class TRaisingService : public TCustomIDEService
{
public:
    TRaisingService() : TCustomIDEService("TRaisingService")
    {
        throw Exception("cannot construct");
    }
};

// Only the registry's state during each operation matters here.
QString StatesSeen(TServiceState aFlag)
{
    // Counts the services that carry the flag. "some" would betray a pass that flags them one at a
    // time. An empty registry gives 0 and so "none", never "all".
    int with = 0;
    for (int i = 0; i < TServiceManager::ServiceCount(); ++i)
        with += TServiceManager::GetService(i)->GetServiceState().testFlag(aFlag) ? 1 : 0;
    if (with == 0)
        return "none";
    return with == TServiceManager::ServiceCount() ? "all" : "some";
}

} // namespace

TEST(ServiceRegistry, UnitStartupLeavesFifteenServicesInOrderWithTheBuiltInsFirst)
{
    TCoreTestHome home;
    ASSERT_EQ(TServiceManager::Instance(), nullptr);
    RunUnitStartup();
    EXPECT_EQ(RegisteredNames(),
              BuiltInOrder + QStringList({"TDjangoPlugin", "TStartPageService"}));
    // Every service variable points at the registered object.
    EXPECT_EQ(TServiceManager::GetService(0), static_cast<IIDEService*>(GUIService));
    EXPECT_EQ(TServiceManager::GetService(10), static_cast<IIDEService*>(DebuggerService));
    EXPECT_EQ(TServiceManager::GetService(13), static_cast<IIDEService*>(DjangoPlugin));
    EXPECT_EQ(TServiceManager::GetService(14), static_cast<IIDEService*>(StartPageService));
}

TEST(ServiceRegistry, FirstRegistrationRunsTheCoreSetUpOnceBeforeItsOwnService)
{
    TCoreTestHome home;
    // RunUnitStartup is left out on purpose: this single call has to bring in the thirteen
    // built-ins itself, and its own service lands behind them at index 13.
    TServiceManager::RegisterService(DjangoPlugin);
    EXPECT_EQ(RegisteredNames(), BuiltInOrder + QStringList({"TDjangoPlugin"}));
    ASSERT_NE(IDE, nullptr);
    ASSERT_NE(AppOptions, nullptr);
    EXPECT_EQ(AppPaths.SettingsFolder, home.SettingsFolder());

    TIDE* facade = IDE;
    TAppOptions* options = AppOptions;
    // A repeated call must change nothing. The count stays at 13 + 1 = 14, and pointers taken
    // before the call still equal the globals.
    InitializeCoreServices();
    EXPECT_EQ(TServiceManager::ServiceCount(), 14);
    EXPECT_EQ(IDE, facade);
    EXPECT_EQ(AppOptions, options);
}

TEST(ServiceRegistry, ConstructorThatRaisesStoresAndAppendsNothing)
{
    TCoreTestHome home;
    RunUnitStartup();
    TRaisingService* variable = nullptr;
    // The constructor runs inside this call. The variable has to stay null and the count at 15, so
    // a failed registration leaves neither a pointer nor a list entry behind.
    EXPECT_THROW(TServiceManager::RegisterService(variable), Exception);
    EXPECT_EQ(variable, nullptr);
    EXPECT_EQ(TServiceManager::ServiceCount(), 15);
}

TEST(ServiceRegistry, GetServiceOutOfRangeRaisesTheListIndexError)
{
    TCoreTestHome home;
    RunUnitStartup();
    // Fifteen services occupy 0 to 14, so these are the nearest invalid indexes on either side.
    for (int index : {-1, 15}) {
        try {
            TServiceManager::GetService(index);
            ADD_FAILURE() << index;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), QString("List index out of bounds (%1)").arg(index));
        }
    }
}

TEST(ServiceRegistry, InitializeRunsEveryInitializeBeforeAnyPostInitializeWithTheFlagOnAll)
{
    QStringList log; // outlives the tracers
    TCoreTestHome home;
    RunUnitStartup();
    QStringList states;
    for (const QString name : {"A", "B"}) {
        TTracerService* tracer = AddTracer(name, log);
        // The name is captured by value because the loop variable is gone when the passes run; the
        // list is captured by reference so that entries reach the test.
        tracer->OnStep = [&states, name](const QString& op) {
            states << name + "." + op + ":" + StatesSeen(ssInitalizing);
        };
    }
    TServiceManager::InitializeServices();
    EXPECT_EQ(
        log, QStringList({"A.Initialize", "B.Initialize", "A.PostInitialize", "B.PostInitialize"}));
    // The second pass already sees "none": the flag is lifted between the two passes, not after
    // both.
    EXPECT_EQ(states, QStringList({"A.Initialize:all", "B.Initialize:all", "A.PostInitialize:none",
                                   "B.PostInitialize:none"}));
    EXPECT_EQ(StatesSeen(ssInitalizing), "none");
}

TEST(ServiceRegistry, FinalizeSetsTheFlagAndMarksEveryServiceBeforeTheFirstFinalize)
{
    QStringList log; // outlives the tracers
    TCoreTestHome home;
    RunUnitStartup();
    // The built-in services expect the passes and the settings load before they hear of it.
    TServiceManager::InitializeServices();
    AppOptions->LoadFromDisk();
    QStringList seen;
    // The tracers join after InitializeServices, so the log holds no Initialize steps.
    for (const QString name : {"A", "B"}) {
        AddTracer(name, log)->OnStep = [&seen, name](const QString&) {
            seen << name + ":" + StatesSeen(ssFinalizing) + (IsIDEFinalizing() ? ",final" : "");
        };
    }
    TServiceManager::DoApplicationLoaded();
    EXPECT_FALSE(IsIDEFinalizing());
    TServiceManager::FinalizeServices();
    EXPECT_EQ(log, QStringList(
                       {"A.ApplicationLoaded", "B.ApplicationLoaded", "A.Finalize", "B.Finalize"}));
    // "all" in A's entry means that B was flagged before A's Finalize ran.
    EXPECT_EQ(seen, QStringList({"A:none", "B:none", "A:all,final", "B:all,final"}));
}

TEST(ServiceRegistry, AnExceptionStopsThePassAndReachesTheCaller)
{
    // In each row B raises in the named operation. Expected ends with B's own step, because a
    // tracer logs before it raises. In the PostInitialize row C.Initialize still appears, since
    // the first pass completes before the second begins.
    struct TCase
    {
        const char* Operation;
        std::function<void()> Pass;
        QStringList Expected;
        // What the program has done before that pass, run before the tracers join.
        bool Prepared = false;
    } cases[] = {
        {"Initialize", TServiceManager::InitializeServices, {"A.Initialize", "B.Initialize"}},
        {"PostInitialize",
         TServiceManager::InitializeServices,
         {"A.Initialize", "B.Initialize", "C.Initialize", "A.PostInitialize", "B.PostInitialize"}},
        {"ApplicationLoaded",
         TServiceManager::DoApplicationLoaded,
         {"A.ApplicationLoaded", "B.ApplicationLoaded"},
         true},
        {"Finalize", TServiceManager::FinalizeServices, {"A.Finalize", "B.Finalize"}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Operation);
        QStringList log; // outlives the tracers
        TCoreTestHome home;
        RunUnitStartup();
        if (c.Prepared) {
            TServiceManager::InitializeServices();
            AppOptions->LoadFromDisk();
        }
        // With B in the middle, the log shows both that the service before it was reached and that
        // the one after it was not.
        AddTracer("A", log);
        AddTracer("B", log)->RaiseIn = c.Operation;
        AddTracer("C", log);
        EXPECT_THROW(c.Pass(), Exception);
        EXPECT_EQ(log, c.Expected);
    }
}

TEST(ServiceRegistry, FreeingReleasesServicesInRegistrationOrderAndClearsTheirVariables)
{
    QStringList log; // outlives the tracers
    TCoreTestHome home;
    RunUnitStartup();
    AddTracer("A", log);
    AddTracer("B", log);
    FreeServiceManager();
    EXPECT_EQ(log, QStringList({"A.destroyed", "B.destroyed"}));
    EXPECT_EQ(TServiceManager::Instance(), nullptr);
    // ServiceCount answers 0 without an instance, so loops over the registry simply do nothing
    // after the release.
    EXPECT_EQ(TServiceManager::ServiceCount(), 0);
    // Cleared variables let later code test for null instead of following a dangling pointer. The
    // first, the eleventh and the last service are sampled.
    EXPECT_EQ(GUIService, nullptr);
    EXPECT_EQ(DebuggerService, nullptr);
    EXPECT_EQ(StartPageService, nullptr);
}

TEST(Facade, PublishesEveryServiceUnderItsScriptingName)
{
    TCoreTestHome home;
    RunUnitStartup();
    // The table copies pointer values, so it has to be filled after start-up has set the service
    // variables.
    const struct
    {
        const char* Name;
        QObject* Expected;
    } properties[] = {
        {"editors", EditorService},
        {"projects", ProjectService},
        {"options", AppOptions},
        {"scripting", PythonScriptingSupport},
        {"debugger", DebuggerService},
        {"search_results", SearchResultsService},
        {"shells", PythonShellService},
        {"python_envs", PythonEnvironmentService},
        {"gui", GUIService},
        {"code_service", CodeService},
        {"main_window", nullptr},
        {"ActiveBuffer", nullptr},
        {"ActiveProject", nullptr},
    };
    for (const auto& p : properties) {
        SCOPED_TRACE(p.Name);
        const QVariant value = IDE->property(p.Name);
        // An unknown property gives an invalid QVariant, which also converts to a null object.
        // Without this check the rows that expect nullptr would pass for a misspelt name.
        ASSERT_TRUE(value.isValid());
        EXPECT_EQ(value.value<QObject*>(), p.Expected);
    }
    for (const char* name : {"HasActiveBuffer", "HasActiveProject", "HasAnyPage"}) {
        SCOPED_TRACE(name);
        const QVariant value = IDE->property(name);
        // The type is checked first because toBool() also answers false for values that are not
        // booleans.
        ASSERT_EQ(value.typeId(), QMetaType::Bool);
        EXPECT_FALSE(value.toBool());
    }
}

TEST(Facade, VersionConstantsAndTitle)
{
    EXPECT_STREQ(AppName, "Velmor");
    EXPECT_STREQ(VersionLabel, "v1.0 ALPHA Milestone 2");
    EXPECT_STREQ(BuildId, "100228");
    // The call extends the global title in place, so the title is first set to the bare name. The
    // result joins name and label with a space and leaves BuildId out.
    ApplicationTitle = AppName;
    AppendVersionToAppTitle();
    EXPECT_EQ(ApplicationTitle, "Velmor v1.0 ALPHA Milestone 2");
}
