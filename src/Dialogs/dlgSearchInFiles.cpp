/*
 * Collects the settings of a search over files, checks them and starts the search. One dialog is
 * created on demand by GetSearchInFilesDialog and reused, so its entries survive from one search
 * to the next, and each show checks again which scopes are available. A caller may preset it with
 * AssignSettings before Execute. On OK, accept runs OnOK, which validates, starts the search,
 * reveals the results and records the histories. An Exception raised on that path is shown to the
 * user and leaves the dialog open.
 */
#include "Dialogs/dlgSearchInFiles.h"

#include "Platform/Exception.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uPrompts.h"
#include "Services/uAppOptions.h"
#include "Services/uSearchEngine.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcSearchResults.h"
#include "Utils/uCommonUIFunctions.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The order is that of the combo arrays in the constructor and in SaveHistories, which pair with
// these sections by index. Changing one order alone would load or save a history under another
// box's section.
const char* const kHistorySections[] = {"TdlgSearchInfiles.cbSearchText.Items",
                                        "TdlgSearchInfiles.cbxPath.Items",
                                        "TdlgSearchInfiles.cbxMasks.Items"};

QComboBox* NewCombo(const char* aName, QWidget* parent)
{
    return NewHistoryCombo(QLatin1String(aName), parent);
}

template <class T> T* Named(T* aWidget, const char* aName)
{
    aWidget->setObjectName(QLatin1String(aName));
    return aWidget;
}

} // namespace

TdlgSearchInfiles::TdlgSearchInfiles(QWidget* parent)
    : TfrmBaseIDEForm(parent), cbSearchText(NewCombo("cbSearchText", this)),
      cbCaseSensFiles(Named(new QCheckBox(QStringLiteral("C&ase sensitivity")), "cbCaseSensFiles")),
      cbWholeWordsFile(
          Named(new QCheckBox(QStringLiteral("&Whole words only")), "cbWholeWordsFile")),
      cbRegExp(Named(new QCheckBox(QStringLiteral("&Regular expression")), "cbRegExp")),
      rbCurProjFiles(
          Named(new QRadioButton(QStringLiteral("Files in current &project")), "rbCurProjFiles")),
      rbAllOpenFiles(
          Named(new QRadioButton(QStringLiteral("All &open documents")), "rbAllOpenFiles")),
      rbDirectory(Named(new QRadioButton(QStringLiteral("Specified &directory")), "rbDirectory")),
      cbxPath(NewCombo("cbxPath", this)),
      btnSelDir(Named(new QPushButton(QStringLiteral("...")), "btnSelDir")),
      cbxMasks(NewCombo("cbxMasks", this)),
      cbRecursive(Named(new QCheckBox(QStringLiteral("Recursive")), "cbRecursive")),
      OKButton(Named(new QPushButton(QStringLiteral("&OK")), "OKButton")),
      CancelButton(Named(new QPushButton(QStringLiteral("&Cancel")), "CancelButton"))
{
    setObjectName(QStringLiteral("dlgSearchInfiles"));
    setWindowTitle(QStringLiteral("Find in files"));

    auto* searchLabel = new QLabel(QStringLiteral("&Search for:"));
    searchLabel->setBuddy(cbSearchText);

    auto* options = Named(new QGroupBox(QStringLiteral(" Options ")), "gbOptions");
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(cbCaseSensFiles);
    optionsLayout->addWidget(cbWholeWordsFile);
    optionsLayout->addWidget(cbRegExp);

    auto* scope = Named(new QGroupBox(QStringLiteral(" Search in ")), "gbScope");
    auto* scopeLayout = new QVBoxLayout(scope);
    // The group makes the three scopes exclusive, and showEvent reaches it through the buttons to
    // find the checked one.
    auto* scopeGroup = new QButtonGroup(this);
    for (QRadioButton* button : {rbCurProjFiles, rbAllOpenFiles, rbDirectory}) {
        scopeLayout->addWidget(button);
        scopeGroup->addButton(button);
        // clicked comes from the user only, not from setChecked. Code that changes the scope has
        // to update the directory controls itself, as showEvent does.
        connect(button, &QRadioButton::clicked, this, [this] { UpdateDirectoryControls(); });
    }

    auto* directories = Named(new QGroupBox(QStringLiteral(" Search directories... ")), "gbDirs");
    auto* dirLayout = new QFormLayout(directories);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(cbxPath, 1);
    btnSelDir->setFixedWidth(btnSelDir->fontMetrics().horizontalAdvance(QStringLiteral("....")) +
                             16);
    pathRow->addWidget(btnSelDir);
    auto* pathLabel = new QLabel(QStringLiteral("&Directory:"));
    pathLabel->setBuddy(cbxPath);
    dirLayout->addRow(pathLabel, pathRow);
    auto* masksLabel = new QLabel(QStringLiteral("File &masks:"));
    masksLabel->setBuddy(cbxMasks);
    dirLayout->addRow(masksLabel, cbxMasks);
    dirLayout->addRow(cbRecursive);
    connect(btnSelDir, &QPushButton::clicked, this, [this] { SelectDirectory(); });

    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &TdlgSearchInfiles::accept);
    connect(CancelButton, &QPushButton::clicked, this, &TdlgSearchInfiles::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);

    auto* middle = new QHBoxLayout;
    middle->addWidget(options, 1);
    middle->addWidget(scope, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(searchLabel);
    layout->addWidget(cbSearchText);
    layout->addLayout(middle);
    layout->addWidget(directories);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // A fixed height (fonts differ, so the layout's) and a minimum width.
    setMinimumWidth(300);
    // Measured only here, when all the controls are in the layout; an earlier size hint would be
    // too small.
    setFixedHeight(sizeHint().height());

    // Without a history file the three boxes simply start empty.
    if (AppOptions && AppOptions->HistoryIni()) {
        QComboBox* combos[] = {cbSearchText, cbxPath, cbxMasks};
        for (int i = 0; i < 3; ++i)
            IniReadComboHistory(*AppOptions->HistoryIni(), QLatin1String(kHistorySections[i]),
                                combos[i], MaxHistory);
    }
    // The path and the masks start with the first entry of their histories. The search text is
    // cleared on purpose, since QComboBox makes the first item added to an empty box current and
    // could show an old search.
    cbxPath->setEditText(cbxPath->count() > 0 ? cbxPath->itemText(0) : QString());
    cbxMasks->setEditText(cbxMasks->count() > 0 ? cbxMasks->itemText(0) : QString());
    cbSearchText->setEditText(QString());
}

