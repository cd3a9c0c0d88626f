#pragma once
// The program's own command line: options first, then the files to open. Read before the
// application object exists, so that --help and --version work without a display and no toolkit
// option can swallow a file name.
#include <QString>
#include <QStringList>

struct TProgramArguments
{
    enum class TAction
    {
        Run,     // start the window with Files
        Help,    // print the usage and exit 0
        Version, // print the version and exit 0
        Invalid, // print Error and exit 2
    };
    TAction Action = TAction::Run;
    QStringList Files;
    QString Error;
};

// Reads the arguments after the program name. "-h" and "--help", "--version" are the options;
// "--" ends them, and every argument after it is a file, even one starting with "-". Any other
// argument starting with "-" before "--" is an error. The first of --help and --version wins.
TProgramArguments ParseProgramArguments(const QStringList& aArguments);

// The usage text for --help; aProgram is the name the program was started by.
QString ProgramUsage(const QString& aProgram);

// The files named on the command line, as main read them; empty until it has.
QStringList& CommandLineFiles();
