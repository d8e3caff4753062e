#include "LoopDevice.h"

#include "ErrorText.h"

#include "BlockDevices.h"
#include "SystemTools.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QRegularExpression>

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
    QStringList arguments = {QStringLiteral("--find"), QStringLiteral("--show")};
    if (readOnly)
        arguments << QStringLiteral("--read-only");
    arguments << QStringLiteral("--") << file;
    const RunResult run = SystemTools::run(QStringLiteral("losetup"), arguments, {}, 60000);
    const QString text = SystemTools::outputText(run);
    if (!run.success() || loopName(text).isEmpty())
        return fail(error, QStringLiteral("Cannot attach the image to a loop device: ") + text);
    if (device)
        *device = text;
    return true;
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
