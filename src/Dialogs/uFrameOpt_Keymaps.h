#pragma once
// The keymapping page of the options dialog ("/Keymapping"): chooses the current keyboard
// scheme, clones and deletes schemes, assigns the main actions' shortcuts and edits the
// scheme's editor key mapping. It works on a copy of the schemes and writes it back at OK.
#include "Dialogs/OptionClasses.h"
#include "Platform/SyntEdit/SyntKeyMappingEditor.h"
#include "Platform/uShortcuts.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class THotKeyEdit;
class TIDECommand;
class TShortcutScheme;
class TShortcutSchemes;
struct TSyntKeyCommand;

class TFrameOpt_Keymaps : public TOptionFrame
{
    Q_OBJECT

public:
    explicit TFrameOpt_Keymaps(QWidget* aParent = nullptr);
    ~TFrameOpt_Keymaps() override;

    QString GetIDName() const override { return QStringLiteral("/Keymapping"); }
    void OnLoad() override;
    void OnOK() override;
    void DoCancel() override;
    // Refuses a scheme whose main actions share a key.
    void Validate() override;

    TShortcutSchemes& FakeSchemes() const { return *fFakeSchemes; }
    // Raises "There is no selected scheme!" without a selection.
    TShortcutScheme* SelectedScheme() const;
    // The action's category, ".", and its caption without accelerators.
    static QString CommandDisplayText(const QAction* aAction);
    // The editor command whose keystroke starts with the key, in the scheme's editor key
    // mapping; while an editor has the focus it gets the key before the main actions.
    static const TSyntKeyCommand* EditorCommandForKey(const TShortcutScheme& aScheme,
                                                      TShortCut aKey);
    QTreeWidgetItem* RowOfAction(const QString& aActionName) const;

    QComboBox* cbxSchemes = nullptr;
    QPushButton* tbnCloneScheme = nullptr;
    QPushButton* btnDelScheme = nullptr;
    QTabWidget* PageControl = nullptr;
    QLineEdit* editFilter = nullptr;
    QTreeWidget* vt = nullptr;
    THotKeyEdit* fHotKey = nullptr;
    THotKeyEdit* fHotKey2 = nullptr;
    QPushButton* btnAssign = nullptr;
    QLabel* lblConflict = nullptr;
    QLabel* lblEditorConflict = nullptr;
    QWidget* tsEditor = nullptr;
    TSyntKeyMappingEditor* BuiltinDlg() const { return fBuiltinDlg; }

protected:
    void BuildControls() override;

private:
    void FillSchemeCombo();
    void SchemeChanged();
    void FillTree();
    void UpdateRow(QTreeWidgetItem* aRow) const;
    void UpdateRows() const;
    void ApplyFilter();
    TIDECommand* CommandOfRow(const QTreeWidgetItem* aRow) const;
    QAction* ActionByCommandName(const QString& aName) const;
    void RowClicked();
    void HotKeyChanged(THotKeyEdit* aEdit);
    void Assign();
    void CloneScheme();
    void DeleteScheme();
    void CloseBuiltinDlg();
    void UpdateButtons();
    bool IsValidNewSchemeName(const QString& aName) const;

    std::unique_ptr<TShortcutSchemes> fFakeSchemes;
    QStringList fDeletedSchemeNames;
    QList<QAction*> fActList;
    bool fModified = false;
    TShortcutScheme* fPreviousScheme = nullptr;
    QPointer<TSyntKeyMappingEditor> fBuiltinDlg;
};
