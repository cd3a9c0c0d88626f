/*
 * Edits one breakpoint through a copy held in the controls. ExecuteBreakpointProps hands over the
 * breakpoint, LoadGUI copies its fields into the controls, and nothing flows back until OK, when
 * accept calls SaveGUI and closes only if that succeeds. Cancel therefore needs no undo. The
 * breakpoint is held by a QPointer, so loading and saving do nothing once it has been destroyed.
 */
#include "Dialogs/dlgBreakpointProps.h"

#include "Debugger/uBreakPoints.h"
#include "Platform/Exception.h"
#include "Services/uSvcGUI.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Returns the widget it names, so that a control can be created and named in one expression of the
// constructor's initializer list.
template <class T> T* Named(T* aWidget, const char* aName)
{
    aWidget->setObjectName(QLatin1String(aName));
    return aWidget;
}

// The hit count as the edit holds it; raises with a message for the user.
int HitCountOf(const QString& aText)
{
    const int value = StrToInt(aText);
    if (value < 0)
        throw EConvertError(
            QStringLiteral("'%1' is not a valid hit count: it must be 0 or more").arg(aText));
    return value;
}

} // namespace

// The controls start without a parent. The group boxes' layouts and the main layout adopt them
// when they are added, which makes the dialog their owner.
TdlgBreakpointProps::TdlgBreakpointProps(QWidget* parent)
    : TfrmBaseIDEForm(parent),
      cbEnabled(Named(new QCheckBox(QStringLiteral("&Enabled")), "cbEnabled")),
      gbBreakWhen(Named(new QGroupBox(QStringLiteral(" Break when... ")), "gbBreakWhen")),
      edCondition(Named(new QLineEdit, "edCondition")),
      edHitCount(Named(new QLineEdit, "edHitCount")),
      gbWhenHit(Named(new QGroupBox(QStringLiteral(" When hit... ")), "gbWhenHit")),
      cbExecStatement(Named(new QCheckBox(QStringLiteral("Execute code:")), "cbExecStatement")),
      memStatement(Named(new QPlainTextEdit, "memStatement")),
      gbInfo(Named(new QGroupBox(QStringLiteral(" Info ")), "gbInfo")),
      lblHitCount(Named(new QLabel, "lblHitCount")), edFileLine(Named(new QLineEdit, "edFileLine")),
      OKButton(Named(new QPushButton(QStringLiteral("&OK")), "OKButton")),
      CancelButton(Named(new QPushButton(QStringLiteral("&Cancel")), "CancelButton"))
{
    setObjectName(QStringLiteral("dlgBreakpointProps"));
    setWindowTitle(QStringLiteral("Breakpoint Properties"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* conditionLabel = new QLabel(QStringLiteral("Condition: "));
    conditionLabel->setBuddy(edCondition);
    auto* hitCountLabel = new QLabel(QStringLiteral("Hit count exceeds:   "));
    hitCountLabel->setBuddy(edHitCount);
    auto* breakWhen = new QGridLayout(gbBreakWhen);
    breakWhen->addWidget(conditionLabel, 0, 0);
    breakWhen->addWidget(edCondition, 0, 1);
    breakWhen->addWidget(new QLabel(QStringLiteral("evaluates true")), 0, 2);
    breakWhen->addWidget(hitCountLabel, 1, 0);
    breakWhen->addWidget(edHitCount, 1, 1);
    breakWhen->setColumnStretch(1, 1);

    auto* whenHit = new QVBoxLayout(gbWhenHit);
    whenHit->addWidget(cbExecStatement);
    whenHit->addWidget(memStatement, 1);

    edFileLine->setReadOnly(true);
    auto* info = new QVBoxLayout(gbInfo);
    info->addWidget(lblHitCount);
    info->addWidget(edFileLine);

    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &TdlgBreakpointProps::accept);
    connect(CancelButton, &QPushButton::clicked, this, &TdlgBreakpointProps::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cbEnabled);
    layout->addWidget(gbBreakWhen);
    layout->addWidget(gbWhenHit, 1);
    layout->addWidget(gbInfo);
    layout->addLayout(buttons);

    // The signal comes from code as well as from clicks, but only when the state really changes.
    connect(cbEnabled, &QCheckBox::toggled, this, [this] { UpdateEnabledEdits(); });
    resize(420, sizeHint().height());
}

void TdlgBreakpointProps::LoadGUI()
{
    if (!fBreak)
        return;
    edFileLine->setText(QStringLiteral("%1 : %2").arg(fBreak->FileName).arg(fBreak->LineNo));
    lblHitCount->setText(QStringLiteral("Current hit count: %1").arg(fBreak->RuntimeHitCount));
    cbEnabled->setChecked(fBreak->Enabled);
    edCondition->setText(fBreak->Condition);
    edHitCount->setText(QString::number(fBreak->HitcountToBreak));
    cbExecStatement->setChecked(fBreak->CanExecStatement);
    memStatement->setPlainText(fBreak->ExecStatement);
    // Needed even though the check box has a handler: for a disabled breakpoint the box is already
    // unchecked, setChecked(false) emits nothing, and the two edits would stay enabled.
    UpdateEnabledEdits();
}

void TdlgBreakpointProps::SaveGUI()
{
    // If the breakpoint went away while the dialog was open there is nothing to store into, and OK
    // just closes the dialog.
    if (!fBreak)
        return;
    // Every check comes before the first field is stored.
    const int hitCount = HitCountOf(edHitCount->text());
    fBreak->Enabled = cbEnabled->isChecked();
    fBreak->Condition = edCondition->text();
    fBreak->HitcountToBreak = hitCount;
    fBreak->CanExecStatement = cbExecStatement->isChecked();
    fBreak->ExecStatement = memStatement->toPlainText();
}

void TdlgBreakpointProps::accept()
{
    try {
        SaveGUI();
    } catch (const Exception& e) {
        if (GUIService)
            GUIService->ExecuteErrorDialog(e.Message());
        // The hit count is the one field SaveGUI checks, so a refusal sends the user there with
        // the text selected, ready to be typed over.
        edHitCount->setFocus();
        edHitCount->selectAll();
        return;
    }
    TfrmBaseIDEForm::accept();
}

// Only the break conditions follow the Enabled box. The statement and its check box stay editable
// for a disabled breakpoint.
void TdlgBreakpointProps::UpdateEnabledEdits()
{
    edCondition->setEnabled(cbEnabled->isChecked());
    edHitCount->setEnabled(cbEnabled->isChecked());
}

// Subtracting half the dialog's own size puts its middle on the screen's middle: with 1920 x 1080
// available from the origin and a dialog of 420 x 400, (959, 539) less (209, 199) gives a top left
// corner of (750, 340).
void TdlgBreakpointProps::LoadFormPlacement()
{
    // Centred on the screen unless the dialog was closed somewhere before.
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Comes after the centring, so that a remembered position replaces it.
    TfrmBaseIDEForm::LoadFormPlacement();
}

void TdlgBreakpointProps::showEvent(QShowEvent* event)
{
    // Settles the enabled states before the focus is given, because Qt ignores setFocus on a
    // disabled widget. Asking for the condition of a disabled breakpoint therefore does not focus
    // that edit.
    UpdateEnabledEdits();
    TfrmBaseIDEForm::showEvent(event);
    // A value outside TFocusControl is treated like fcOKButton.
    QWidget* focused = fFocusControl == fcCondition   ? static_cast<QWidget*>(edCondition)
                       : fFocusControl == fcStatement ? static_cast<QWidget*>(memStatement)
                                                      : static_cast<QWidget*>(OKButton);
    focused->setFocus();
}

bool ExecuteBreakpointProps(TBreakpoint* aBreak, int aFocusControl)
{
    if (!aBreak)
        return false;
    TdlgBreakpointProps dialog(QApplication::activeWindow());
    dialog.SetBreak(aBreak);
    dialog.SetFocusControl(aFocusControl);
    // Must follow SetBreak, since LoadGUI leaves the controls empty without a breakpoint. By the
    // time exec returns Accepted, accept has already done the saving.
    dialog.LoadGUI();
    return dialog.exec() == QDialog::Accepted;
}
