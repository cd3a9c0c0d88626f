#pragma once
// The plug-ins page of the options dialog ("/Plugins"): lists the script plug-ins, enables and
// disables them at once and opens a plug-in's main module. It keeps the names of the disabled
// plug-ins, which OK and Cancel alike give back to the settings, since the switching has already
// happened.
#include "Dialogs/OptionClasses.h"

#include <QStringList>

class QAction;
class QLabel;
class QListWidget;
class QPushButton;
class IScriptPlugin;

class TFrameOpt_Plugins : public TOptionFrame
{
    Q_OBJECT

public:
    explicit TFrameOpt_Plugins(QWidget* aParent = nullptr);

    QString GetIDName() const override { return QStringLiteral("/Plugins"); }
    void OnLoad() override;
    void OnOK() override;
    void DoCancel() override;
    void Validate() override {}

    const QStringList& DisabledPluginNames() const { return fDisabledPluginNames; }
    // The list entry of a plug-in, as small HTML.
    QString PluginItemHtml(const IScriptPlugin& aPlugin) const;

    QListWidget* HTMListBox1 = nullptr;
    QLabel* lblNoPlugins = nullptr;
    QAction* actEnable = nullptr;
    QAction* actOpen = nullptr;
    QAction* actDisable = nullptr;

protected:
    void BuildControls() override;

private:
    void FillPluginList();
    IScriptPlugin* SelectedPlugin() const;
    void UpdateActions();
    void Switch(bool aEnable);
    void Remember(const IScriptPlugin& aPlugin);
    void StoreDisabledNames();

    // Sorted, without duplicates.
    QStringList fDisabledPluginNames;
};
