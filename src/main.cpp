// Velmor's entry point. The service core replaces this shell with the full start-up sequence.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setObjectName(QStringLiteral("MainForm"));
    window.setWindowTitle(QStringLiteral("Velmor v1.0 ALPHA Milestone 2"));
    window.resize(1024, 720);
    window.show();
    return app.exec();
}
