#pragma once
// The shell integration page of the options dialog ("/Shell Integration"): makes Velmor the
// program that opens files of chosen extensions, through a per-user desktop entry and the
// per-user MIME defaults, and opens the settings folder. It keeps no settings: each button acts
// at once.
#include "Dialogs/OptionClasses.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

// The per-user desktop entry file: $XDG_DATA_HOME/applications/velmor.desktop.
QString VelmorDesktopEntryPath();
// A program path as one quoted argument of a desktop entry's Exec key, escaped for the quoting
// rules and then for the string rules of desktop entry values.
QString DesktopExecQuoted(const QString& aProgram);
// Makes the desktop entry of aProgram the user's default for files with the extension ("py",
// ".py" and " py " alike). An extension no MIME type claims gets Velmor's own type
// "application/x-velmor-file". Raises an Exception naming what could not be written.
void AssociateExtension(const QString& aExtension, const QString& aProgram);

class TFrameOpt_ShellIntegration : public TOptionFrame
{
    Q_OBJECT

public:
    explicit TFrameOpt_ShellIntegration(QWidget* aParent = nullptr);

    QString GetIDName() const override { return QStringLiteral("/Shell Integration"); }
    void OnLoad() override {}
    void OnOK() override {}
    void DoCancel() override {}
    void Validate() override {}

    QLineEdit* Edit1 = nullptr;
    QAction* actAssociateFiles = nullptr;
    QAction* actInstallContextMenu = nullptr;
    QAction* actUnInstallContextMenu = nullptr;
    QAction* actCreateShortcut = nullptr;
    QAction* actLocateSettings = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;

protected:
    void BuildControls() override;

private:
    void AssociateFiles();
};
