#include "IDiskImageToolRunner.h"

#include "ICommon.h"

IDiskImageToolRunner::~IDiskImageToolRunner() = default;

QString IDiskImageToolRunner::commandLineForCall(const DiskImageToolCall& call)
{
    return ICommon::commandLineFromArgsArray(QStringList{QStringLiteral("hdiutil")} + call.arguments);
}
