/*
 * Builds an editor window around a page view and a status bar and links both to a page host. The
 * view is created first, the host is built on it, and the host's document events go on to the
 * global editor service. Status text comes back from the host through a stub that holds the window
 * weakly. One application-wide focus listener tells the service which window is in use, and
 * closing a window depends on the host closing its pages.
 */
#include "Editor/EditorForm.h"

#include "Editor/PageMasterView.h"
#include "Platform/uGuardedSlot.h"
#include "Services/uSvcEditor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QStatusBar>
#include <QVBoxLayout>

TEditorForm::TEditorForm(QWidget* parent)
    : QWidget(parent), fPnlEditor(new QWidget(this)), fStatusBar(new QStatusBar(this)),
      fEncodingPanel(new QLabel(this)), fPopBuffers(new QMenu(this)), fPopTabs(new QMenu(this))
{
    setObjectName(QStringLiteral("EditorForm"));
    setWindowTitle(QStringLiteral("Editor"));
    fPnlEditor->setObjectName(QStringLiteral("pnlEditor"));
    fStatusBar->setObjectName(QStringLiteral("dxStatusBar1"));
    fStatusBar->setSizeGripEnabled(false);
    fStatusBar->setFixedHeight(20);
    fPopBuffers->setObjectName(QStringLiteral("popBuffers"));
    fPopTabs->setObjectName(QStringLiteral("popTabs"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(fPnlEditor, 1);
    layout->addWidget(fStatusBar);
    auto* editorLayout = new QVBoxLayout(fPnlEditor);
    editorLayout->setContentsMargins(0, 0, 0, 0);

    // Panel 0 shows nothing; 1 the caret, 2 the modified text, 3 the read-only text (red),
    // 4 the encoding.
    for (int i = 0; i < int(fPanels.size()); ++i) {
        // These labels cover panels 0 to 3 only. Panel 4 is the separate encoding label, added as
        // a permanent widget so that it stays at the right end of the bar.
        fPanels[i] = new QLabel(this);
        fPanels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
        fStatusBar->addWidget(fPanels[i]);
    }
    fPanels[1]->setMinimumWidth(60);
    fPanels[2]->setMinimumWidth(60);
    fPanels[3]->setStyleSheet(QStringLiteral("color: red; font-family: Tahoma;"));
    fEncodingPanel->setObjectName(QStringLiteral("EncodingPanel"));
    fEncodingPanel->setMinimumWidth(150);
    fEncodingPanel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fStatusBar->addPermanentWidget(fEncodingPanel);

    fPageMasterControl = CreatePageMasterView(fPnlEditor, nullptr);
    editorLayout->addWidget(fPageMasterControl);
    fPageMasterControl->SetPopupMenu(fPopTabs);
    fPageMaster = std::make_unique<TBuilderPageMaster>(fPageMasterControl);
    fPageMaster->SetTabsPopup(fPopTabs);
    fPageMaster->SetMemosPopup(fPopBuffers);
    // The handler captures nothing and looks up the service on each event, so events raised while
    // no service exists are dropped and Data3 keeps the value its sender gave it.
    fPageMaster->SetOnDocumentEvent([](TDocumentEvent aDocumentEvent, TBasePageModel* aPage,
                                       const QString& Data1, void* Data2, intptr_t& Data3) {
        if (EditorService)
            EditorService->Handle_EditorForm_PageMaster_DocumentEvent(aDocumentEvent, aPage, Data1,
                                                                      Data2, Data3);
    });
    fPageMaster->SetStatusBar(std::make_unique<TStatusBarStub>(this));
    InstallActiveControlTracker();
}

TEditorForm::~TEditorForm()
{
    // Pages go before the tab control that shows their sheets.
    fPageMaster.reset();
}

// An index outside 0 to 4 gives an empty string; SetPanelText ignores such an index.
QString TEditorForm::PanelText(int aIndex) const
{
    if (aIndex == 4)
        return fEncodingPanel->text();
    return aIndex >= 0 && aIndex < int(fPanels.size()) ? fPanels[aIndex]->text() : QString();
}

void TEditorForm::SetPanelText(int aIndex, const QString& aText)
{
    if (aIndex == 4)
        fEncodingPanel->setText(aText);
    else if (aIndex >= 0 && aIndex < int(fPanels.size()))
        fPanels[aIndex]->setText(aText);
}

void TEditorForm::closeEvent(QCloseEvent* event)
{
    // A window detached for full screen can be closed by the window manager.
    event->setAccepted(fPageMaster->CloseAllPages());
}

// Each window's constructor calls this, but the static flag allows a single connection for the
// whole application. Without an application object the flag stays unset, so a later call can still
// connect.
void TEditorForm::InstallActiveControlTracker()
{
    static bool installed = false;
    if (installed || qApp == nullptr)
        return;
    installed = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp,
                     GuardedSlot("activating an editor window", [](QWidget*, QWidget* now) {
                         // Climbs from the newly focused widget to the nearest enclosing editor
                         // window. When focus goes to no widget, or to one outside such a window,
                         // the loop finds nothing and the service keeps its active editor.
                         for (QWidget* w = now; w != nullptr; w = w->parentWidget())
                             if (auto* form = qobject_cast<TEditorForm*>(w)) {
                                 if (EditorService)
                                     EditorService->SetActiveEditor(form);
                                 return;
                             }
                     }));
}

QString TStatusBarStub::GetPanelText(int aIndex)
{
    // The weak pointer turns null when the window is destroyed; reads then give an empty string
    // and writes do nothing.
    return fStatusBar ? fStatusBar->PanelText(aIndex) : QString();
}

void TStatusBarStub::SetPanelText(int aIndex, const QString& aText)
{
    if (fStatusBar)
        fStatusBar->SetPanelText(aIndex, aText);
}
