#pragma once
// The themes page of the options dialog ("/Editor/Themes"): picks the IDE theme, clones and
// deletes themes and edits their styles. Every change takes effect at once and is not undone by
// Cancel; the themes reach their files with the other settings.
#include "Dialogs/OptionClasses.h"

#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QToolButton;
class TIDETheme;
class TIDEThemes;
class TceThemeStyle;
class TfrmThemeStyleEditor;

class TFrameOpt_Themes : public TOptionFrame
{
    Q_OBJECT

public:
    explicit TFrameOpt_Themes(QWidget* aParent = nullptr);
    ~TFrameOpt_Themes() override;

    QString GetIDName() const override { return QStringLiteral("/Editor/Themes"); }
    void OnLoad() override;
    void OnOK() override {}
    void DoCancel() override {}
    void Validate() override {}

    TIDETheme* Selected() const { return fSelected; }

    QListWidget* lbThemes = nullptr;
    QLineEdit* edtName = nullptr;
    QListWidget* lbStyles = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* actNew = nullptr;
    QAction* actDelete = nullptr;
    QAction* actCopyStyle = nullptr;
    QAction* actPasteStyle = nullptr;
    QToolButton* btnNew = nullptr;
    QToolButton* btnDelete = nullptr;
    QLabel* lblNote = nullptr;
    TfrmThemeStyleEditor* StyleEditorFrame = nullptr;

protected:
    void BuildControls() override;

private:
    void FillThemeList();
    void SelectInitialTheme();
    void ThemeSelectionChanged();
    void RenameSelectedTheme();
    void UpdateSelectedTheme();
    void ShowSelectedTheme();
    void ApplySelectedTheme();
    void StyleClicked();
    TceThemeStyle* SelectedStyle() const;
    void NewTheme();
    void DeleteTheme();
    void CopyStyle();
    void PasteStyle();
    void UpdateActions();

    TIDEThemes* fThemes = nullptr;
    TIDETheme* fSelected = nullptr;
    QString fInitiallySelected;
    std::unique_ptr<TceThemeStyle> fCopiedStyle;
    bool fStyleCopied = false;
    bool fUpdating = false;
};
