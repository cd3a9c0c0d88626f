#pragma once
// What the GUI service needs of the tool windows. The windows layer implements these and
// registers its tool windows at start-up, so that no service includes a window.
#include <QString>

class QWidget;
class TMemIniFile;

// A tool window as the GUI service sees it (TGUIService::RegisterToolBoxFactory makes them).
class IToolBox
{
public:
    virtual QWidget* Form() = 0;
    // The class name the dock panel is named after ("TtbxOutput").
    virtual QString ClassName() const = 0;
    virtual QString ToolBoxCaption() const = 0;
    virtual void LoadGeneralSettings(TMemIniFile& ini) = 0;
    virtual void SaveGeneralSettings(TMemIniFile& ini) = 0;

protected:
    ~IToolBox() = default;
};

// Where Write and WriteLn put their text: the output window, while it exists, sets itself here.
class IOutputConsole
{
public:
    virtual void ConsoleWrite(const QString& S) = 0;
    virtual void ConsoleClear() = 0;
    // Shows the output window's panel and brings it to the front.
    virtual void ConsoleShow() = 0;
    virtual void ConsoleTryGotoLastError() = 0;

protected:
    ~IOutputConsole() = default;
};
extern IOutputConsole* OutputConsole;
