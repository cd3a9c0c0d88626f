#pragma once
// The form a new user sees once: the Python environment, the keyboard scheme and the theme to
// start with, the theme previewed on a piece of Python code.
#include <QDialog>

#include <memory>

class QComboBox;
class QPushButton;
class TCoreEditorControl;
class TPythonEnvironmentCollection;

class TfrmFirstTimersForm : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmFirstTimersForm(QWidget* parent = nullptr);
    ~TfrmFirstTimersForm() override;

    // Shows the form modally; IsVisible answers true meanwhile, and false again on every way
    // out.
    static void Execute();
    static bool IsVisible();
    // Closes the form shown by Execute, as its close box does.
    static void CloseShowing();

    // The sample the preview shows.
    static const char* const SampleCode;

    QComboBox* cbxEnvironments;
    QComboBox* cbxShortcutSchemes;
    QComboBox* cbxColorSchemes;
    QPushButton* Button1;

    TCoreEditorControl* Memo() const { return fMemo; }
    const TPythonEnvironmentCollection& AutoDetected() const { return *fAutoDetected; }

    // OK: the detected environments join the configured ones (exact duplicates skipped), the
    // chosen one becomes current, and the chosen scheme is applied.
    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillBoxes();
    void cbxColorSchemesChange(int aIndex);

    std::unique_ptr<TPythonEnvironmentCollection> fAutoDetected;
    TCoreEditorControl* fMemo;
    bool fFilled = false;
};
