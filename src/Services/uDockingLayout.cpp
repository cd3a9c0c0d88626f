#include "Services/uDockingLayout.h"

#include "Platform/TMemIniFile.h"

#include <QByteArray>
#include <QDockWidget>
#include <QFileInfo>
#include <QMainWindow>

namespace {

const QString kLayoutSection = QStringLiteral("Layout");
const QString kPanelsSection = QStringLiteral("Panels");
constexpr int kLayoutVersion = 1;

QList<QDockWidget*> NamedPanels(const QMainWindow& window)
{
    QList<QDockWidget*> panels;
    for (QDockWidget* panel : window.findChildren<QDockWidget*>())
        if (!panel->objectName().isEmpty())
            panels.append(panel);
    return panels;
}

[[noreturn]] void NotALayout(const QString& fileName)
{
    throw EDockingLayoutError(QStringLiteral("%1 is not a layout file").arg(fileName));
}

} // namespace

void SaveDockingLayout(const QMainWindow& window, const QString& fileName)
{
    TMemIniFile ini;
    ini.Rename(fileName, false);
    ini.WriteInteger(kLayoutSection, QStringLiteral("Version"), kLayoutVersion);
    ini.WriteString(kLayoutSection, QStringLiteral("State"),
                    QString::fromLatin1(window.saveState(kLayoutVersion).toBase64()));
    for (const QDockWidget* panel : NamedPanels(window))
        ini.WriteBool(kPanelsSection, panel->objectName(), !panel->isHidden());
    ini.UpdateFile();
}

void LoadDockingLayout(QMainWindow& window, const QString& fileName)
{
    // A missing file would read as an empty INI; say what is really wrong.
    if (!QFileInfo(fileName).isFile())
        throw EDockingLayoutError(QStringLiteral("File %1 not found").arg(fileName));
    const TMemIniFile ini(fileName);
    if (ini.ReadInteger(kLayoutSection, QStringLiteral("Version"), 0) != kLayoutVersion)
        NotALayout(fileName);
    const QString encoded = ini.ReadString(kLayoutSection, QStringLiteral("State"), QString());
    const auto state = QByteArray::fromBase64Encoding(
        encoded.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // restoreState checks the whole state before it changes anything.
    if (!state || state.decoded.isEmpty() || !window.restoreState(state.decoded, kLayoutVersion))
        NotALayout(fileName);
    for (QDockWidget* panel : NamedPanels(window))
        if (ini.ValueExists(kPanelsSection, panel->objectName()))
            panel->setVisible(ini.ReadBool(kPanelsSection, panel->objectName(), true));
}
