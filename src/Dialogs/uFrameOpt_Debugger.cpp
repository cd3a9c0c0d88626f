/*
 * Edits the debugger's settings on one tab: port, action before running, exception handling and
 * output. BuildControls makes the widgets, OnLoad copies the options into them, Validate checks
 * the port, and OnOK writes everything back to the same options object and sends it to the
 * debugger service. The controls must exist before any of the last three runs. Radio choices
 * travel as button ids equal to their position in the group.
 */
#include "Dialogs/uFrameOpt_Debugger.h"

#include "Debugger/uSvcDebugger.h"
#include "Platform/uGuardedSlot.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcEditor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Throws instead of handing out a null, so callers may use the reference, and DebuggerService
// after it, without a further check.
TDebuggerOptions& Options()
{
    if (!DebuggerService || !DebuggerService->DebuggerOptions())
        throw Exception(QStringLiteral("The debugger options are not loaded."));
    return *DebuggerService->DebuggerOptions();
}

// Returns the box and sets aButtons to its button group, which the box owns. Each button's id is
// its index in aItems, the number that Select and checkedId work with; the object names follow it,
// as in "rgrpBeforeDebug_0".
QGroupBox* NewRadioGroup(QWidget* aParent, const char* aName, const QString& aCaption,
                         const QStringList& aItems, QButtonGroup*& aButtons)
{
    auto* group = new QGroupBox(aCaption, aParent);
    group->setObjectName(QLatin1String(aName));
    aButtons = new QButtonGroup(group);
    auto* layout = new QVBoxLayout(group);
    for (int i = 0; i < aItems.size(); ++i) {
        auto* button = new QRadioButton(aItems[i], group);
        button->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(aName)).arg(i));
        aButtons->addButton(button, i);
        layout->addWidget(button);
    }
    return group;
}

// An index without a button changes nothing. Checking one button clears the others, since the
// group is exclusive.
void Select(QButtonGroup* aButtons, int aIndex)
{
    if (QAbstractButton* button = aButtons->button(aIndex))
        button->setChecked(true);
}

} // namespace

// Creates no controls; they wait for BuildControls, so a page that is never opened costs little.
TFrameOpt_Debugger::TFrameOpt_Debugger(QWidget* aParent) : TOptionFrame(aParent)
{
    setObjectName(QStringLiteral("TFrameOpt_Debugger"));
}

void TFrameOpt_Debugger::BuildControls()
{
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    auto* general = new QWidget;
    general->setObjectName(QStringLiteral("tsGeneral"));
    PageControl->addTab(general, QStringLiteral("General"));

    editPort = new QLineEdit(general);
    editPort->setObjectName(QStringLiteral("editPort"));
    // Digits only: typed and pasted letters alike go nowhere.
    editPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), editPort));
    // Room for seven digits plus a margin, while the largest accepted port has five.
    editPort->setMaximumWidth(editPort->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) +
                              16);
    auto* portLabel = new QLabel(QStringLiteral("Port number:"), general);
    portLabel->setBuddy(editPort);
    auto* portNote = new QLabel(
        QStringLiteral("* IDE will use this port to communicate with the debugger."), general);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(portLabel);
    portRow->addWidget(editPort);
    portRow->addWidget(portNote, 1);

    // The captions must stand in the order of the TBeforeDebugAction values, because OnLoad and
    // OnOK cast between the button index and the enum. Inserting or moving one changes what is
    // stored.
    rgrpBeforeDebug = NewRadioGroup(
        general, "rgrpBeforeDebug", QStringLiteral("On Modified documents, before running"),
        {QStringLiteral("Do nothing"), QStringLiteral("Execute \"File | Save All\" command"),
         QStringLiteral("Flush contents, restore after session")},
        BeforeDebugButtons);
    // Index 1 stands for ehaNever and index 0 for ehaOnlyUnhandled. OnLoad and OnOK spell this
    // mapping out instead of casting, so a new choice has to be added in both.
    rgrpExcHandling = NewRadioGroup(general, "rgrpExcHandling", QStringLiteral("Exceptions"),
                                    {QStringLiteral("Break on unhandled exceptions. (post-mortem)"),
                                     QStringLiteral("Never break")},
                                    ExcHandlingButtons);

    auto* output = new QGroupBox(QStringLiteral(" Output "), general);
    cbCaptureOPinDebugger = new QCheckBox(QStringLiteral("Capture output"), output);
    cbCaptureOPinDebugger->setObjectName(QStringLiteral("cbCaptureOPinDebugger"));
    cbAutoScroll = new QCheckBox(QStringLiteral("Output automatically scrolls"), output);
    cbAutoScroll->setObjectName(QStringLiteral("cbAutoScroll"));
    auto* outputLayout = new QVBoxLayout(output);
    outputLayout->addWidget(cbCaptureOPinDebugger);
    outputLayout->addWidget(cbAutoScroll);

    // Kept for the settings it carries; the group is never shown.
    grpDebugTooltips = new QGroupBox(QStringLiteral(" Debug tooltips "), general);
    grpDebugTooltips->setObjectName(QStringLiteral("grpDebugTooltips"));
    cbHintWatch = new QCheckBox(QStringLiteral("Debug tooltips enabled"), grpDebugTooltips);
    cbHintWatch->setObjectName(QStringLiteral("cbHintWatch"));
    btnEditTooltipCode = new QPushButton(QStringLiteral("Edit tooltip code..."), grpDebugTooltips);
    btnEditTooltipCode->setObjectName(QStringLiteral("btnEditTooltipCode"));
    auto* tooltipLayout = new QHBoxLayout(grpDebugTooltips);
    tooltipLayout->addWidget(cbHintWatch);
    tooltipLayout->addWidget(btnEditTooltipCode);
    // Although hidden, cbHintWatch is still loaded and stored, so the user's setting passes
    // through OK unchanged.
    grpDebugTooltips->setVisible(false);
    connect(btnEditTooltipCode, &QPushButton::clicked, this,
            GuardedSlot("opening the tooltip code", [] {
                if (EditorService)
                    EditorService->Open(AppPaths.DebugTooltipTemplate, TOpenOptions());
            }));

    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->addLayout(portRow);
    generalLayout->addWidget(rgrpBeforeDebug);
    generalLayout->addWidget(rgrpExcHandling);
    generalLayout->addWidget(output);
    generalLayout->addWidget(grpDebugTooltips);
    generalLayout->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControl);
}

