#pragma once
// The new-item wizard: pick a template by category, name the new file or project, choose its
// folder, and create it.
#include "Dialogs/uBaseIDEForm.h"

#include <QStringList>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TTemplateItem;

// The second page: what will happen, and what went wrong.
class TfrmNew_Finish : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmNew_Finish(QWidget* parent = nullptr);

    QTextEdit* memoLog;
};

class TdlgNew : public TfrmBaseIDEForm
{
    Q_OBJECT

public:
    explicit TdlgNew(QWidget* parent = nullptr);
    ~TdlgNew() override;

    // Makes the wizard, prepares it for the folder and category (either may be empty), shows it
    // modally and frees it.
    static int Execute(const QString& InitialDir, const QString& Category);

    // Refreshes the templates and fills the wizard for the folder and category.
    void Prepare(const QString& InitialDir, const QString& Category);
    // The data of the selected list item, or none.
    TTemplateItem* SelectedTemplate() const;
    // The chosen folder and the name, made canonical; the name takes the extension of the
    // template's proposed name when it has none.
    QString Target() const;

    QWidget* Panel1;
    QTreeWidget* tvCategories;
    QListWidget* lvTemplates;
    QLabel* stDescription;
    QGroupBox* gbMore;
    QLabel* lblFilename;
    QLineEdit* edtFile;
    QLabel* lblLocation;
    QComboBox* cbxDir;
    QPushButton* btnSelectDir;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnNext;
    QPushButton* btnBack;
    QPushButton* btnFinish;
    QMenu* mnuTemplates;
    QAction* actGotoTemplateFolder;
    TfrmNew_Finish* fFinishFrame;

public slots:
    void accept() override;

private:
    void ShowCategory(QTreeWidgetItem* aNode);
    void TemplateSelected();
    void UpdateButtons();
    void NextClick();
    void BackClick();
    void SelectFolder();
    void ShowFinishPage();
    void ShowFailure(const QString& aTemplateName, const QString& aReason);
    void SetDefaultButton(QPushButton* aButton);

    QStackedWidget* fPages;
    QStringList fLog;
    bool fShowingCategory = false;
};
