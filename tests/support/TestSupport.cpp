#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace testsupport {

bool isRoot() { return geteuid() == 0; }

QString bundlePath() { return QStringLiteral(MV_BUNDLE_DIR); }

QString fixturePath(const QString& relative)
{
    return QStringLiteral(MV_TEST_FIXTURES) + QLatin1Char('/') + relative;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace testsupport
