/*
 * Sorts the command line into files, an action and an error in a single pass, and keeps the file
 * list for the rest of the program. Parsing has no side effects: the caller acts on the result and
 * stores the files through CommandLineFiles.
 */
#include "Platform/uProgramArguments.h"

TProgramArguments ParseProgramArguments(const QStringList& aArguments)
{
    TProgramArguments result;
    bool optionsEnded = false;
    for (const QString& argument : aArguments) {
        // A lone "-" also starts with a dash, so it is not taken as a file before "--".
        if (optionsEnded || !argument.startsWith(QLatin1Char('-'))) {
            result.Files.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            // Only Run is replaced, which lets the first of the two options win.
            if (result.Action == TProgramArguments::TAction::Run)
                result.Action = TProgramArguments::TAction::Help;
        } else if (argument == QLatin1String("--version")) {
            if (result.Action == TProgramArguments::TAction::Run)
                result.Action = TProgramArguments::TAction::Version;
        } else if (result.Error.isEmpty()) {
            result.Error = QStringLiteral("unknown option \"%1\" (to open a file whose name "
                                          "starts with \"-\", put \"--\" before it)")
                               .arg(argument);
        }
    }
    // Help and version answer even beside a wrong option.
    if (!result.Error.isEmpty() && result.Action == TProgramArguments::TAction::Run)
        result.Action = TProgramArguments::TAction::Invalid;
    return result;
}

QString ProgramUsage(const QString& aProgram)
{
    return QStringLiteral("Usage: %1 [OPTION]... [--] [FILE]...\n"
                          "Starts Velmor, the Python IDE, and opens the files given.\n"
                          "\n"
                          "  -h, --help     print this help and exit\n"
                          "      --version  print the version and exit\n"
                          "  --             end of the options: every argument after it is a "
                          "file name\n")
        .arg(aProgram);
}

QStringList& CommandLineFiles()
{
    // Created at the first call and shared by all callers, who can change it through the
    // reference.
    static QStringList files;
    return files;
}
