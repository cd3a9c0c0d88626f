/*
 * Shows the commands of a key mapping in a tree grouped by category and lets the user add, remove
 * or reset the keystrokes of the selected one. The tree rows hold command numbers, not pointers,
 * and SelectedCommand looks the number up again on each call, so edits go straight into the shared
 * fMapping. A change of row runs ShowCommand, which refills the keystroke list and ends in
 * UpdateButtons; the list and the two key fields call UpdateButtons directly. AddKey can take
 * keystrokes from other commands and so rebuilds the whole tree, while RemoveKey and ResetCommand
 * refresh just the current row.
 */
#include "Platform/SyntEdit/SyntKeyMappingEditor.h"

#include "Platform/uHotKeyEdit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int CommandRole = Qt::UserRole;
// Category rows carry this number so that SelectedCommand can tell them from command rows; a real
// command must not use -1.
constexpr int NoCommand = -1;

// A caption as a list shows it: "&Left" is "Left", "&&" one ampersand.
QString ShownCaption(const TSyntKeyCommand& aCommand)
{
    QString text;
    const QString caption = aCommand.DisplayName();
    // The character after a '&' is copied whatever it is, and a '&' at the very end stays: "A&&B&"
    // becomes "A&B&".
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        text += caption[i];
    }
    return text;
}

// One keystroke is the other, or begins it: typing them cannot tell them apart.
bool Overlap(const TSyntKeyStroke& a, const TSyntKeyStroke& b)
{
    // Comparing just the shorter length catches both directions: "Ctrl+K" overlaps "Ctrl+K, B" and
    // the reverse, while "Ctrl+K, B" and "Ctrl+K, C" do not. An empty keystroke overlaps nothing,
    // because n is then 0.
    const qsizetype n = qMin(a.size(), b.size());
    return n > 0 && a.first(n) == b.first(n);
}
} // namespace

