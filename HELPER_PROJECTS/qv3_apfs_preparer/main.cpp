// The APFS preparer of the bundle: "qv3_apfs_preparer <source> <destination> [mode]".
#include "ApfsPreparer.h"
#include "ApfsPreparerHost.h"

#include <QCoreApplication>
#include <QFileInfo>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The folder that holds this very program: its diskutil and rsync are taken from there only.
    const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    ApfsPreparerHost host(folder);
    ApfsPreparer preparer(host);
    return preparer.run(app.arguments().mid(1));
}
