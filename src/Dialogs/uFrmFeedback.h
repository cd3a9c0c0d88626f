#pragma once
// The start page's feedback form: a message and an optional e-mail address, posted to Velmor's
// feedback collector when the user presses Send, and never otherwise.
#include <QPointer>
#include <QThread>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TfrmFeedback : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmFeedback(QWidget* parent = nullptr);
    ~TfrmFeedback() override;

    static const QString PromptText;
    // Waits for a post still running; it ends soon once the IDE is finalizing.
    static void WaitForPosts();
    // The time limit of a post; tests shorten it.
    static int& TimeoutMs();

    QPlainTextEdit* Memo1;
    QLineEdit* Edit1;
    QPushButton* BitBtn1;

signals:
    // After the answer of a post reached the frame.
    void PostFinished(bool aSent);

private:
    void Send();
    void FocusChanged(QWidget* aOld, QWidget* aNow);
    void SetMemoColor(const QColor& aColor);
    friend class TSendThread;
    void PostDone(bool aSent);
};

// One post of the form's fields to the feedback collector.
class TSendThread : public QThread
{
    Q_OBJECT

public:
    TSendThread(const QString& aFrom, const QString& aMessage);

protected:
    void run() override;

private:
    QString fFrom;
    QString fMessage;
};
