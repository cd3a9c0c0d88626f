/*
 * Gives tool windows their common behaviour: two shortcuts, colours that follow the theme, and
 * showing, hiding and raising through the dock panel. The panel is not stored but looked up as the
 * parent widget at each use, so before docking the calls leave it out. Theme changes arrive
 * through the observer link set up in the constructor.
 */
#include "Toolboxes/uCustomToolBox.h"

#include "Editor/BufferPageEx.h"
#include "Editor/ThemeStyle.h"
#include "Services/Scripting/uIDE.h"
#include "Services/uGUIThemes.h"

#include <QAction>
#include <QDockWidget>

// Members are initialised in the order the class declares them, so CommonToolBoxActions has to
// stay declared before the two actions that take it as parent.
TCustomToolBox::TCustomToolBox(QWidget* parent)
    : QWidget(parent), CommonToolBoxActions(new QObject(this)),
      actCloseToolbox(new QAction(QStringLiteral("Close"), CommonToolBoxActions)),
      actFocusEditor(new QAction(QStringLiteral("Go to Editor"), CommonToolBoxActions))
{
    setWindowTitle(QStringLiteral("Custom Toolbox"));
    fThemeLink = std::make_unique<TThemeObserverLink>();
    fThemeLink->Connect([this](TIDETheme* aTheme) { ApplyContentTheme(aTheme); });
    CommonToolBoxActions->setObjectName(QStringLiteral("CommonToolBoxActions"));

    struct
    {
        QAction* Action;
        const char* Name;
        QKeySequence Key;
        void (TCustomToolBox::*Execute)();
    } const actions[] = {
        {actCloseToolbox, "actCloseToolbox", QKeySequence(Qt::SHIFT | Qt::Key_Escape),
         &TCustomToolBox::actCloseToolboxExecute},
        {actFocusEditor, "actFocusEditor", QKeySequence(Qt::Key_Escape),
         &TCustomToolBox::actFocusEditorExecute},
    };
    for (const auto& a : actions) {
        a.Action->setObjectName(QLatin1String(a.Name));
        a.Action->setProperty("Category", QStringLiteral("inherited"));
        a.Action->setShortcut(a.Key);
        // Only while the focus is inside this tool window: Esc in an editor is the editor's.
        a.Action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a.Action, &QAction::triggered, this, a.Execute);
        // A shortcut limited to a widget and its children works only once the action is added to
        // that widget.
        addAction(a.Action);
    }
}

// Defined here because unique_ptr needs the full type of TThemeObserverLink to delete it, and the
// header only declares that class.
TCustomToolBox::~TCustomToolBox() = default;

// Without a theme or the style, the present colours stay. An invalid colour likewise leaves its
// roles as they were.
void TCustomToolBox::ApplyContentTheme(const TIDETheme* aTheme)
{
    const TceThemeStyle* style =
        aTheme ? aTheme->FindStyle(QStringLiteral("Toolwindow.Content")) : nullptr;
    if (!style)
        return;
    QPalette p = palette();
    const QColor back = TColorToQColor(style->BgColor());
    const QColor text = TColorToQColor(style->Font().Color);
    if (back.isValid())
        for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase})
            p.setColor(role, back);
    if (text.isValid())
        for (const auto role : {QPalette::WindowText, QPalette::Text})
            p.setColor(role, text);
    setPalette(p);
    setAutoFillBackground(true);
}

// metaObject is virtual, so a derived class with Q_OBJECT reports its own name.
QString TCustomToolBox::ClassName() const
{
    return QString::fromLatin1(metaObject()->className());
}

bool TCustomToolBox::ToolBoxVisible() const
{
    return !isHidden();
}

void TCustomToolBox::SetToolBoxVisible(bool Value)
{
    QDockWidget* panel = DockPanel();
    if (!panel)
        return;
    if (Value) {
        panel->show();
        // Showing alone can leave a panel behind the other tabs of its dock area.
        panel->raise();
    } else {
        panel->hide();
    }
}

void TCustomToolBox::SetToolBoxCaption(const QString& Value)
{
    // ToolBoxCaption reads this title, so it is set even without a panel.
    setWindowTitle(Value);
    if (QDockWidget* panel = DockPanel())
        panel->setWindowTitle(Value);
}

void TCustomToolBox::SetFocus()
{
    setFocus();
    if (QDockWidget* panel = DockPanel())
        panel->raise();
}

QDockWidget* TCustomToolBox::DockPanel() const
{
    // Looks at the direct parent only; with no parent the cast gives nullptr.
    return qobject_cast<QDockWidget*>(parentWidget());
}

void TCustomToolBox::LoadGeneralSettings(TMemIniFile&) {}

void TCustomToolBox::SaveGeneralSettings(TMemIniFile&) {}

void TCustomToolBox::LoadLayoutSettings(TMemIniFile&) {}

void TCustomToolBox::SaveLayoutSettings(TMemIniFile&) {}

void TCustomToolBox::actCloseToolboxExecute()
{
    if (QDockWidget* panel = DockPanel())
        panel->hide();
}

void TCustomToolBox::actFocusEditorExecute()
{
    if (!IDE || !IDE->HasActiveBuffer())
        return;
    // With a buffer of another type the cast gives nullptr and the focus stays where it is.
    auto* buffer = qobject_cast<TBufferPageEx*>(IDE->ActiveBuffer());
    if (buffer && buffer->Memo())
        buffer->Memo()->setFocus();
}
