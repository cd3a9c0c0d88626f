#pragma once
// SIGTERM and SIGINT ask the program to close the way the user would, through the main window.
// The handler only writes to a pipe; the request arrives on the main thread.
#include <QObject>

class QSocketNotifier;

class TQuitSignalWatcher : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers; the destructor restores the default actions.
    explicit TQuitSignalWatcher(QObject* parent = nullptr);
    ~TQuitSignalWatcher() override;

signals:
    void QuitRequested(int aSignal);

private:
    void Drain();

    QSocketNotifier* fNotifier = nullptr;
};
