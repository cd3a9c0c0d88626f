/*
 * Turns a help request into one target string and hands it to the desktop, or tells the user why
 * it cannot. The public methods check what they need first and then end in Say or in Open, which
 * itself falls back on Say when the launch fails. Both share fLastMessage: Open clears it before
 * launching and Say fills it, so it stays empty after a launch that worked.
 */
#include "Services/uSvcHelp.h"

#include "Platform/uEndpoints.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Utils/uCommonUIFunctions.h"

#include <QApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

THelpService* HelpService = nullptr;

THelpService::THelpService() : TCustomIDEService(QStringLiteral("THelpService")) {}

void THelpService::Say(const QString& aMessage)
{
    // Stored before the service check, so the reason can be read even when no dialog can be shown.
    fLastMessage = aMessage;
    if (!GUIService)
        return;
    // The caller may show the hourglass; the message is read with the ordinary pointer.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    // Override cursors form a stack, so the one pushed above must be popped on each way out, an
    // exception from the dialog included.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    GUIService->ExecuteErrorDialog(aMessage);
}

bool THelpService::Open(const QString& aTarget)
{
    fLastMessage.clear();
    // Results above 32 count as success; 32 itself already leads to the message.
    if (ShellOpen(aTarget) > 32)
        return true;
    Say(QStringLiteral("No program could open \"%1\".").arg(aTarget));
    return false;
}

void THelpService::ShowPythonHelp()
{
    TPythonEnvironment* environment =
        PythonEnvironmentService ? PythonEnvironmentService->CurrentEnvironment() : nullptr;
    if (!environment) {
        Say(QStringLiteral("No Python help is installed: there is no active Python "
                           "environment."));
        return;
    }
    const QString help = environment->HelpPath.trimmed();
    if (help.isEmpty()) {
        Say(QStringLiteral("No Python help is installed for \"%1\". Name its help file or "
                           "address under Tools, Options, Python Environments.")
                .arg(environment->DisplayName()));
        return;
    }
    // A plain path must name a file; an address is the browser's to judge.
    const QUrl url(help);
    const bool isAddress = url.isValid() && url.scheme().size() > 1 && !url.isLocalFile();
    const QString file = url.isLocalFile() ? url.toLocalFile() : help;
    if (!isAddress && !QFileInfo::exists(file)) {
        Say(QStringLiteral("No Python help is installed: the help file \"%1\" of \"%2\" does "
                           "not exist.")
                .arg(file, environment->DisplayName()));
        return;
    }
    Open(help);
}

void THelpService::ShowPythonHelpKeyword(const QString& /*aWord*/)
{
    ShowPythonHelp();
}

void THelpService::ShowSitePage(const QString& aPath, const QString& aMissing)
{
    if (!EndpointConfigured()) {
        Say(aMissing);
        return;
    }
    Open(EndpointUrl(aPath).toString());
}
