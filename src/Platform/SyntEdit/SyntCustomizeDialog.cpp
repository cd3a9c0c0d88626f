/*
 * Lets the user change the font attributes and colours of a list of formats. LoadFrom copies an
 * analyzer's formats into fFormats, the controls edit the entry of the current list row at once,
 * and SaveTo writes the copy into an analyzer. The list is filled in the order of fFormats, so a
 * row number is also an index into it. Customize only runs the dialog and reports the answer:
 * edits stay in the copy even after a cancel.
 */
#include "Platform/SyntEdit/SyntCustomizeDialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TCustomSyntDlg::TCustomSyntDlg(QWidget* parent)
    : QDialog(parent), fList(new QListWidget(this)), fBold(new QCheckBox(tr("Bold"), this)),
      fItalic(new QCheckBox(tr("Italic"), this)), fUnderline(new QCheckBox(tr("Underline"), this)),
      fFontColor(new QPushButton(tr("Font color..."), this)),
      fBackground(new QPushButton(tr("Background..."), this))
{
    setObjectName(QStringLiteral("TCustomSyntDlg"));
    setWindowTitle(QStringLiteral("Syntax Highlighting"));
    fList->setObjectName(QStringLiteral("Formats"));
    fBold->setObjectName(QStringLiteral("Bold"));
    fItalic->setObjectName(QStringLiteral("Italic"));
    fUnderline->setObjectName(QStringLiteral("Underline"));

    auto* attributes = new QVBoxLayout;
    // The casts give the braced list a single element type, which the loop needs.
    for (QWidget* w : {static_cast<QWidget*>(fBold), static_cast<QWidget*>(fItalic),
                       static_cast<QWidget*>(fUnderline), static_cast<QWidget*>(fFontColor),
                       static_cast<QWidget*>(fBackground)})
        attributes->addWidget(w);
    attributes->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(fList, 1);
    row->addLayout(attributes);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(fList, &QListWidget::currentRowChanged, this, [this](int row) { ShowFormat(row); });
    // Ties a check box to one bool of the format through a pointer to member. The row is looked up
    // at each toggle, so the edit goes to the format selected at that moment.
    const auto bind = [this](QCheckBox* box, bool TSyntFormat::*field) {
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            const int row = fList->currentRow();
            if (!fShowing && row >= 0 && row < static_cast<int>(fFormats.size()))
                fFormats[static_cast<size_t>(row)].*field = on;
        });
    };
    bind(fBold, &TSyntFormat::Bold);
    bind(fItalic, &TSyntFormat::Italic);
    bind(fUnderline, &TSyntFormat::Underline);
    connect(fFontColor, &QPushButton::clicked, this, [this] { EditColor(false); });
    connect(fBackground, &QPushButton::clicked, this, [this] { EditColor(true); });
}

void TCustomSyntDlg::LoadFrom(const TSyntAnalyzer& aAnalyzer)
{
    fFormats = aAnalyzer.Formats;
    // fFormats is replaced first, because clearing and filling the list can change the current row
    // and so call ShowFormat, which reads it.
    fList->clear();
    for (const TSyntFormat& format : fFormats)
        fList->addItem(format.DisplayName);
    // Selecting a row fills the check boxes through currentRowChanged.
    if (!fFormats.empty())
        fList->setCurrentRow(0);
}

void TCustomSyntDlg::SaveTo(TSyntAnalyzer& aAnalyzer) const
{
    // Formats are matched by name: the analyzer keeps its own order and any format it gained.
    for (const TSyntFormat& format : fFormats) {
        if (TSyntFormat* target = aAnalyzer.FormatByName(format.DisplayName))
            *target = format;
    }
    // Comes after the copying, since a TSyntBuiltinAnalyzer pushes its formats into its lexers
    // only here.
    aAnalyzer.ApplyFormats();
}

bool TCustomSyntDlg::Customize()
{
    return exec() == QDialog::Accepted;
}

void TCustomSyntDlg::ShowFormat(int index)
{
    // The row is -1 when the list has no current item, as after clearing it.
    if (index < 0 || index >= static_cast<int>(fFormats.size()))
        return;
    const TSyntFormat& format = fFormats[static_cast<size_t>(index)];
    // setChecked emits toggled when the state changes; the flag lets the handlers tell that from a
    // click by the user.
    fShowing = true;
    fBold->setChecked(format.Bold);
    fItalic->setChecked(format.Italic);
    fUnderline->setChecked(format.Underline);
    fShowing = false;
}

void TCustomSyntDlg::EditColor(bool background)
{
    const int row = fList->currentRow();
    if (row < 0 || row >= static_cast<int>(fFormats.size()))
        return;
    TSyntFormat& format = fFormats[static_cast<size_t>(row)];
    // A reference into the working copy, so the assignment below changes the format itself.
    TColor& color = background ? format.BgColor : format.FontColor;
    const QColor chosen = QColorDialog::getColor(TColorToQColor(color), this);
    // A cancelled colour dialog returns an invalid colour, and the old one stays.
    if (chosen.isValid())
        color = QColorToTColor(chosen);
}
