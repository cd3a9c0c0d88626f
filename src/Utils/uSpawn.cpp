/*
 * Turns a program name, arguments and redirections into the C structures that posix_spawn takes,
 * starts the child with them and passes back its process id or the error number.
 */
#include "Utils/uSpawn.h"

#include <QByteArray>
#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <vector>

int SpawnInOwnGroup(const QString& aProgram, const QStringList& aArguments,
                    const QString& aDirectory, int aInput, int aOutput, char* const* aEnvironment,
                    bool aSearchPath, pid_t& aPid)
{
    std::vector<QByteArray> argumentBytes{QFile::encodeName(aProgram)};
    for (const QString& argument : aArguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    // These pointers lead into argumentBytes, so they are collected only once that vector has
    // stopped growing, and it has to outlive the spawn call.
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (aInput >= 0)
        posix_spawn_file_actions_adddup2(&actions, aInput, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (aOutput >= 0) {
        posix_spawn_file_actions_adddup2(&actions, aOutput, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, aOutput, STDERR_FILENO);
    }
    const QByteArray directory = QFile::encodeName(aDirectory);
    if (!directory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.constData());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals both survive an exec. The empty mask unblocks everything in the
    // child, and the second set puts the listed signals back to their default action.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 stands for the child's own process id, so a signal to that group reaches its
    // descendants too unless they change group.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_USEVFORK);

    char* const* environment = aEnvironment ? aEnvironment : environ;
    pid_t pid = -1;
    const int error =
        aSearchPath ? ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environment)
                    : ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // On failure the caller's aPid keeps its old value.
    if (error == 0)
        aPid = pid;
    return error;
}
