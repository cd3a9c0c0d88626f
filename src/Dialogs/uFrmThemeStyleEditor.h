#pragma once
// Edits one style of a theme in place: type, colours, font style overrides, borders, and the
// free extra values. Every change is written into the style at once and announced by OnChange.
#include "Platform/TColor.h"

#include <QComboBox>
#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TceThemeStyle;

// A colour choice: swatches of the usual colours, optionally the system colours and "none", and
// "Custom..." which asks for any colour. Values are TColor.
class TColorBox : public QComboBox
{
    Q_OBJECT

public:
    TColorBox(bool aSystemAndNone, QWidget* aParent = nullptr);

    TColor Selected() const;
    // A colour that is not listed becomes the custom entry.
    void SetSelected(TColor aColor);

signals:
    // The user chose a colour.
    void ColorChosen();

private:
    void Activated(int aIndex);
    void AddColor(const QString& aName, TColor aColor);
    int CustomIndex() const;
};

class TfrmThemeStyleEditor : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmThemeStyleEditor(QWidget* aParent = nullptr);

    TceThemeStyle* Style() const { return FStyle; }
    // Loads the style into the controls; nullptr empties and disables them.
    void SetStyle(TceThemeStyle* Value);

    // Called after every change of the style, with the style.
    std::function<void(TceThemeStyle*)> OnChange;
    // Hides the style-type choice and disables no control because of the style type.
    bool FullEdit = false;
    // Disables the style-type choice.
    bool DisableStyle = false;

    QTabWidget* PageControl1;
    QLabel* lblStyleType;
    QComboBox* ComboBox1;
    TColorBox* ColorBox1;
    TColorBox* ColorBox2;
    QLineEdit* edtColor1;
    QLineEdit* edtColor2;
    QPushButton* Label10;
    std::array<QCheckBox*, 4> FontStyleBoxes; // CheckBox2 .. CheckBox5
    QPushButton* Button3;
    QCheckBox* CheckBox1; // hidden
    QCheckBox* CheckBox7; // read-only
    QCheckBox* CheckBox6; // multiline border
    QComboBox* ComboBox7;
    QComboBox* ComboBox2;
    QGroupBox* grpBorders;
    std::array<QComboBox*, 4> BorderTypeBoxes;  // ComboBox3 .. ComboBox6
    std::array<TColorBox*, 4> BorderColorBoxes; // ColorBox3 .. ColorBox6
    QPlainTextEdit* memoExtraValues;
    QPlainTextEdit* memoDesc;

    void LoadStyleIntoControls();
    void UpdateControlStates();

protected:
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private:
    void Changed();
    bool Editing() const { return !FSelfChange && FStyle; }
    void StoreFontStyleOverrides();
    void ColorTextExit(QLineEdit* aEdit, TColorBox* aBox);
    void BackgroundChosen();
    void FontColorChosen();
    void ChooseFont();
    void CopyLeftBorderColor();

    TceThemeStyle* FStyle = nullptr;
    bool FSelfChange = false;
};
