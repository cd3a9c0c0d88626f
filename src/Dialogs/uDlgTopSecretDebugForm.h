#pragma once
// The diagnostics form: the heap figures of the C library's allocator, and a button that drops
// the outlines the code service no longer needs.
#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

// The name padded with "." to 20 characters, ":   ", then the value with the locale's thousands
// separators.
QString FormatHeapLine(const QString& aName, qlonglong aValue);
// Ten lines, one per figure, joined by "\n".
QString HeapStatusText();

class TdlgTopSecretDebugForm : public QDialog
{
    Q_OBJECT

public:
    explicit TdlgTopSecretDebugForm(QWidget* parent = nullptr);

    QPlainTextEdit* Memo1;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    void showEvent(QShowEvent* event) override;
};