int TdlgSearchInfiles::Execute()
{
    return exec();
}

void TdlgSearchInfiles::showEvent(QShowEvent* event)
{
    TfrmBaseIDEForm::showEvent(event);
    // Evaluated at each show because editors and projects may have been opened or closed since the
    // last search.
    rbAllOpenFiles->setEnabled(EditorService && EditorService->HasActiveBuffer());
    rbCurProjFiles->setEnabled(ProjectService && ProjectService->ActiveProject());
    // A scope that became unavailable is given up, or the search would run over nothing.
    QAbstractButton* checked = rbCurProjFiles->group()->checkedButton();
    if (checked && !checked->isEnabled()) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
        // that one call. Without this the disabled scope would stay selected and OnOK would use
        // it.
        rbCurProjFiles->group()->setExclusive(false);
        checked->setChecked(false);
        rbCurProjFiles->group()->setExclusive(true);
        checked = nullptr;
    }
    if (!checked) {
        // Prefers the project, then the open documents, then a directory, which is never disabled.
        // If open documents was chosen and the last one has been closed, an active project takes
        // over as the scope. A selection that is still available is left alone.
        if (rbCurProjFiles->isEnabled())
            rbCurProjFiles->setChecked(true);
        else if (rbAllOpenFiles->isEnabled())
            rbAllOpenFiles->setChecked(true);
        else
            rbDirectory->setChecked(true);
    }
    // The selection may have been changed by the code above or by AssignSettings, and neither
    // triggers the click handler.
    UpdateDirectoryControls();
    cbSearchText->setFocus();
}

// The path, the masks and the recursion are used by OnOK for a directory search alone, so they are
// disabled for the other scopes.
void TdlgSearchInfiles::UpdateDirectoryControls()
{
    const bool directory = rbDirectory->isChecked();
    for (QWidget* control :
         std::initializer_list<QWidget*>{btnSelDir, cbxPath, cbxMasks, cbRecursive})
        control->setEnabled(directory);
}

// Offers the current path as the starting value. When the prompt is cancelled or returns nothing,
// the path stays as it was.
void TdlgSearchInfiles::SelectDirectory()
{
    TPromptRequest request;
    request.Kind = pkSelectFolder;
    request.Title = QStringLiteral("Select directory");
    request.Value = cbxPath->currentText();
    const TPromptAnswer answer = Prompt(request);
    if (answer.Result != mrOk || answer.Files.isEmpty())
        return;
    QString folder = answer.Files.first();
    // "/home/src" becomes "/home/src/", while the root "/" already ends in a slash and is not
    // doubled.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    cbxPath->setEditText(folder);
}

void TdlgSearchInfiles::accept()
{
    try {
        OnOK();
    } catch (const Exception& e) {
        if (GUIService)
            GUIService->ExecuteErrorDialog(e.Message());
        return;
    }
    // The base class closes the dialog only after OnOK has gone through to its end, the histories
    // included.
    TfrmBaseIDEForm::accept();
}

