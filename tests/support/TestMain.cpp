// Test main shared by every test executable: an application object for the whole run, on the
// offscreen platform when no display is there. Tests of windows get a widget application
// (MV_TEST_WIDGETS); engine tests a GUI application, so nothing in them can make a widget.
#ifdef MV_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <unistd.h>

namespace {

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    // What cannot go (a volume still mounted there) stays; the walk goes on.
    ::remove(path);
    return 0;
}

// Temporary folders take the application's name: with this process's id in it, what this process's
// folders still hold at its end is told from other test processes' folders. Qt removes a folder by
// names it has decoded, and so leaves files named by bytes that are not UTF-8; they go here by their
// bytes, never across into another volume.
void removeLeftTemporaryFolders(const QString& prefix)
{
    const QDir temp(QDir::tempPath());
    for (const QString& name : temp.entryList({prefix + QStringLiteral("-*")}, QDir::Dirs | QDir::Hidden)) {
        const QByteArray path = QFile::encodeName(temp.filePath(name));
        ::nftw(path.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    app.setApplicationName(app.applicationName() + QLatin1Char('.') + QString::number(::getpid()));
    const int result = RUN_ALL_TESTS();
    removeLeftTemporaryFolders(app.applicationName());
    return result;
}
