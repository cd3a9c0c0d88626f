/*
 * Runs the modal form for the initial settings: Python environment, shortcut scheme and colour
 * theme, with a read-only editor as preview. Execute creates the form on the stack, the first
 * showEvent fills the boxes, and done stores the choices. A theme is applied as soon as the user
 * picks it, while the environment and the shortcuts wait for OK. Two file-level variables let the
 * static methods tell whether a form is up and close it. Options and services may be null, and the
 * parts that depend on them are then skipped.
 */
#include "Dialogs/ufrmFirstTimersForm.h"

#include "Editor/CoreEditorAdapter.h"
#include "Middleware/uEditorMiddleware.h"
#include "Editor/uLanguageProfiles.h"
#include "Platform/SyntEdit/SyntAnalyzer.h"
#include "Platform/uGuardedSlot.h"
#include "Services/uAppOptions.h"
#include "Services/uGUIThemes.h"
#include "Services/uShortcutManager.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcPythonEnvironments.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {
// Set by Execute for the whole life of the form, its construction and destruction included.
bool FormVisible = false;
// Turns null by itself when the form in Execute is destroyed, so CloseShowing does nothing
// afterwards.
QPointer<TfrmFirstTimersForm> ShowingForm;
} // namespace

// The form's own sample: inside the class this name hides the free function SampleCode, which
// returns a different text.
const char* const TfrmFirstTimersForm::SampleCode =
    R"(# A taste of the colours: the theme you choose applies to every editor.
import os
from collections import namedtuple

Point = namedtuple("Point", "x y")


class Shape(object):
    """A closed figure drawn from its corners."""

    sides = 0

    def __init__(self, *corners):
        self.corners = list(corners)  # kept in drawing order

    @property
    def perimeter(self):
        total = 0.0
        for a, b in zip(self.corners, self.corners[1:] + self.corners[:1]):
            total += ((a.x - b.x) ** 2 + (a.y - b.y) ** 2) ** 0.5
        return total


def main(path=os.curdir):
    square = Shape(Point(0, 0), Point(0, 1), Point(1, 1), Point(1, 0))
    print(f"perimeter: {square.perimeter:.2f} in {path!r}")
    return 0x2A if square.sides else None


if __name__ == '__main__':
    main()
)";

