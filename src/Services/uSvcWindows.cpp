/*
 * Takes a snapshot of the open windows and lets callers name or activate its entries by index.
 * RefreshWindowList has to run first, and again after windows open or close, because the other
 * methods see just what it last stored. Two parallel lists carry that state, and Entry turns a bad
 * index or a vanished window into an exception.
 */
#include "Services/uSvcWindows.h"

#include "Platform/Exception.h"
#include "Services/uUpperLayers.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"

#include <QDockWidget>
#include <QMainWindow>

TWindowService* WindowService = nullptr;

namespace {
const QString UnknownWindow = QStringLiteral("Unknown window type in window manager!");
} // namespace

TWindowService::TWindowService() : TCustomIDEService(QStringLiteral("TWindowService")) {}

void TWindowService::RefreshWindowList()
{
    fList.clear();
    fIsToolBox.clear();
    // Both lists grow together: fIsToolBox is indexed with positions of fList.
    const auto add = [this](QWidget* aWindow, bool aToolBox) {
        fList.append(aWindow);
        fIsToolBox.append(aToolBox);
    };
    if (QMainWindow* main = IDEMainWindow())
        add(main, false);
    if (EditorService && EditorService->HasAnyPage() && EditorService->ActiveEditor())
        add(EditorService->ActiveEditor(), false);
    if (GUIService)
        for (int i = 0; i < GUIService->ToolBoxCount(); ++i)
            if (QWidget* form = GUIService->GetToolBox(i); form && !form->isHidden())
                add(form, true);
}

QWidget* TWindowService::Entry(int aIndex) const
{
    if (aIndex < 0 || aIndex >= fList.size())
        RaiseListIndexError(aIndex);
    QWidget* window = fList.at(aIndex);
    // The QPointer becomes null when its widget is destroyed, so an index still in range can lead
    // to nothing.
    if (!window)
        throw Exception(UnknownWindow);
    return window;
}

QString TWindowService::GetWindowName(int aIndex) const
{
    QWidget* window = Entry(aIndex);
    if (!window->windowTitle().isEmpty() || !fIsToolBox.at(aIndex))
        return window->windowTitle();
    // An untitled tool form borrows the caption of the dock panel directly holding it.
    auto* panel = qobject_cast<QDockWidget*>(window->parentWidget());
    return panel ? panel->windowTitle() : QString();
}

void TWindowService::ActivateWindow(int aIndex)
{
    QWidget* window = Entry(aIndex);
    if (fIsToolBox.at(aIndex)) {
        window->show();
        if (auto* panel = qobject_cast<QDockWidget*>(window->parentWidget())) {
            panel->show();
            panel->raise();
        }
        window->setFocus();
        return;
    }
    QWidget* top = window->window();
    top->raise();
    top->activateWindow();
    window->setFocus();
}
