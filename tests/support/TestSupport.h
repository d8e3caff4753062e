#pragma once
// Small helpers shared by the tests.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>

#include <QVariant>

// GoogleTest shows Qt values as text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(", ").toStdString() << ']'; }
inline void PrintTo(const QVariant& v, std::ostream* os)
{
    *os << v.toString().toStdString() << " (" << v.typeName() << ')';
}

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

// Runs a tool with an argument array and waits; true on exit status 0. Output goes to *output.
bool runTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr,
             int timeoutMs = 60000);

// A small tmpfs mounted on a private temporary folder for the life of the object (root only);
// unmounted on destruction even when the test failed.
class ScopedTmpfs {
public:
    explicit ScopedTmpfs(const QString& size = QStringLiteral("4m"));
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool isMounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    bool remount(bool readOnly);

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// Moves this test process into a mount namespace of its own whose mounts propagate nowhere (root
// only), so that mount events of other processes do not reach it and its own stay private. Each
// test runs in a process of its own, so this holds for one test. False with an error text when the
// kernel refuses.
bool enterPrivateMountNamespace(QString* error = nullptr); // also drops the copies of temporary-folder mounts

} // namespace testsupport
