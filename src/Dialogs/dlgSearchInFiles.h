#pragma once
// The "Find in files" dialog: what to search for and where; OK starts the search.
#include "Dialogs/uBaseIDEForm.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class TSearchSettings;

class TdlgSearchInfiles : public TfrmBaseIDEForm
{
    Q_OBJECT

public:
    explicit TdlgSearchInfiles(QWidget* parent = nullptr);

    // Shows the dialog modally.
    Q_INVOKABLE int Execute();
    // Checks the input and starts the search; raises with the reason when the input will not do.
    void OnOK();
    // Fills the fields from an earlier search, for repeating it.
    void AssignSettings(const TSearchSettings& aSettings);

    QComboBox* cbSearchText;
    QCheckBox* cbCaseSensFiles;
    QCheckBox* cbWholeWordsFile;
    QCheckBox* cbRegExp;
    QRadioButton* rbCurProjFiles;
    QRadioButton* rbAllOpenFiles;
    QRadioButton* rbDirectory;
    QComboBox* cbxPath;
    QPushButton* btnSelDir;
    QComboBox* cbxMasks;
    QCheckBox* cbRecursive;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    // Entries kept in each history.
    static constexpr int MaxHistory = 10;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateDirectoryControls();
    void SelectDirectory();
    void SaveHistories();
};

// The one dialog, made on first use; its fields keep their values between uses.
TdlgSearchInfiles* GetSearchInFilesDialog();
