#pragma once
// The contract between the options dialog and its pages, and the small pieces the pages share.
#include "Platform/Exception.h"

#include <QLineEdit>
#include <QString>
#include <QWidget>

// One page of the options dialog. The dialog knows nothing of the settings: it asks the page.
class IOptionFrame
{
public:
    // A path of segments each introduced by "/", such as "/Editor/Display"; the last segment is
    // the page's caption. Constant for a page.
    virtual QString GetIDName() const = 0;
    // Fills the controls from the settings; once per dialog, on the page's first showing.
    virtual void OnLoad() = 0;
    // Stores the page's values into the settings; at OK, for every page that was shown.
    virtual void OnOK() = 0;
    // Undoes what the page changed live; when the dialog closes other than by OK.
    virtual void DoCancel() = 0;
    // Refuses bad input by raising an Exception whose message tells the user what is wrong.
    virtual void Validate() = 0;

protected:
    ~IOptionFrame() = default;
};

// A refusal of a page's input.
class EOptionPageError : public Exception
{
public:
    using Exception::Exception;
};

// A page widget. Its controls are made the first time the page is shown (EnsureControls), so
// that opening the dialog costs only the pages the user looks at.
class TOptionFrame : public QWidget, public IOptionFrame
{
    Q_OBJECT

public:
    explicit TOptionFrame(QWidget* aParent = nullptr) : QWidget(aParent) {}

    void EnsureControls()
    {
        if (fControlsBuilt)
            return;
        fControlsBuilt = true;
        BuildControls();
    }
    bool ControlsBuilt() const { return fControlsBuilt; }

protected:
    virtual void BuildControls() = 0;

private:
    bool fControlsBuilt = false;
};

// A whole-number field whose text is what the user typed: the page's Validate reads the text and
// names the field in its refusal, instead of the control quietly putting an old value back.
// Up and Down step the value within the range.
class TIntEdit : public QLineEdit
{
    Q_OBJECT

public:
    TIntEdit(int aMinimum, int aMaximum, QWidget* aParent = nullptr);

    void SetValue(int aValue) { setText(QString::number(aValue)); }
    int Minimum() const { return fMinimum; }
    int Maximum() const { return fMaximum; }

protected:
    void keyPressEvent(QKeyEvent* aEvent) override;
    void wheelEvent(QWheelEvent* aEvent) override;

private:
    void Step(int aDelta);

    int fMinimum;
    int fMaximum;
};

// The text as a whole number, -1 when it is not one (as the page contract reads numbers: the
// text -1 itself counts as not a number).
int IntFieldValue(const QString& aText);
// Answers the field's value, or raises "<field> must be an integer!" for a text that is not a
// whole number, and "<field> must be in range <min> - <max>" for one outside the range.
int CheckIntField(const QString& aText, const QString& aFieldName, int aMinimum, int aMaximum);
