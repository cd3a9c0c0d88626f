#pragma once
// The editor component's key-mapping editor: the commands by category, the keystrokes of the
// chosen one, and Add key / Remove key / Reset. It edits the mapping it is given directly.
#include "Platform/SyntEdit/SyntKeyMapping.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class THotKeyEdit;

class TSyntKeyMappingEditor : public QWidget
{
    Q_OBJECT

public:
    TSyntKeyMappingEditor(TSyntKeyMapping& aMapping, QWidget* aParent = nullptr);

    TSyntKeyMapping& Mapping() const { return fMapping; }
    // The command of the selected row; nullptr for a category or no selection.
    TSyntKeyCommand* SelectedCommand() const;
    bool SelectCommand(int aCommand);

    QTreeWidget* tvCommands;
    QLabel* lblDescription;
    QListWidget* lbKeyStrokes;
    THotKeyEdit* hkFirst;
    THotKeyEdit* hkSecond;
    QPushButton* btnAddKey;
    QPushButton* btnRemoveKey;
    QPushButton* btnReset;
    QLabel* lblKeyConflict;

private:
    void FillCommands();
    void ShowCommand();
    void UpdateButtons();
    void AddKey();
    void RemoveKey();
    void ResetCommand();
    TSyntKeyStroke TypedKeyStroke() const;

    TSyntKeyMapping& fMapping;
};
