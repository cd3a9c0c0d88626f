#pragma once
// The main window.
#include <QMainWindow>

class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The central panel that holds the editor windows.
    QWidget* pnlEditor() const { return fPnlEditor; }

private:
    QWidget* fPnlEditor;
};
