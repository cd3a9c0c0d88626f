// Shows the options dialog over the whole IDE, for looking at it on a real display:
//   options_demo [--page ID] [--theme NAME] [--width PX] [--tab N]
// The settings live in a temporary home; the dark theme is there to choose.
#include "Dialogs/OptionClasses.h"
#include "Dialogs/uDlgOptions.h"
#include "Editor/uCoreEditorDataModule.h"
#include "Services/uAppOptions.h"
#include "Services/uGUIThemes.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcEditor.h"
#include "uMainDataModule.h"
#include "uMainForm.h"
#include "uStartup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&args](const QString& aName, const QString& aDefault) {
        const int at = args.indexOf(aName);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : aDefault;
    };

    RunUnitStartup();
    auto form = std::make_unique<TMainForm>();
    auto module = std::make_unique<TMainDataModule>();
    MainDataModule = module.get();
    auto core = std::make_unique<TCoreEditorDataModule>();
    CoreEditorDataModule = core.get();
    TServiceManager::InitializeServices();
    AppOptions->LoadFromDisk();
    QDir().mkpath(AppPaths.ThemesFolder);
    QFile::copy(QStringLiteral(VELMOR_SOURCE_ROOT "/data/default_settings/themes/dark.theme.json"),
                AppPaths.ThemesFolder + "dark.theme.json");
    EditorService->ApplicationLoaded();
    if (TIDETheme* theme = AppOptions->Themes()->FindTheme(option("--theme", "default theme")))
        AppOptions->Themes()->SetCurrentTheme(theme);
    form->resize(1000, 700);
    form->show();

    TdlgOptions dialog(form.get());
    dialog.FocusPage(option("--page", "/Editor"));
    // The tab of the page's own tab control to show.
    if (auto* tabs = dialog.CurFrame()->findChild<QTabWidget*>(QStringLiteral("PageControl")))
        tabs->setCurrentIndex(option("--tab", "0").toInt());
    dialog.resize(option("--width", "900").toInt(), 640);
    dialog.show();
    dialog.activateWindow();
    const int result = app.exec();
    MainDataModule = nullptr;
    CoreEditorDataModule = nullptr;
    return result;
}
