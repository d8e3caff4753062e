#pragma once
// Small helpers shared by the tests.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// True when the tests run as root (as CI does): loop mounts and other privileged fixtures work.
bool isRoot();

// The assembled application bundle of this build.
QString bundlePath();

// A file under tests/fixtures.
QString fixturePath(const QString& relative);

// Writes bytes to a file, creating folders on the way; false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// Waits until the process has a handler installed for the signal (read from /proc/<pid>/status),
// so a test can send it without racing the program's start-up.
bool waitUntilCatches(qint64 pid, int signalNumber, int timeoutMs = 20000);

} // namespace testsupport
