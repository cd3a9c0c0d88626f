#pragma once
// The application object. No exception may cross Qt's event loop: one that escapes an event
// handler is reported here and the program goes on.
#include <QApplication>

#include <functional>

class TApplication : public QApplication
{
    Q_OBJECT

public:
    // Called with the exception's text; aUserAction tells whether a key, mouse, drop or shortcut
    // event entered. Without a handler the crash reporter writes a report.
    using TEscapedExceptionHandler = std::function<void(const QString& aMessage, bool aUserAction)>;

    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Runs aDeliver for event; an exception escaping it goes to aHandler and the answer is false.
    static bool DeliverGuarded(const std::function<bool()>& aDeliver, QEvent* event,
                               const TEscapedExceptionHandler& aHandler);

    // Whether the innermost event being delivered through DeliverGuarded on this thread is a user
    // action, in the sense of TEscapedExceptionHandler: for reports from a guarded slot.
    static bool DeliveringUserAction();

    TEscapedExceptionHandler OnEscapedException;
};
