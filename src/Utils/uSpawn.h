#pragma once
// Starting a child program without copying the IDE's address space.
#include <QString>
#include <QStringList>

#include <sys/types.h>

// Starts aProgram with aArguments through posix_spawn: a fork copies the page tables of the
// whole process, which stalls the window for as long as that takes with a large file open, and
// makes every page the IDE writes afterwards cost a fault; posix_spawn shares the memory until
// the program starts. Standard input comes from aInput (-1: /dev/null), standard output and
// error go to aOutput (-1: the IDE's own), the folder is aDirectory (empty: the IDE's). The child
// leads a process group of its own and handles signals by default. aEnvironment (nullptr: the
// IDE's own) is its environment; with aSearchPath a program named without a slash is looked up
// in PATH. Answers 0 with aPid set, or the system's error number.
int SpawnInOwnGroup(const QString& aProgram, const QStringList& aArguments,
                    const QString& aDirectory, int aInput, int aOutput, char* const* aEnvironment,
                    bool aSearchPath, pid_t& aPid);
