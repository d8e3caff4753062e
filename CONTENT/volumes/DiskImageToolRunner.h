#pragma once
// Runs the disk-image tool of the application bundle (Contents/Resources/hdiutil) through the process
// runner: argument arrays, the input written and closed while both outputs are drained, the tool in a
// process group of its own, its end seen from our own handle.
#include "IDiskImageToolRunner.h"

class DiskImageToolRunner : public IDiskImageToolRunner {
public:
    // The bundle's tool, or the program given.
    explicit DiskImageToolRunner(const QString& program = QString());

    QString program() const { return m_program; }
    static QString bundleToolPath();

    DiskImageToolResult run(const DiskImageToolCall& call) override;
    void start(const DiskImageToolCall& call, Finished finished) override;

private:
    QString m_program;
};
