/*
 * Carries the one key "shortcuts.scheme" from load to save unchanged; if the key was absent at
 * load, saving does not write it.
 */
#include "Services/uPendingOptionGroups.h"

#include "Platform/TMemIniFile.h"

void TShortcutOptions::Load(const TMemIniFile& aIni)
{
    fLoaded = aIni.ValueExists(QStringLiteral("General"), QStringLiteral("shortcuts.scheme"));
    fScheme =
        aIni.ReadString(QStringLiteral("General"), QStringLiteral("shortcuts.scheme"), QString());
}

void TShortcutOptions::Save(TMemIniFile& aIni) const
{
    if (fLoaded)
        aIni.WriteString(QStringLiteral("General"), QStringLiteral("shortcuts.scheme"), fScheme);
}
