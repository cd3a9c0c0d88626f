#pragma once
// A stand-in for a terminal window and the user at it, for the runs that are not captured.
#include <QFile>
#include <QString>

// Writes an executable "fake terminal" into aFolder and answers its path. Started as
// "<terminal> -e <command...>", it keeps its arguments one a line in aFolder/arguments, runs the
// command with aTyped on standard input, keeps what the window would show in aFolder/screen,
// and ends with 0 whatever the command ended with, as a window does. Empty when it could not be
// written.
inline QString WriteFakeTerminal(const QString& aFolder, const QByteArray& aTyped)
{
    const QString terminal = aFolder + QStringLiteral("/fake terminal");
    QFile script(terminal);
    if (!script.open(QIODevice::WriteOnly))
        return QString();
    script.write("#!/bin/sh\n"
                 "here=$(dirname \"$0\")\n"
                 "printf '%s\\n' \"$@\" > \"$here/arguments\"\n"
                 "[ \"$1\" = -e ] || exit 99\n"
                 "shift\n"
                 "printf '" +
                 aTyped +
                 "\\n' | \"$@\" > \"$here/screen\" 2>&1\n"
                 "exit 0\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    return terminal;
}
