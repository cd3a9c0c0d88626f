#pragma once

#include <QString>
#include <QStringList>

// Command lines are built as one string (messages show them) and split here into program and
// arguments for QProcess; no shell ever sees them.
//
// Splitting: blanks (space, tab, CR, LF, VT, FF) separate arguments; double quotes group and are
// removed, also in the middle of an argument (a"b c" gives ab c); inside quotes "" is a literal
// quote; "" on its own is an empty argument. A backslash is an ordinary character, so that
// Windows-style paths in user data arrive as typed. An unterminated quote takes the rest of the
// line, blanks included, into the argument.
QStringList SplitCommandLine(const QString& commandLine);

// One argument as SplitCommandLine reads it back: unchanged when it needs no quotes, else in
// double quotes with inner quotes doubled. Empty arguments and those holding blanks or quotes
// are quoted.
QString QuoteArgument(const QString& argument);

// The arguments quoted as needed and joined by single spaces; SplitCommandLine gives them back.
QString JoinCommandLine(const QStringList& arguments);
