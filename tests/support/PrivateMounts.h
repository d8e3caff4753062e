#pragma once
// Files and devices of the machine as a test needs them (another mode of /dev/fuse, another
// /etc/fuse.conf, a tool that answers slowly), seen only by the test: the thread that makes the
// object, and every process it starts from then on (sudo, the program run as a user and what that
// starts), live in a mount namespace of their own, with private propagation, for as long as any
// such object lives. What is bound or mounted inside never reaches the machine's own view, and
// other programs (another test run too) never see the stand-ins. Root's disk-image tool keeps its
// record of attached images in a folder of the namespace's own there. Needs root. Made and ended on the
// thread that starts the test's processes (the main thread).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

namespace testsupport {

class PrivateMounts {
public:
    PrivateMounts();
    ~PrivateMounts();
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    // In the namespace of its own; error() tells why not.
    bool isValid() const { return m_entered; }
    QString error() const { return m_error; }

    // Inside the namespace only, until the object ends: the existing file at target shows source.
    bool bind(const QString& source, const QString& target);
    // A device node of the object's own for the same device as target's, with that mode and the
    // same owner, in its place.
    bool bindDevice(const QString& target, mode_t mode);
    // A file of the object's own with these bytes and that mode in place of the existing file target.
    bool bindFile(const QString& target, const QByteArray& bytes, mode_t mode);
    // A folder of the object's own for what it binds (and for the test's own stand-ins).
    QString folder() const { return m_dir.path(); }

private:
    bool fail(const QString& text);
    QString newPath(const QString& target);

    QTemporaryDir m_dir;
    QStringList m_targets;
    QString m_error;
    bool m_entered = false;
};

} // namespace testsupport
