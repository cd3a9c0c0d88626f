#pragma once
// The about box: the version and build, Velmor's homepage and contact address, and, behind a
// right click on the picture, the diagnostics form.
#include <QDialog>
#include <QLabel>

class QPushButton;

// Build-time configuration: Velmor's homepage and the address the user can write to.
QString MakerHomepage();
QString MakerContactAddress();

class TdlgAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TdlgAbout(QWidget* parent = nullptr);

    QLabel* lblVersion;
    QLabel* lblBuild;
    QLabel* JvLabel4;
    QLabel* JvLabel5;
    QLabel* Image1;
    QPushButton* btnOK;

protected:
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
};
