#pragma once
// The application object. No exception may cross Qt's event loop: one that escapes an event
// handler is reported here and the program goes on.
#include <QApplication>

#include <functional>

class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Called with the exception's text; aUserAction tells whether a key, mouse, drop or shortcut
    // event entered. Without a handler the crash reporter writes a report.
    std::function<void(const QString& aMessage, bool aUserAction)> OnEscapedException;

private:
    void Escaped(const QString& aMessage, QEvent* event);
};
