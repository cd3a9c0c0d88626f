#pragma once
// The settings root: where the IDE keeps its files, and the two INI files held in memory for the
// whole run.
#include <QObject>
#include <QString>

#include <memory>

class TMemIniFile;

// Process-wide paths, computed once by SetUpPaths; every folder path ends with "/".
struct TAppPaths
{
    QString ProgramFolder;
    QString SettingsFolder;
    QString MainSettingsFile;
    QString HistoryFile;
    QString DebugTooltipTemplate;
    QString KeymapsFolder;
    QString LayoutsFolder;
    QString EnvironmentsFile;
    QString FileTemplatesFolder;
    QString ThemesFolder;
    QString UserPluginsFolder;
    QString GlobalPluginsFolder;
    QString EmbeddedInterpreterFolder;
    QString DefaultSettingsFolder;
    QString DefaultProjectsFolder;
};

extern TAppPaths AppPaths;

// Computes AppPaths, seeds a missing settings folder and creates its sub-folders.
void SetUpPaths();

class TAppOptions : public QObject
{
    Q_OBJECT

public:
    // Reads "settings.ini" and "history.ini" into memory.
    TAppOptions();
    ~TAppOptions() override;

    TMemIniFile* MainIni() const { return fMainIni.get(); }
    TMemIniFile* HistoryIni() const { return fHistoryIni.get(); }

private:
    std::unique_ptr<TMemIniFile> fMainIni;
    std::unique_ptr<TMemIniFile> fHistoryIni;
};

// Created by the core set-up; lives to the end of the process.
extern TAppOptions* AppOptions;
