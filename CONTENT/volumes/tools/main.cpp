// The "diskutil" tool of the bundle (see DiskUtilTool.h).
#include "DiskUtilTool.h"

#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    DiskUtilTool tool;
    // The tool fills both buffers before anything is written, so no output appears while it works,
    // and standard output is written whole ahead of standard error.
    QByteArray out;
    QByteArray err;
    const int status = tool.run(arguments, &out, &err);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
