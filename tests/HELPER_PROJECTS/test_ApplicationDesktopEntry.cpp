// The application's desktop entry and its one icon, as the program keeps them at every start.
#include "ApplicationDesktopEntry.h"
#include "LauncherAutostart.h"

#include "TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A rewrite shows as a new inode when the file is replaced by a new one, which comparing contents
// could not tell. A failed lookup gives 0, and two of those compare equal, so the file has to
// exist before the numbers mean anything.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

TEST(ApplicationDesktopEntry, InstallsTheEntryAndTheBundlesIconOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Only a path so far: install has to create this folder and those below it. Passing it as the
    // last argument keeps every written file inside the temporary directory.
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString icon = dir.filePath(QStringLiteral("AppIcon.svg"));
    ASSERT_TRUE(testsupport::writeFile(icon, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"));
    const QString executable = QStringLiteral("/opt/Mellorin Vessora.app/Contents/MacOS/Mellorin Vessora");

    QString error;
    ASSERT_TRUE(ApplicationDesktopEntry::install(executable, QStringLiteral("Mellorin Vessora"), icon, &error, data))
        << error.toStdString();
    const QString entry = ApplicationDesktopEntry::entryPath(data);
    const QString installedIcon = ApplicationDesktopEntry::iconPath(data);
    EXPECT_EQ(entry, data + QStringLiteral("/applications/com.mellorin.MellorinVessora.desktop"));
    EXPECT_EQ(installedIcon, data + QStringLiteral("/icons/hicolor/scalable/apps/com.mellorin.MellorinVessora.svg"));
    EXPECT_EQ(testsupport::readFile(installedIcon), testsupport::readFile(icon));
    const QByteArray text = testsupport::readFile(entry);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\nName=Mellorin Vessora\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nIcon=com.mellorin.MellorinVessora\n"));
    // The path with its blanks starts the same program.
    const qsizetype exec = text.indexOf("\nExec=");
    ASSERT_GE(exec, 0);
    // "\nExec=" has six characters, so the value begins at exec + 6. The search for the line's end
    // starts one further on, or it would find the newline at exec itself. With exec at 50 and the
    // next newline at 90, the value is the 34 characters from 56 to 89.
    const QString execValue = QString::fromUtf8(text.mid(exec + 6, text.indexOf('\n', exec + 1) - exec - 6));
    EXPECT_EQ(LauncherAutostart::execProgram(execValue), executable);

    // A second start with nothing changed rewrites nothing; a moved bundle updates the entry.
    const ino_t before = inodeOf(entry);
    ASSERT_TRUE(ApplicationDesktopEntry::install(executable, QStringLiteral("Mellorin Vessora"), icon, &error, data));
    EXPECT_EQ(inodeOf(entry), before);
    const QString moved = QStringLiteral("/srv/MV.app/Contents/MacOS/Mellorin Vessora");
    ASSERT_TRUE(ApplicationDesktopEntry::install(moved, QStringLiteral("Mellorin Vessora"), icon, &error, data));
    // The raw bytes are searched here, so the blank in the path has to stand unescaped in the
    // file.
    EXPECT_TRUE(testsupport::readFile(entry).contains(moved.toUtf8()));

    // No icon in the bundle, or no absolute program path: nothing is written, and the reason is told.
    const QString other = dir.filePath(QStringLiteral("other"));
    EXPECT_FALSE(ApplicationDesktopEntry::install(executable, QStringLiteral("Mellorin Vessora"),
                                                  dir.filePath(QStringLiteral("missing.svg")), &error, other));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(ApplicationDesktopEntry::install(QStringLiteral("relative/program"), QStringLiteral("Mellorin Vessora"),
                                                  icon, &error, other));
    // A folder that no earlier install touched: its absence shows that both refusals come before
    // any directory is made.
    EXPECT_FALSE(QFileInfo::exists(other));
}
