// The APFS preparer of the bundle: "qv3_apfs_preparer <source> <destination> [mode]".
#include "ApfsPreparer.h"
#include "ApfsPreparerSystem.h"

#include <QCoreApplication>
#include <QFileInfo>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The folder that holds this very program: its diskutil and rsync are taken from there only.
    const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    ApfsPreparerSystem system(folder);
    ApfsPreparer preparer(system);
    return preparer.run(app.arguments().mid(1));
}