TSyntKeyMappingEditor::TSyntKeyMappingEditor(TSyntKeyMapping& aMapping, QWidget* aParent)
    : QWidget(aParent), fMapping(aMapping)
{
    tvCommands = new QTreeWidget(this);
    tvCommands->setObjectName(QStringLiteral("tvCommands"));
    tvCommands->setColumnCount(2);
    tvCommands->setHeaderLabels({QStringLiteral("Command"), QStringLiteral("Keystroke")});
    tvCommands->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tvCommands->setUniformRowHeights(true);
    lblDescription = new QLabel(this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setWordWrap(true);
    lbKeyStrokes = new QListWidget(this);
    lbKeyStrokes->setObjectName(QStringLiteral("lbKeyStrokes"));
    lbKeyStrokes->setMaximumHeight(90);
    hkFirst = new THotKeyEdit(this);
    hkFirst->setObjectName(QStringLiteral("hkFirst"));
    hkSecond = new THotKeyEdit(this);
    hkSecond->setObjectName(QStringLiteral("hkSecond"));
    btnAddKey = new QPushButton(QStringLiteral("Add key"), this);
    btnAddKey->setObjectName(QStringLiteral("btnAddKey"));
    btnRemoveKey = new QPushButton(QStringLiteral("Remove key"), this);
    btnRemoveKey->setObjectName(QStringLiteral("btnRemoveKey"));
    btnReset = new QPushButton(QStringLiteral("Reset"), this);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    btnReset->setToolTip(QStringLiteral("Give the command its default keys back"));
    lblKeyConflict = new QLabel(this);
    lblKeyConflict->setObjectName(QStringLiteral("lblKeyConflict"));
    lblKeyConflict->setWordWrap(true);

    auto* keys = new QGridLayout;
    auto* firstLabel = new QLabel(QStringLiteral("Key:"), this);
    firstLabel->setBuddy(hkFirst);
    auto* secondLabel = new QLabel(QStringLiteral("then:"), this);
    secondLabel->setBuddy(hkSecond);
    keys->addWidget(firstLabel, 0, 0);
    keys->addWidget(hkFirst, 0, 1);
    keys->addWidget(secondLabel, 0, 2);
    keys->addWidget(hkSecond, 0, 3);
    keys->addWidget(btnAddKey, 0, 4);
    keys->setColumnStretch(1, 1);
    keys->setColumnStretch(3, 1);
    auto* strokeButtons = new QVBoxLayout;
    strokeButtons->addWidget(btnRemoveKey);
    strokeButtons->addWidget(btnReset);
    strokeButtons->addStretch();
    auto* strokes = new QHBoxLayout;
    strokes->addWidget(lbKeyStrokes, 1);
    strokes->addLayout(strokeButtons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tvCommands, 1);
    layout->addWidget(lblDescription);
    layout->addLayout(strokes);
    layout->addLayout(keys);
    layout->addWidget(lblKeyConflict);

    connect(tvCommands, &QTreeWidget::currentItemChanged, this, [this] { ShowCommand(); });
    connect(lbKeyStrokes, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(hkFirst, &THotKeyEdit::HotKeyChanged, this, [this] { UpdateButtons(); });
    connect(hkSecond, &THotKeyEdit::HotKeyChanged, this, [this] { UpdateButtons(); });
    connect(btnAddKey, &QPushButton::clicked, this, [this] { AddKey(); });
    connect(btnRemoveKey, &QPushButton::clicked, this, [this] { RemoveKey(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { ResetCommand(); });
    // Filling the tree selects no command, so ShowCommand is run once by hand to put the buttons
    // and labels into their state for no selection.
    FillCommands();
    ShowCommand();
}

void TSyntKeyMappingEditor::FillCommands()
{
    // This deletes the rows and with them the selection; a caller that wants it back keeps the
    // command number and calls SelectCommand afterwards, as AddKey does.
    tvCommands->clear();
    QHash<QString, QTreeWidgetItem*> categories;
    for (int i = 0; i < fMapping.Count(); ++i) {
        const TSyntKeyCommand& command = fMapping.Items(i);
        // A reference into the hash: a new category starts as a null pointer, and the assignment
        // below stores its row for later commands. Categories therefore appear in order of first
        // use, even when their commands are scattered over the mapping.
        QTreeWidgetItem*& category = categories[command.Category];
        if (!category) {
            category = new QTreeWidgetItem(tvCommands);
            category->setText(0, command.Category.isEmpty() ? QStringLiteral("Other")
                                                            : command.Category);
            category->setData(0, CommandRole, NoCommand);
            category->setFirstColumnSpanned(true);
        }
        auto* item = new QTreeWidgetItem(category);
        item->setText(0, ShownCaption(command));
        item->setText(1, command.KeyStrokes.isEmpty()
                             ? QString()
                             : KeyStrokeToText(command.KeyStrokes.first()));
        item->setData(0, CommandRole, command.Command);
    }
    tvCommands->expandAll();
}

TSyntKeyCommand* TSyntKeyMappingEditor::SelectedCommand() const
{
    const QTreeWidgetItem* item = tvCommands->currentItem();
    if (!item || item->data(0, CommandRole).toInt() == NoCommand)
        return nullptr;
    return fMapping.Find(item->data(0, CommandRole).toInt());
}

// Takes the first row with this number and leaves the selection alone when there is none. Moving
// to another row triggers ShowCommand through the connection made in the constructor.
bool TSyntKeyMappingEditor::SelectCommand(int aCommand)
{
    for (QTreeWidgetItemIterator it(tvCommands); *it; ++it)
        if ((*it)->data(0, CommandRole).toInt() == aCommand) {
            tvCommands->setCurrentItem(*it);
            return true;
        }
    return false;
}

void TSyntKeyMappingEditor::ShowCommand()
{
    // The rows are added in the order of KeyStrokes, which RemoveKey relies on when it uses the
    // row number as an index.
    lbKeyStrokes->clear();
    const TSyntKeyCommand* command = SelectedCommand();
    lblDescription->setText(command ? command->Description : QString());
    if (command)
        for (const TSyntKeyStroke& stroke : command->KeyStrokes)
            lbKeyStrokes->addItem(KeyStrokeToText(stroke));
    // The tree shows just the first keystroke, so one cell is enough to bring the row up to date
    // after a removal or reset.
    if (QTreeWidgetItem* item = tvCommands->currentItem(); item && command)
        item->setText(1, command->KeyStrokes.isEmpty()
                             ? QString()
                             : KeyStrokeToText(command->KeyStrokes.first()));
    UpdateButtons();
}

// The second field counts only when the first is filled: a key in hkSecond alone gives an empty
// keystroke, which the callers treat as nothing typed.
TSyntKeyStroke TSyntKeyMappingEditor::TypedKeyStroke() const
{
    TSyntKeyStroke stroke;
    if (hkFirst->HotKey() != scNone) {
        stroke << hkFirst->HotKey();
        if (hkSecond->HotKey() != scNone)
            stroke << hkSecond->HotKey();
    }
    return stroke;
}

void TSyntKeyMappingEditor::UpdateButtons()
{
    const TSyntKeyCommand* command = SelectedCommand();
    const TSyntKeyStroke typed = TypedKeyStroke();
    btnAddKey->setEnabled(command && !typed.isEmpty());
    btnRemoveKey->setEnabled(command && lbKeyStrokes->currentRow() >= 0);
    btnReset->setEnabled(command != nullptr);
    // Each overlap overwrites the text, so with several the last command in mapping order is
    // named. The selected command is left out, as its own keys are no conflict.
    QString conflict;
    if (!typed.isEmpty())
        for (int i = 0; i < fMapping.Count(); ++i) {
            const TSyntKeyCommand& other = fMapping.Items(i);
            if (&other == command)
                continue;
            for (const TSyntKeyStroke& stroke : other.KeyStrokes)
                if (Overlap(stroke, typed))
                    conflict = QStringLiteral("* %1 is used by <%2>; adding it moves it here.")
                                   .arg(KeyStrokeToText(typed), ShownCaption(other));
        }
    lblKeyConflict->setText(conflict);
}

void TSyntKeyMappingEditor::AddKey()
{
    TSyntKeyCommand* command = SelectedCommand();
    const TSyntKeyStroke typed = TypedKeyStroke();
    if (!command || typed.isEmpty())
        return;
    // A keystroke runs one command: the others that have it, or start with it, give it up.
    for (int i = 0; i < fMapping.Count(); ++i) {
        // The selected command is included, so a keystroke it already has moves to the end of its
        // list instead of appearing twice, and adding "Ctrl+K" replaces its own "Ctrl+K, B".
        TSyntKeyCommand& other = fMapping.Items(i);
        other.KeyStrokes.removeIf(
            [&typed](const TSyntKeyStroke& stroke) { return Overlap(stroke, typed); });
    }
    command->KeyStrokes.append(typed);
    const int selected = command->Command;
    FillCommands();
    SelectCommand(selected);
    hkFirst->SetHotKey(scNone);
    hkSecond->SetHotKey(scNone);
    // The key fields were emptied after SelectCommand had refreshed the display, so the buttons
    // and the conflict text are worked out once more.
    ShowCommand();
}

void TSyntKeyMappingEditor::RemoveKey()
{
    TSyntKeyCommand* command = SelectedCommand();
    const int row = lbKeyStrokes->currentRow();
    if (!command || row < 0 || row >= command->KeyStrokes.size())
        return;
    command->KeyStrokes.removeAt(row);
    ShowCommand();
}

void TSyntKeyMappingEditor::ResetCommand()
{
    TSyntKeyCommand* command = SelectedCommand();
    if (!command)
        return;
    const TSyntKeyCommand* defaults = TSyntKeyMapping::Default().Find(command->Command);
    // A command that the defaults do not know ends up without keystrokes. The list is copied, so
    // later edits leave Default() as it is.
    command->KeyStrokes = defaults ? defaults->KeyStrokes : QList<TSyntKeyStroke>();
    ShowCommand();
}
