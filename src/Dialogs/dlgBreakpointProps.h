#pragma once
// The dialog that edits one breakpoint: enabled, when it breaks, what it runs when hit.
#include "Dialogs/uBaseIDEForm.h"

#include <QPointer>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TBreakpoint;

Q_MOC_INCLUDE("Debugger/uBreakPoints.h")

class TdlgBreakpointProps : public TfrmBaseIDEForm
{
    Q_OBJECT
    Q_PROPERTY(TBreakpoint* Break READ Break WRITE SetBreak)

public:
    // The control focused when the dialog shows.
    enum TFocusControl
    {
        fcOKButton,
        fcCondition,
        fcStatement
    };

    explicit TdlgBreakpointProps(QWidget* parent = nullptr);

    TBreakpoint* Break() const { return fBreak; }
    void SetBreak(TBreakpoint* Value) { fBreak = Value; }
    void SetFocusControl(int aFocusControl) { fFocusControl = aFocusControl; }

    // Shows the breakpoint's fields.
    void LoadGUI();
    // Stores the fields into the breakpoint. A hit count that is not a whole number of 0 or
    // more raises before anything is stored, so the breakpoint is either all new or unchanged.
    void SaveGUI();

    QCheckBox* cbEnabled;
    QGroupBox* gbBreakWhen;
    QLineEdit* edCondition;
    QLineEdit* edHitCount;
    QGroupBox* gbWhenHit;
    QCheckBox* cbExecStatement;
    QPlainTextEdit* memStatement;
    QGroupBox* gbInfo;
    QLabel* lblHitCount;
    QLineEdit* edFileLine;
    QPushButton* OKButton;
    QPushButton* CancelButton;

public slots:
    // Saves; on an error the error dialog shows it and the dialog stays open.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void LoadFormPlacement() override;

private:
    void UpdateEnabledEdits();

    QPointer<TBreakpoint> fBreak;
    int fFocusControl = fcOKButton;
};

// Edits aBreak in a modal dialog, focusing the control given (TFocusControl); answers whether
// it closed with OK.
bool ExecuteBreakpointProps(TBreakpoint* aBreak, int aFocusControl);
