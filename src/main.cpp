// Velmor's entry point.
#include "Platform/Exception.h"
#include "Platform/uApplication.h"
#include "Platform/uProgramArguments.h"
#include "Platform/uStartupTrace.h"
#include "Services/uAppTitle.h"
#include "Utils/uPrivateTempDirectory.h"
#include "uStartup.h"

#include <QClipboard>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace {

// Messages of the toolkit while it looks for a display: kept until it has one, so that a failure
// shows one line of ours instead of the toolkit's own warnings and an abort.
std::vector<std::pair<QtMsgType, QString>> gHeldMessages;
QtMessageHandler gPreviousHandler = nullptr;

void WriteLine(const QString& aText)
{
    const QByteArray line = (aText + QLatin1Char('\n')).toLocal8Bit();
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.constData(), line.size());
}

void NoDisplay()
{
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    QString where;
    if (display.isEmpty() && wayland.isEmpty())
        where = QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    else
        where = QStringLiteral("DISPLAY=\"%1\", WAYLAND_DISPLAY=\"%2\"")
                    .arg(QString::fromLocal8Bit(display), QString::fromLocal8Bit(wayland));
    WriteLine(QStringLiteral("velmor: cannot open a window: no display could be reached (%1)")
                  .arg(where));
}

void HoldMessages(QtMsgType aType, const QMessageLogContext& /*aContext*/, const QString& aText)
{
    if (aType != QtFatalMsg) {
        gHeldMessages.emplace_back(aType, aText);
        return;
    }
    // The toolkit has said why before it gave up; a display it could not reach is the usual
    // reason, and the one a user can mend.
    const bool unreachable =
        std::any_of(gHeldMessages.begin(), gHeldMessages.end(), [](const auto& aMessage) {
            return aMessage.second.contains(QLatin1String("connect to display"),
                                            Qt::CaseInsensitive) ||
                   aMessage.second.contains(QLatin1String("wl_display"));
        });
    if (unreachable ||
        (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
        NoDisplay();
    else
        WriteLine(QStringLiteral("velmor: cannot open a window: ") +
                  aText.section(QLatin1Char('\n'), 0, 0).trimmed());
    ::_exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    StartupTraceBegin();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    const TProgramArguments parsed = ParseProgramArguments(arguments);
    switch (parsed.Action) {
    case TProgramArguments::TAction::Help:
        std::cout << ProgramUsage(program).toLocal8Bit().constData() << std::flush;
        return 0;
    case TProgramArguments::TAction::Version:
        std::cout << AppName << ' ' << VersionLabel << " (build " << BuildId << ")\n" << std::flush;
        return 0;
    case TProgramArguments::TAction::Invalid:
        std::cerr << program.toLocal8Bit().constData() << ": "
                  << parsed.Error.toLocal8Bit().constData() << "\nTry \""
                  << program.toLocal8Bit().constData() << " --help\" for more information.\n";
        return 2;
    case TProgramArguments::TAction::Run:
        break;
    }
    CommandLineFiles() = parsed.Files;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        NoDisplay();
        return 1;
    }

    // The toolkit sees the program name alone: the files are ours, whatever they are called.
    int appArgc = 1;
    char* appArgv[] = {argv[0], nullptr};
    gPreviousHandler = qInstallMessageHandler(HoldMessages);
    TApplication app(appArgc, appArgv);
    qInstallMessageHandler(gPreviousHandler);
    for (const auto& [type, text] : gHeldMessages)
        qt_message_output(type, QMessageLogContext(), text);
    gHeldMessages.clear();
    QGuiApplication::setDesktopFileName(QStringLiteral("velmor"));
    StartupTrace("application object");
    try {
        RunUnitStartup();
    } catch (const Exception& e) {
        std::cerr << "velmor: cannot start: " << e.what() << '\n';
        return 1;
    }
    const int status = RunMainBlock(app);
    StartupTrace("shut-down: services and windows freed");
    // Every file and setting is written and flushed by now, and every object of the program's
    // own freed. What is left is the toolkit's and the libraries' teardown, which frees the
    // memory piece by piece and waits for idle threads; the kernel drops the whole address space
    // faster. Not while the clipboard is the program's: the toolkit hands its content to the
    // desktop's clipboard keeper on the way out. Sanitizer builds take the long way, for their
    // checks at exit. The one static destructor with an effect outside, the private temporary
    // folder's, runs here.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (!QGuiApplication::clipboard()->ownsClipboard()) {
        RemovePrivateTempDirectory();
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        ::_exit(status);
    }
#endif
    return status;
}
