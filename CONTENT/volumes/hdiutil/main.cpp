#include "HdiutilCommand.h"

#include <QFile>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    // A tool that goes away early must not take us down before we report.
    std::signal(SIGPIPE, SIG_IGN);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    HdiutilCommand command(STDIN_FILENO, stdout, stderr);
    return command.run(arguments);
}
