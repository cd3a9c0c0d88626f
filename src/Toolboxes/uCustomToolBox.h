#pragma once
// The base of every tool window: a form that the GUI service puts into a dock panel of the main
// window.
#include "Services/uToolWindows.h"

#include <QString>
#include <QWidget>

#include <memory>

class QAction;
class QDockWidget;
class TIDETheme;
class TThemeObserverLink;
class TMemIniFile;

class TCustomToolBox : public QWidget, public IToolBox
{
    Q_OBJECT
    Q_PROPERTY(bool ToolBoxVisible READ ToolBoxVisible WRITE SetToolBoxVisible)
    Q_PROPERTY(QString ToolBoxCaption READ ToolBoxCaption WRITE SetToolBoxCaption)

public:
    explicit TCustomToolBox(QWidget* parent = nullptr);
    ~TCustomToolBox() override;

    // The class name the dock panel is named after ("TtbxOutput").
    QString ClassName() const override;
    QWidget* Form() override { return this; }

    // The form's own visibility, true while its panel is hidden.
    bool ToolBoxVisible() const;
    // True shows the dock panel and brings it to the front; false hides the panel.
    void SetToolBoxVisible(bool Value);
    QString ToolBoxCaption() const override { return windowTitle(); }
    void SetToolBoxCaption(const QString& Value);

    // Focuses the form, then brings its dock panel to the front.
    Q_INVOKABLE void SetFocus();

    // Nullptr until the GUI service has put the form into its panel.
    QDockWidget* DockPanel() const;

    // The GUI service calls the general pair with "history.ini"; nothing in the core calls the
    // layout pair.
    void LoadGeneralSettings(TMemIniFile& ini) override;
    void SaveGeneralSettings(TMemIniFile& ini) override;
    virtual void LoadLayoutSettings(TMemIniFile& aIniFile);
    virtual void SaveLayoutSettings(TMemIniFile& aIniFile);

    QObject* CommonToolBoxActions;
    QAction* actCloseToolbox;
    QAction* actFocusEditor;

private:
    // The form's content takes the colours of the theme's "Toolwindow.Content".
    void ApplyContentTheme(const TIDETheme* aTheme);
    void actCloseToolboxExecute();
    void actFocusEditorExecute();

    std::unique_ptr<TThemeObserverLink> fThemeLink;
};
