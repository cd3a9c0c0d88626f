#include "uMainForm.h"

#include "Services/uIDE.h"

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), fPnlEditor(new QWidget(this))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(
        QStringLiteral("%1 %2").arg(QLatin1String(AppName), QLatin1String(VersionLabel)));
    fPnlEditor->setObjectName(QStringLiteral("pnlEditor"));
    setCentralWidget(fPnlEditor);
    resize(1024, 720);
    if (IDE)
        IDE->set_main_window(this);
}

TMainForm::~TMainForm()
{
    if (IDE && IDE->main_window() == this)
        IDE->set_main_window(nullptr);
}
