/*
 * Remembers a dialog's place and size from one use to the next. The first show reads them through
 * LoadFormPlacement(), and each successful close writes them through SaveFormPlacement(); both use
 * the section that SectionName() derives from the running form's class. Without AppOptions nothing
 * is read or written.
 */
#include "Dialogs/uBaseIDEForm.h"

#include "Platform/TMemIniFile.h"
#include "Services/uAppOptions.h"
#include "Utils/uCommonUIFunctions.h"

namespace {

const QString kPosition = QStringLiteral("Position");
const QString kSize = QStringLiteral("Size");

} // namespace

TfrmBaseIDEForm::TfrmBaseIDEForm(QWidget* parent) : QDialog(parent) {}

QString TfrmBaseIDEForm::SectionName() const
{
    // The virtual metaObject() gives the derived class. In this class's own constructor it would
    // still name the base, so the placement waits for the first show. "Ui::TdlgX" becomes "TdlgX".
    QString name = QString::fromLatin1(metaObject()->className());
    const qsizetype scope = name.lastIndexOf(QLatin1String("::"));
    return scope < 0 ? name : name.mid(scope + 2);
}

void TfrmBaseIDEForm::LoadFormPlacement()
{
    if (!AppOptions)
        return;
    TMemIniFile& ini = *AppOptions->HistoryIni();
    const QString section = SectionName();
    // Without a saved placement the form keeps its designed bounds, and Qt may still centre it.
    if (!ini.ValueExists(section, kPosition) && !ini.ValueExists(section, kSize))
        return;
    const QPoint position = IniReadPoint(ini, section, kPosition, pos());
    const QPoint size = IniReadPoint(ini, section, kSize, QPoint(width(), height()));
    // Clamped before KeptOnScreen so that it works with the size the form will really take: 300 x
    // 200 with a minimum of 480 x 360 becomes 480 x 360.
    const QSize allowed =
        QSize(size.x(), size.y()).expandedTo(minimumSize()).boundedTo(maximumSize());
    const QRect bounds = KeptOnScreen(position, allowed);
    move(bounds.topLeft());
    resize(bounds.size());
}

void TfrmBaseIDEForm::SaveFormPlacement()
{
    if (!AppOptions)
        return;
    TMemIniFile& ini = *AppOptions->HistoryIni();
    const QString section = SectionName();
    IniWritePoint(ini, section, kPosition, pos());
    IniWritePoint(ini, section, kSize, QPoint(width(), height()));
}

void TfrmBaseIDEForm::done(int r)
{
    if (!CloseQuery())
        return;
    SaveFormPlacement();
    QDialog::done(r);
}

void TfrmBaseIDEForm::showEvent(QShowEvent* event)
{
    if (!fPlacementLoaded) {
        fPlacementLoaded = true;
        LoadFormPlacement();
    }
    QDialog::showEvent(event);
}
