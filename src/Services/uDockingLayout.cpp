#include "Services/uDockingLayout.h"

#include "Platform/TMemIniFile.h"

#include <QByteArray>
#include <QCryptographicHash>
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

// Stored beside the state: Qt trusts a state it restores, and a damaged one can crash it.
QString StateChecksum(const QByteArray& state)
{
    return QString::fromLatin1(QCryptographicHash::hash(state, QCryptographicHash::Sha256).toHex());
}

// A state saved before checksums were stored is tried on a window of its own first, with
// panels of the same names, so that the real window is touched only by a state Qt accepted.
bool RestoresOnScratchWindow(const QMainWindow& window, const QByteArray& state)
{
    QMainWindow scratch;
    for (const QDockWidget* panel : NamedPanels(window)) {
        auto* copy = new QDockWidget(&scratch);
        copy->setObjectName(panel->objectName());
        scratch.addDockWidget(Qt::BottomDockWidgetArea, copy);
    }
    return scratch.restoreState(state, kLayoutVersion);
}

} // namespace

void SaveDockingLayout(const QMainWindow& window, const QString& fileName)
{
    TMemIniFile ini;
    ini.Rename(fileName, false);
    ini.WriteInteger(kLayoutSection, QStringLiteral("Version"), kLayoutVersion);
    const QByteArray state = window.saveState(kLayoutVersion);
    ini.WriteString(kLayoutSection, QStringLiteral("State"), QString::fromLatin1(state.toBase64()));
    ini.WriteString(kLayoutSection, QStringLiteral("Checksum"), StateChecksum(state));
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
    if (!state || state.decoded.isEmpty())
        NotALayout(fileName);
    const QString checksum = ini.ReadString(kLayoutSection, QStringLiteral("Checksum"), QString());
    if (checksum.isEmpty() && !RestoresOnScratchWindow(window, state.decoded))
        NotALayout(fileName);
    if (!checksum.isEmpty() &&
        checksum.compare(StateChecksum(state.decoded), Qt::CaseInsensitive) != 0)
        throw EDockingLayoutError(
            QStringLiteral("%1 is damaged: its state does not match its checksum").arg(fileName));
    // restoreState checks the whole state before it changes anything.
    if (!window.restoreState(state.decoded, kLayoutVersion))
        NotALayout(fileName);
    for (QDockWidget* panel : NamedPanels(window))
        if (ini.ValueExists(kPanelsSection, panel->objectName()))
            panel->setVisible(ini.ReadBool(kPanelsSection, panel->objectName(), true));
}