void TFrameOpt_Debugger::OnLoad()
{
    const TDebuggerOptions& o = Options();
    Select(BeforeDebugButtons, int(o.BeforeDebugAction));
    cbCaptureOPinDebugger->setChecked(o.CaptureOutput);
    cbAutoScroll->setChecked(o.AutoScrollOutput);
    editPort->setText(QString::number(o.Port));
    cbHintWatch->setChecked(o.DebugTooltipsEnabled);
    // Any action other than ehaNever shows as the first choice, and OnOK then stores it as
    // ehaOnlyUnhandled.
    Select(ExcHandlingButtons, o.ExcHandlerAction == ehaNever ? 1 : 0);
}

// The options dialog calls this when the page is left and again at OK if it is the current page.
void TFrameOpt_Debugger::Validate()
{
    // Marks the page as modified on every validation, whether or not a value differs, and even if
    // the port is then refused. OnOK relies on it to decide about sending.
    fModified = true;
    bool ok = false;
    // An empty field, or a number too big for an int such as 99999999999, fails the conversion and
    // gets the integer message. 0 and 70000 convert and get the range message below.
    const int port = editPort->text().trimmed().toInt(&ok);
    if (!ok || port == -1)
        throw EOptionPageError(QStringLiteral("Port number must be an integer!"));
    if (port < 1 || port > 65500)
        throw EOptionPageError(QStringLiteral("Port number must be in range 1 - 65500"));
}

// Options() comes first, so missing options raise before any field is written.
void TFrameOpt_Debugger::OnOK()
{
    TDebuggerOptions& o = Options();
    // checkedId is -1 when no button is checked; qMax turns that into 0, the first choice.
    o.BeforeDebugAction = TBeforeDebugAction(qMax(0, BeforeDebugButtons->checkedId()));
    o.CaptureOutput = cbCaptureOPinDebugger->isChecked();
    o.AutoScrollOutput = cbAutoScroll->isChecked();
    o.DebugTooltipsEnabled = cbHintWatch->isChecked();
    // The bounds repeat those in Validate, so the two must be changed together.
    o.Port = CheckIntField(editPort->text(), QStringLiteral("Port number"), 1, 65500);
    o.ExcHandlerAction = ExcHandlingButtons->checkedId() == 1 ? ehaNever : ehaOnlyUnhandled;
    // Sent last, when all fields hold their new values.
    if (fModified)
        DebuggerService->SendOptions();
}
