#pragma once
// The base of dialogs that open where they were last closed, with their last size.
#include <QDialog>
#include <QString>

class TfrmBaseIDEForm : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmBaseIDEForm(QWidget* parent = nullptr);

    // Placement lives in "history.ini", in the section named after the form's class: "Position"
    // (left, top) and "Size" (width, height). Derived forms declare Q_OBJECT so that each has a
    // section of its own.
    virtual void SaveFormPlacement();
    virtual void LoadFormPlacement();

    void done(int r) override;

protected:
    // Asked before the form closes; false keeps it open.
    virtual bool CloseQuery() { return true; }
    void showEvent(QShowEvent* event) override;

private:
    QString SectionName() const;

    // The placement is read once the derived form has built itself, just before it first shows.
    bool fPlacementLoaded = false;
};