// The order matters: every check comes before the search starts, and the histories are updated
// last, so text that was refused never enters them.
void TdlgSearchInfiles::OnOK()
{
    // Trimming serves the test alone. A text of spaces is refused, but " x" is searched for with
    // its leading space.
    if (cbSearchText->currentText().trimmed().isEmpty())
        throw Exception(QStringLiteral("Search text can not be blank"));
    const bool directory = rbDirectory->isChecked();
    // The path and the masks are checked only when they will be used, so an empty path does not
    // block a search of the project or the open documents.
    if (directory) {
        if (cbxPath->currentText().trimmed().isEmpty())
            throw Exception(QStringLiteral("You must specify a directory"));
        if (cbxMasks->currentText().trimmed().isEmpty())
            throw Exception(QStringLiteral("You must specify at least one mask"));
    }
    TSearchSettings settings;
    settings.SearchType = rbAllOpenFiles->isChecked()   ? stInEditors
                          : rbCurProjFiles->isChecked() ? stInProject
                                                        : stInDirectories;
    settings.SearchStr = cbSearchText->currentText();
    settings.MatchCase = cbCaseSensFiles->isChecked();
    settings.WholeWords = cbWholeWordsFile->isChecked();
    settings.UseRegularExpr = cbRegExp->isChecked();
    // For the other scopes these three settings keep the defaults of TSearchSettings, whatever the
    // disabled controls still show.
    if (directory) {
        settings.Path = cbxPath->currentText();
        settings.Masks = cbxMasks->currentText();
        settings.Recursive = cbRecursive->isChecked();
    }
    // Builds an engine with the same text and options just to try the pattern. A malformed
    // expression is then reported while the dialog is open and can be corrected, before any search
    // is started.
    if (settings.UseRegularExpr) {
        const QString error =
            TSearchEngine(settings.SearchStr, true, settings.MatchCase, settings.WholeWords)
                .PatternError();
        if (!error.isEmpty())
            throw Exception(error);
    }
    if (SearchResultsService)
        SearchResultsService->StartSearch(settings, false);
    // The results window lives in a layer of its own; the GUI service knows it by class.
    if (GUIService) {
        for (int i = 0; i < GUIService->ToolBoxCount(); ++i) {
            QWidget* toolBox = GUIService->GetToolBox(i);
            // The class is compared by name and the property set by name, so this file needs no
            // header of the results window. The comparison is exact: a class derived from it would
            // not match.
            if (toolBox && QLatin1String(toolBox->metaObject()->className()) ==
                               QLatin1String("TtbxSearchResults"))
                toolBox->setProperty("ToolBoxVisible", true);
        }
    }
    // Done for all three boxes whatever the scope. Paths are compared with case, since "Src/" and
    // "src/" can be two different directories.
    ComboPushHistory(cbSearchText, MaxHistory);
    ComboPushHistory(cbxPath, MaxHistory, Qt::CaseSensitive);
    ComboPushHistory(cbxMasks, MaxHistory);
    SaveHistories();
}

// Writes the lists to the sections the constructor reads them from. Without a history file they
// last only as long as the dialog.
void TdlgSearchInfiles::SaveHistories()
{
    if (!AppOptions || !AppOptions->HistoryIni())
        return;
    const QComboBox* combos[] = {cbSearchText, cbxPath, cbxMasks};
    for (int i = 0; i < 3; ++i)
        IniWriteComboHistory(*AppOptions->HistoryIni(), QLatin1String(kHistorySections[i]),
                             combos[i]);
}

// Meant to be called before the dialog is shown. It sets the scope without regard to whether it is
// available; showEvent then replaces an unavailable one and brings the directory controls into
// line.
void TdlgSearchInfiles::AssignSettings(const TSearchSettings& aSettings)
{
    cbCaseSensFiles->setChecked(aSettings.MatchCase);
    cbRecursive->setChecked(aSettings.Recursive);
    cbRegExp->setChecked(aSettings.UseRegularExpr);
    cbSearchText->setEditText(aSettings.SearchStr);
    cbWholeWordsFile->setChecked(aSettings.WholeWords);
    switch (aSettings.SearchType) {
    case stInEditors:
        rbAllOpenFiles->setChecked(true);
        break;
    case stInProject:
        rbCurProjFiles->setChecked(true);
        break;
    case stInDirectories:
        rbDirectory->setChecked(true);
        break;
    }
    cbxPath->setEditText(aSettings.Path);
    cbxMasks->setEditText(aSettings.Masks);
}

namespace {
// Holds the shared dialog in a function's static, so that the getter and the cleanup routine use
// the same pointer. QPointer turns null when the dialog is deleted, and the getter then makes a
// new one.
QPointer<TdlgSearchInfiles>& TheDialog()
{
    static QPointer<TdlgSearchInfiles> dialog;
    return dialog;
}
} // namespace

TdlgSearchInfiles* GetSearchInFilesDialog()
{
    // The application owns it: it goes when the application ends.
    if (!TheDialog()) {
        TheDialog() = new TdlgSearchInfiles;
        // Runs while the application object is being destroyed, when deleting a widget is still
        // allowed. The routine must be a plain function, so the lambda captures nothing and asks
        // TheDialog for the pointer. If the dialog is already gone it deletes null, which does
        // nothing, so a second registration after a re-creation does no harm.
        qAddPostRoutine([] { delete TheDialog().data(); });
    }
    return TheDialog();
}
