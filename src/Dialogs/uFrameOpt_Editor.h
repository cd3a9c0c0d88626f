#pragma once
// The editor pages of the options dialog: editing behaviour ("/Editor") and font and right
// margin with a live sample ("/Editor/Display"). Both store into the settings' editor options at
// OK; the dialog then pushes them into every open editor.
#include "Dialogs/OptionClasses.h"
#include "Editor/CoreEditorAdapter.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QWidget;
class TceCommonOptions;

class TFrameOpt_Editor : public TOptionFrame
{
    Q_OBJECT

public:
    explicit TFrameOpt_Editor(QWidget* aParent = nullptr);

    QString GetIDName() const override { return QStringLiteral("/Editor"); }
    void OnLoad() override;
    void OnOK() override;
    void DoCancel() override {}
    void Validate() override;

    QCheckBox* cbAutoIndent = nullptr;
    QCheckBox* cbScrollPastEof = nullptr;
    QCheckBox* cbScrollPastEol = nullptr;
    QCheckBox* cbTabsToSpaces = nullptr;
    QCheckBox* cbTrimTrailingSpaces = nullptr;
    QCheckBox* cbSmartTabs = nullptr;
    QCheckBox* cbGroupUndo = nullptr;
    TIntEdit* spinTabWidth = nullptr;
    TIntEdit* spinBlockSize = nullptr;
    QCheckBox* cbHiliteCurrentLine = nullptr;
    QCheckBox* cbHiliteCurrentBlock = nullptr;
    QCheckBox* cbHiliteSelectedMatches = nullptr;
    QCheckBox* cbHiliteBracketsInRange = nullptr;

protected:
    void BuildControls() override;
};

class TFrameOpt_Display : public TOptionFrame
{
    Q_OBJECT

public:
    explicit TFrameOpt_Display(QWidget* aParent = nullptr);

    QString GetIDName() const override { return QStringLiteral("/Editor/Display"); }
    void OnLoad() override;
    void OnOK() override;
    void DoCancel() override {}
    void Validate() override;

    QFontComboBox* AdvOfficeFontSelector1 = nullptr;
    QComboBox* AdvOfficeFontSizeSelector1 = nullptr;
    TIntEdit* spinMargin = nullptr;
    QWidget* SampleEditorContainer = nullptr;
    // The sample editor, with its own copy of the options.
    TCoreEditorControl* Sample() const { return fMemo; }

protected:
    void BuildControls() override;

private:
    void FontChanged();
    void SizeChanged();
    void MarginChanged();
    int SelectedSize() const;

    QPointer<TCoreEditorControl> fMemo;
    bool fFontChosen = false;
};

// The editor options of the settings; raises when there are none.
TceCommonOptions& SettingsEditorOptions();
