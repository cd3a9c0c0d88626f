#include "Services/uAppOptions.h"

#include "Platform/TMemIniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

TAppPaths AppPaths;
TAppOptions* AppOptions = nullptr;

namespace {
QString WithSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}
} // namespace

void SetUpPaths()
{
    TAppPaths& p = AppPaths;
    p.ProgramFolder = WithSlash(QCoreApplication::applicationDirPath());
    if (QDir(p.ProgramFolder + QStringLiteral("settings")).exists()) {
        p.SettingsFolder = p.ProgramFolder + QStringLiteral("settings/");
    } else {
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (config.isEmpty())
            config = QDir::homePath() + QStringLiteral("/.config");
        p.SettingsFolder =
            WithSlash(config) + QStringLiteral("velmor/v1.0 Alpha Milestone 2/settings/");
    }
    p.MainSettingsFile = p.SettingsFolder + QStringLiteral("settings.ini");
    p.HistoryFile = p.SettingsFolder + QStringLiteral("history.ini");
    p.DebugTooltipTemplate = p.SettingsFolder + QStringLiteral("hintwatchtemplate.py");
    p.KeymapsFolder = p.SettingsFolder + QStringLiteral("keymaps/");
    p.LayoutsFolder = p.SettingsFolder + QStringLiteral("layouts/");
    p.EnvironmentsFile = p.SettingsFolder + QStringLiteral("environments.json");
    p.FileTemplatesFolder = p.SettingsFolder + QStringLiteral("file_templates/");
    p.ThemesFolder = p.SettingsFolder + QStringLiteral("themes/");
    p.UserPluginsFolder = p.SettingsFolder + QStringLiteral("plugins/");
    p.GlobalPluginsFolder =
        WithSlash(QDir::cleanPath(p.ProgramFolder + QStringLiteral("../plugins")));
    p.EmbeddedInterpreterFolder =
        WithSlash(QDir::cleanPath(p.ProgramFolder + QStringLiteral("../internal_python")));
    p.DefaultSettingsFolder =
        WithSlash(QDir::cleanPath(p.ProgramFolder + QStringLiteral("../default_settings")));
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    p.DefaultProjectsFolder = WithSlash(QDir(desktop).exists() ? desktop : QDir::homePath());
    for (const QString& folder : {p.KeymapsFolder, p.LayoutsFolder, p.FileTemplatesFolder,
                                  p.UserPluginsFolder, p.ThemesFolder})
        if (!QDir().mkpath(folder))
            break;
}

TAppOptions::TAppOptions()
    : fMainIni(std::make_unique<TMemIniFile>(AppPaths.MainSettingsFile)),
      fHistoryIni(std::make_unique<TMemIniFile>(AppPaths.HistoryFile))
{
    setObjectName(QStringLiteral("options"));
}

TAppOptions::~TAppOptions() = default;
