#pragma once
// What the plug-ins options page needs of the script plug-ins: the plug-in registry implements
// these and sets PluginList while it exists. Without a registry there are no plug-ins to show.
#include <QString>

class IScriptPlugin
{
public:
    // Status of a plug-in that loaded.
    static constexpr int psOK = 1;

    virtual QString Name() const = 0;
    virtual QString Version() const = 0;
    virtual QString Description() const = 0;
    virtual bool IsAlive() const = 0;
    virtual int Status() const = 0;
    // The log of its loading.
    virtual QString OutputFromLoading() const = 0;
    virtual QString FullPathToEntryModule() const = 0;
    virtual void Activate(bool FirstActivationEver) = 0;
    virtual void Deactivate(bool MayAlreadyBeDead) = 0;

protected:
    ~IScriptPlugin() = default;
};

class IPluginList
{
public:
    virtual int PluginCount() const = 0;
    virtual IScriptPlugin* GetPlugin(int aIndex) const = 0;

protected:
    ~IPluginList() = default;
};

inline IPluginList* PluginList = nullptr;
