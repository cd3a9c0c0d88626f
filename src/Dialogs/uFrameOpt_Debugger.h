#pragma once
// The debugger page of the options dialog ("/Debugger"): the port, what happens to modified
// documents before a run, when exceptions break, and the output capture.
#include "Dialogs/OptionClasses.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

class TFrameOpt_Debugger : public TOptionFrame
{
    Q_OBJECT

public:
    explicit TFrameOpt_Debugger(QWidget* aParent = nullptr);

    QString GetIDName() const override { return QStringLiteral("/Debugger"); }
    void OnLoad() override;
    void OnOK() override;
    void DoCancel() override {}
    void Validate() override;

    QTabWidget* PageControl = nullptr;
    QLineEdit* editPort = nullptr;
    QGroupBox* rgrpBeforeDebug = nullptr;
    QButtonGroup* BeforeDebugButtons = nullptr;
    QGroupBox* rgrpExcHandling = nullptr;
    QButtonGroup* ExcHandlingButtons = nullptr;
    QCheckBox* cbCaptureOPinDebugger = nullptr;
    QCheckBox* cbAutoScroll = nullptr;
    QGroupBox* grpDebugTooltips = nullptr;
    QCheckBox* cbHintWatch = nullptr;
    QPushButton* btnEditTooltipCode = nullptr;

protected:
    void BuildControls() override;

private:
    bool fModified = false;
};
