#include "LoopDevice.h"

#include "ErrorText.h"

#include "BlockDevices.h"
#include "SystemTools.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

QString loopName(const QString& device)
{
    static const QRegularExpression pattern(QStringLiteral("^/dev/(loop\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(device);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

bool LoopDevice::attach(const QString& file, bool readOnly, QString* device, QString* error)
{
    // The file is opened here and handed to the kernel by its descriptor: the device stands for the
    // file opened, whatever its path names by the time the device is set up. A file reached by the
    // name of a descriptor of this process ("/proc/<pid>/fd/<n>") is that very file.
    const int backing = ::open(QFile::encodeName(file).constData(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (backing < 0) {
        const int why = errno;
        return fail(error, QStringLiteral("Cannot attach the image to a loop device: cannot open %1: %2")
                               .arg(file, errnoText(why)));
    }
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        const int why = errno;
        ::close(backing);
        return fail(error, QStringLiteral("Cannot attach the image to a loop device: %1").arg(errnoText(why)));
    }
    loop_config config {};
    config.fd = uint32_t(backing);
    config.info.lo_flags = readOnly ? LO_FLAGS_READ_ONLY : 0;
    // The name the device shows for its file (its backing file in the kernel's own view is the file
    // itself).
    const QByteArray shown = QFile::encodeName(QFileInfo(file).canonicalFilePath()).left(LO_NAME_SIZE - 1);
    std::memcpy(config.info.lo_file_name, shown.constData(), size_t(shown.size()));
    QString problem;
    // Another program may take the free device first: then the next free one.
    for (int tries = 0; tries < 32 && problem.isEmpty(); ++tries) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            problem = errnoText(errno);
            break;
        }
        const QString name = QStringLiteral("/dev/loop%1").arg(number);
        const int loop = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CLOEXEC);
        if (loop < 0) {
            const int why = errno;
            problem = QStringLiteral("cannot open %1: %2").arg(name, errnoText(why));
            break;
        }
        const bool configured = ::ioctl(loop, LOOP_CONFIGURE, &config) == 0;
        const int why = errno;
        ::close(loop);
        if (configured) {
            ::close(control);
            ::close(backing);
            if (device)
                *device = name;
            return true;
        }
        if (why != EBUSY)
            problem = errnoText(why);
    }
    ::close(control);
    ::close(backing);
    return fail(error, QStringLiteral("Cannot attach the image to a loop device: ")
                           + (problem.isEmpty() ? QStringLiteral("no loop device is free") : problem));
}

QString LoopDevice::backingFile(const QString& device)
{
    const QString name = loopName(device);
    if (name.isEmpty())
        return {};
    BlockDevices devices;
    if (!devices.isValidName(name))
        return {};
    return devices.loopBackingFile(name);
}

bool LoopDevice::detach(const QString& device, const QString& expectedFile, QString* error)
{
    const QString backing = backingFile(device);
    if (backing.isEmpty())
        return true;
    const QString expected = QFileInfo(expectedFile).canonicalFilePath();
    if (backing != expectedFile && backing != expected)
        return true;
    const RunResult run = SystemTools::run(QStringLiteral("losetup"), {QStringLiteral("-d"), device}, {}, 60000);
    if (!run.success() && !backingFile(device).isEmpty())
        return fail(error, QStringLiteral("Cannot detach %1: %2").arg(device, SystemTools::outputText(run)));
    // A device that someone still holds open (udev probing it after the unmount, say) is only
    // marked to let go once they close it: wait a little so that the file is free when we answer.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        const QString now = backingFile(device);
        if (now.isEmpty() || (now != expectedFile && now != expected))
            break;
        QThread::msleep(20);
    }
    return true;
}

} // namespace platform
