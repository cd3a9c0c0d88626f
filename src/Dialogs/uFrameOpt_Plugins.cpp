/*
 * Shows the script plug-ins as a list of HTML entries and lets the user switch or open the
 * selected one. A row number in the list doubles as the index into PluginList, which is how
 * SelectedPlugin gets from the selection to the plug-in. Switching acts on the plug-in at once;
 * the list is then rebuilt and Remember brings the name list into line with the plug-in's actual
 * state. OnLoad has to run before OnOK or DoCancel, because both write fDisabledPluginNames over
 * the names in the settings.
 */
#include "Dialogs/uFrameOpt_Plugins.h"

#include "Platform/uGuardedSlot.h"
#include "Services/uAppOptions.h"
#include "Services/uPluginList.h"
#include "Services/uSvcEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The HTML has a role of its own, so the display text can hold the plain plug-in name.
constexpr int HtmlRole = Qt::UserRole;

// Paints each entry's small HTML, several lines high.
class THtmlItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* aPainter, const QStyleOptionViewItem& aOption,
               const QModelIndex& aIndex) const override
    {
        QStyleOptionViewItem option = aOption;
        initStyleOption(&option, aIndex);
        option.text.clear();
        // The base class paints first, so that the entry's background and selection lie under the
        // HTML drawn afterwards.
        QStyledItemDelegate::paint(aPainter, option, aIndex);
        QTextDocument document;
        Prepare(document, aIndex, aOption.rect.width());
        // The document draws from the origin, so the painter is moved to the entry's corner. The
        // view uses the same painter for further entries, hence the save and restore.
        aPainter->save();
        aPainter->translate(aOption.rect.topLeft());
        document.drawContents(aPainter, QRectF(0, 0, aOption.rect.width(), aOption.rect.height()));
        aPainter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override
    {
        QTextDocument document;
        // The height depends on the width at which the text wraps. When the option's rectangle has
        // no width, 400 is used instead.
        Prepare(document, aIndex, aOption.rect.width() > 0 ? aOption.rect.width() : 400);
        return QSize(int(document.idealWidth()), int(document.size().height()));
    }

private:
    // Shared by paint and sizeHint, so that the measured layout and the drawn one wrap alike when
    // the widths agree.
    static void Prepare(QTextDocument& aDocument, const QModelIndex& aIndex, int aWidth)
    {
        aDocument.setHtml(aIndex.data(HtmlRole).toString());
        aDocument.setTextWidth(aWidth);
    }
};

// HTML-escaped, its line breaks kept.
QString Escaped(const QString& aText)
{
    // Escaping comes first, or the break tags inserted below would be escaped too. The
    // two-character line end is replaced before the single one, so it yields one break and leaves
    // no carriage return behind.
    QString text = aText.toHtmlEscaped();
    text.replace(QLatin1String("\r\n"), QLatin1String("<BR>"));
    text.replace(QLatin1Char('\n'), QLatin1String("<BR>"));
    return text;
}

} // namespace

TFrameOpt_Plugins::TFrameOpt_Plugins(QWidget* aParent) : TOptionFrame(aParent)
{
    setObjectName(QStringLiteral("TFrameOpt_Plugins"));
}

void TFrameOpt_Plugins::BuildControls()
{
    HTMListBox1 = new QListWidget(this);
    HTMListBox1->setObjectName(QStringLiteral("HTMListBox1"));
    HTMListBox1->setSpacing(5);
    HTMListBox1->setItemDelegate(new THtmlItemDelegate(HTMListBox1));
    HTMListBox1->setWordWrap(true);
    lblNoPlugins = new QLabel(QStringLiteral("No plug-ins are loaded."), this);
    lblNoPlugins->setObjectName(QStringLiteral("lblNoPlugins"));
    lblNoPlugins->setAlignment(Qt::AlignCenter);

    actEnable = new QAction(QStringLiteral("Enable"), this);
    actEnable->setObjectName(QStringLiteral("actEnable"));
    actOpen = new QAction(QStringLiteral("Edit"), this);
    actOpen->setObjectName(QStringLiteral("actOpen"));
    actDisable = new QAction(QStringLiteral("Disable"), this);
    actDisable->setObjectName(QStringLiteral("actDisable"));
    auto* buttons = new QHBoxLayout;
    for (QAction* action : {actEnable, actOpen, actDisable}) {
        auto* button = new QPushButton(action->text(), this);
        // "actEnable" gives a button named "btnEnable".
        button->setObjectName(QStringLiteral("btn") + action->objectName().mid(3));
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        // A QPushButton doesn't follow an action by itself. Copying the state on each change lets
        // UpdateActions deal with the actions alone.
        connect(action, &QAction::changed, button, [button, action] {
            button->setEnabled(action->isEnabled());
            button->setToolTip(action->toolTip());
        });
        buttons->addWidget(button);
    }
    buttons->addStretch();
    auto* note = new QLabel(QStringLiteral("* Changes to this list will not cancel!"), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HTMListBox1, 1);
    layout->addWidget(lblNoPlugins, 1);
    layout->addLayout(buttons);
    layout->addWidget(note);

    connect(HTMListBox1, &QListWidget::currentRowChanged, this, [this] { UpdateActions(); });
    connect(actEnable, &QAction::triggered, this,
            GuardedSlot("enabling a plug-in", [this] { Switch(true); }));
    connect(actDisable, &QAction::triggered, this,
            GuardedSlot("disabling a plug-in", [this] { Switch(false); }));
    connect(actOpen, &QAction::triggered, this, GuardedSlot("opening a plug-in", [this] {
                if (IScriptPlugin* plugin = SelectedPlugin(); plugin && EditorService)
                    EditorService->Open(plugin->FullPathToEntryModule(), TOpenOptions());
            }));
}