TfrmFirstTimersForm::TfrmFirstTimersForm(QWidget* parent)
    : QDialog(parent), fAutoDetected(std::make_unique<TPythonEnvironmentCollection>()),
      fMemo(nullptr)
{
    setObjectName(QStringLiteral("frmFirstTimersForm"));
    setWindowTitle(QStringLiteral("Welcome to Velmor!"));

    auto* header = new QLabel(this);
    header->setObjectName(QStringLiteral("lblHeader"));
    header->setTextFormat(Qt::RichText);
    header->setWordWrap(true);
    header->setText(QStringLiteral("<p style=\"font-size:large\"><b>Welcome to Velmor!</b></p>"
                                   "<p><b>Select the initial settings you prefer..</b><br>"
                                   "You may change these settings later in the IDE too.</p>"));

    cbxEnvironments = new QComboBox(this);
    cbxEnvironments->setObjectName(QStringLiteral("cbxEnvironments"));
    cbxShortcutSchemes = new QComboBox(this);
    cbxShortcutSchemes->setObjectName(QStringLiteral("cbxShortcutSchemes"));
    cbxColorSchemes = new QComboBox(this);
    cbxColorSchemes->setObjectName(QStringLiteral("cbxColorSchemes"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Active Python environment :"), cbxEnvironments);
    form->addRow(QStringLiteral("I want my keyboard shortcuts like .."), cbxShortcutSchemes);
    form->addRow(QStringLiteral("and color scheme like.."), cbxColorSchemes);

    // The preview: an editor with the current options, read-only, in the sample's language.
    fMemo = AppOptions ? AppOptions->EditorOptions()->GimmeANewMemoWithCurrentOptions(this)
                       : new TCoreEditorControl(this);
    fMemo->setObjectName(QStringLiteral("fMemo"));
    fMemo->setText(QString::fromUtf8(SampleCode));
    // Without the service, its languages or a profile for .py files the preview keeps the analyzer
    // it was created with. The file name only serves the lookup; no such file is opened.
    if (EditorService && EditorService->Languages())
        if (TLanguageProfile* python =
                EditorService->Languages()->FindForFile(QStringLiteral("sample.py")))
            SetSyntaxAnalyzer(*fMemo, python->SyntaxAnalyzer_);
    if (Middleware)
        Middleware->ApplyToEditor(*fMemo);
    fMemo->setReadOnly(true);
    fMemo->setFrameShape(QFrame::StyledPanel);
    fMemo->setMinimumSize(520, 260);

    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    // accept ends in done, where the choices are stored.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    // Only a choice of the user applies a theme; filling the box does not.
    connect(cbxColorSchemes, &QComboBox::activated, this,
            GuardedSlot("choosing a theme", [this](int aIndex) { cbxColorSchemesChange(aIndex); }));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addLayout(form);
    layout->addWidget(fMemo, 1);
    layout->addLayout(buttons);
}

TfrmFirstTimersForm::~TfrmFirstTimersForm() = default;

void TfrmFirstTimersForm::showEvent(QShowEvent* event)
{
    // A dialog can be shown more than once; filling again would add every scheme and theme a
    // second time and lose the user's choices.
    if (!fFilled) {
        fFilled = true;
        FillBoxes();
    }
    QDialog::showEvent(event);
    cbxEnvironments->setFocus();
}

void TfrmFirstTimersForm::FillBoxes()
{
    if (PythonEnvironmentService) {
        // The detected environments go into the form's own collection, not into the configured
        // ones. done uses the chosen row as an index into fAutoDetected, so the box has to keep
        // the collection's order.
        PythonEnvironmentService->AutoDetect(fAutoDetected.get());
        fAutoDetected->ToComboBox(cbxEnvironments);
        if (cbxEnvironments->count() > 0)
            cbxEnvironments->setCurrentIndex(0);
    }
    // The current scheme and theme are preselected; choosing applies, showing does not.
    if (TShortcutOptions* shortcuts = AppOptions ? AppOptions->ShortcutOptions() : nullptr) {
        TShortcutSchemes& schemes = shortcuts->Schemes();
        for (int i = 0; i < schemes.Count(); ++i)
            cbxShortcutSchemes->addItem(schemes.GetScheme(i)->Name());
        // No current scheme, or one whose name is not in the box, gives -1, which max turns into
        // the first row.
        const int current = shortcuts->CurrentScheme()
                                ? cbxShortcutSchemes->findText(shortcuts->CurrentScheme()->Name())
                                : -1;
        if (cbxShortcutSchemes->count() > 0)
            cbxShortcutSchemes->setCurrentIndex(std::max(0, current));
    }
    if (TIDEThemes* themes = AppOptions ? AppOptions->Themes() : nullptr) {
        // One row for each theme in the order of Themes, because cbxColorSchemesChange uses the
        // row as the theme's index.
        for (int i = 0; i < themes->Count(); ++i)
            cbxColorSchemes->addItem(themes->GetTheme(i)->DisplayName());
        const int current = themes->CurrentTheme() ? themes->IndexOf(themes->CurrentTheme()) : -1;
        if (cbxColorSchemes->count() > 0)
            cbxColorSchemes->setCurrentIndex(std::max(0, current));
    }
}

void TfrmFirstTimersForm::cbxColorSchemesChange(int aIndex)
{
    TIDEThemes* themes = AppOptions ? AppOptions->Themes() : nullptr;
    // The row is checked against the present count, as it is used directly as an index.
    if (!themes || aIndex < 0 || aIndex >= themes->Count())
        return;
    // Takes effect at once, and done does not undo it when the form is cancelled.
    themes->SetCurrentTheme(themes->GetTheme(aIndex));
}

// Both accept and reject come through here; only an accepted form stores anything.
void TfrmFirstTimersForm::done(int r)
{
    if (r == QDialog::Accepted) {
        // An empty box gives -1, and then no environment is added, saved or made current.
        const int chosen = cbxEnvironments->currentIndex();
        if (chosen >= 0 && PythonEnvironmentService) {
            TPythonEnvironmentCollection* environments = PythonEnvironmentService->Environments();
            // A detected interpreter that is configured already under its name is not added
            // twice; the configured one is the one chosen then.
            const auto sameAs = [environments](const TPythonEnvironment* aDetected) {
                // The name is compared without regard to case, the path exactly as written. A
                // detected environment with a known name but another path therefore counts as new.
                for (int i = 0; i < environments->Count(); ++i) {
                    TPythonEnvironment* existing = environments->Items(i);
                    if (existing->DisplayName().compare(aDetected->DisplayName(),
                                                        Qt::CaseInsensitive) == 0 &&
                        existing->ExecutablePath == aDetected->ExecutablePath)
                        return existing;
                }
                return static_cast<TPythonEnvironment*>(nullptr);
            };
            TPythonEnvironment* current = nullptr;
            // Goes through all detected environments, not just the chosen one. With three
            // detected, the second configured already and row 1 chosen, the first and third are
            // added and the configured second becomes current.
            for (int i = 0; i < fAutoDetected->Count(); ++i) {
                TPythonEnvironment* detected = fAutoDetected->Items(i);
                TPythonEnvironment* target = sameAs(detected);
                if (!target) {
                    // The configured collection gets an entry of its own filled from the detected
                    // one, because fAutoDetected is destroyed with the form.
                    target = environments->Add();
                    target->Assign(*detected);
                }
                if (i == chosen)
                    current = target;
            }
            PythonEnvironmentService->SaveToDisk();
            PythonEnvironmentService->SetCurrentEnvironment(current);
        }
        // The scheme is found again by the name shown in the box; when none is found the current
        // one stays.
        if (TShortcutOptions* shortcuts = AppOptions ? AppOptions->ShortcutOptions() : nullptr)
            if (TShortcutScheme* scheme =
                    shortcuts->Schemes().FindByName(cbxShortcutSchemes->currentText()))
                shortcuts->SetCurrentScheme(scheme);
    }
    // Comes last because it ends exec: the settings are in place when Execute goes on.
    QDialog::done(r);
}

void TfrmFirstTimersForm::Execute()
{
    FormVisible = true;
    // Declared before the form and so destroyed after it; the flag is reset on an exception too.
    const auto hidden = qScopeGuard([] { FormVisible = false; });
    TfrmFirstTimersForm form;
    ShowingForm = &form;
    form.exec();
}

void TfrmFirstTimersForm::CloseShowing()
{
    // Closing this way counts as cancelling, so done stores nothing and exec in Execute returns.
    if (ShowingForm)
        ShowingForm->reject();
}

bool TfrmFirstTimersForm::IsVisible()
{
    // Reads the flag set by Execute, so it is already true while the form is being built and not
    // yet on screen.
    return FormVisible;
}
