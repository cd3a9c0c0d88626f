#pragma once

#include "Platform/SyntEdit/SyntAnalyzer.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QListWidget;
class QPushButton;

// The syntax customisation dialog: edits a working copy of an analyzer's formats (colours and
// font attributes), which the owner copies back into an analyzer when the user keeps them.
class TCustomSyntDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TCustomSyntDlg(QWidget* parent = nullptr);

    // The working copy: the formats of the analyzer loaded last.
    void LoadFrom(const TSyntAnalyzer& aAnalyzer);
    void SaveTo(TSyntAnalyzer& aAnalyzer) const;
    std::vector<TSyntFormat>& WorkingFormats() { return fFormats; }

    // Shows the dialog modally; true when the user accepted the changes.
    bool Customize();

private:
    void ShowFormat(int index);
    void EditColor(bool background);

    std::vector<TSyntFormat> fFormats;
    QListWidget* fList;
    QCheckBox* fBold;
    QCheckBox* fItalic;
    QCheckBox* fUnderline;
    QPushButton* fFontColor;
    QPushButton* fBackground;
    bool fShowing = false;
};