void TFrameOpt_Plugins::OnLoad()
{
    // Only the names are read here; no plug-in is switched. Without plug-in options the list stays
    // empty.
    fDisabledPluginNames.clear();
    if (AppOptions && AppOptions->PluginOptions())
        for (const QString& name : std::as_const(AppOptions->PluginOptions()->DisabledPluginNames))
            if (!fDisabledPluginNames.contains(name))
                fDisabledPluginNames << name;
    fDisabledPluginNames.sort();
    FillPluginList();
}

QString TFrameOpt_Plugins::PluginItemHtml(const IScriptPlugin& aPlugin) const
{
    QString title = Escaped(aPlugin.Name());
    QString description;
    // The status decides the text and IsAlive decides the colour. A sound plug-in that is switched
    // off therefore keeps its version and description, but in the disabled colour.
    if (aPlugin.Status() == IScriptPlugin::psOK) {
        title += QStringLiteral(" (version: %1)").arg(Escaped(aPlugin.Version()));
        description = Escaped(aPlugin.Description());
    } else {
        description = QStringLiteral(
            "This plugin is disabled because it contained errors. See the log below...");
    }
    // The text colour of the list rather than black, so that a dark theme shows it too.
    const QString color = aPlugin.IsAlive()
                              ? palette().color(QPalette::Text).name()
                              : palette().color(QPalette::Disabled, QPalette::WindowText).name();
    // The call with several arguments fills all places in one pass, so a "%2" inside a plug-in's
    // own output stays plain text.
    return QStringLiteral(" <B><FONT color=\"%1\">%2</FONT></B><BR> <FONT color=\"%1\">%3</FONT>"
                          "<BR><P>%4<P>")
        .arg(color, title, description, Escaped(aPlugin.OutputFromLoading()));
}

void TFrameOpt_Plugins::FillPluginList()
{
    // Read before clear(), which drops the selection.
    const int selected = HTMListBox1->currentRow();
    HTMListBox1->clear();
    const int count = PluginList ? PluginList->PluginCount() : 0;
    for (int i = 0; i < count; ++i) {
        auto* item = new QListWidgetItem(HTMListBox1);
        item->setData(HtmlRole, PluginItemHtml(*PluginList->GetPlugin(i)));
        item->setText(PluginList->GetPlugin(i)->Name());
    }
    HTMListBox1->setVisible(count > 0);
    lblNoPlugins->setVisible(count == 0);
    // The row is restored by position. With row 2 selected before, three plug-ins give row 2
    // again, while two leave nothing selected.
    if (selected >= 0 && selected < count)
        HTMListBox1->setCurrentRow(selected);
    // Called directly as well, since no row change is signalled when no selection is restored.
    UpdateActions();
}

IScriptPlugin* TFrameOpt_Plugins::SelectedPlugin() const
{
    // Gives null without a list box, a plug-in list or a selection, and also when the row lies
    // beyond the present number of plug-ins.
    const int row = HTMListBox1 ? HTMListBox1->currentRow() : -1;
    return PluginList && row >= 0 && row < PluginList->PluginCount() ? PluginList->GetPlugin(row)
                                                                     : nullptr;
}

void TFrameOpt_Plugins::UpdateActions()
{
    IScriptPlugin* plugin = SelectedPlugin();
    actEnable->setEnabled(plugin && !plugin->IsAlive());
    actDisable->setEnabled(plugin && plugin->IsAlive());
    actOpen->setEnabled(plugin != nullptr);
    const QString hint = PluginList ? QString() : QStringLiteral("No plug-ins are loaded");
    for (QAction* action : {actEnable, actOpen, actDisable})
        action->setToolTip(hint);
}

// Goes by IsAlive rather than by what was asked for, so a plug-in that didn't come alive on
// enabling is still noted as disabled. The list stays sorted and free of duplicates.
void TFrameOpt_Plugins::Remember(const IScriptPlugin& aPlugin)
{
    const QString name = aPlugin.Name();
    if (aPlugin.IsAlive())
        fDisabledPluginNames.removeAll(name);
    else if (!fDisabledPluginNames.contains(name)) {
        fDisabledPluginNames << name;
        fDisabledPluginNames.sort();
    }
}

void TFrameOpt_Plugins::Switch(bool aEnable)
{
    IScriptPlugin* plugin = SelectedPlugin();
    if (!plugin)
        return;
    if (aEnable)
        plugin->Activate(false);
    else
        plugin->Deactivate(false);
    FillPluginList();
    // Has to follow the switching above, because it reads the state that resulted.
    Remember(*plugin);
}

// Replaces the whole list in the settings. Names read by OnLoad that belong to no listed plug-in
// survive, as Remember touches only the switched plug-in's name.
void TFrameOpt_Plugins::StoreDisabledNames()
{
    if (AppOptions && AppOptions->PluginOptions())
        AppOptions->PluginOptions()->DisabledPluginNames = fDisabledPluginNames;
}

void TFrameOpt_Plugins::OnOK()
{
    StoreDisabledNames();
}

void TFrameOpt_Plugins::DoCancel()
{
    // Plug-ins were switched at once, so the names follow them either way.
    StoreDisabledNames();
}
