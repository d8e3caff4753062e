// The real program and the two list files of the synchronisation and clone projects: a start and a
// quit with one list file damaged in any way leave every project of the other list as it was, and
// keep the damaged file.
#include "MainProgramRun.h"
#include "TestSupport.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// A project dictionary of this system's own layout with both sides on a named volume.
QVariantMap projectDict(const QString& name, qint64 kind, const QString& first, const QString& second)
{
    const auto side = [](const QString& path, const QString& uuid) {
        return QVariantMap{{QStringLiteral("URL"), QStringLiteral("-")},
                           {QStringLiteral("PathFromMountPoint"), path},
                           {QStringLiteral("DisplayName"), uuid},
                           {QStringLiteral("VolumeUUID"), uuid},
                           {QStringLiteral("MountPoint"), QStringLiteral("/media/") + uuid},
                           {QStringLiteral("DeviceType"), qint64(1)}};
    };
    return QVariantMap{{QStringLiteral("Name"), name},
                       {QStringLiteral("SynchronizeType"), kind},
                       {QStringLiteral("FirstLocation"), side(first, QStringLiteral("VOL-A"))},
                       {QStringLiteral("SecondLocation"), side(second, QStringLiteral("VOL-B"))}};
}

QVariantMap listFile(bool clones)
{
    QVariantList projects;
    const qint64 kind = clones ? 1 : 0;
    for (const char* name : {"One", "Two"}) {
        const QString n = QLatin1String(clones ? "Clone " : "Sync ") + QLatin1String(name);
        projects << projectDict(n, kind, QStringLiteral("/data/") + n, QStringLiteral("/copy/") + n);
    }
    const QVariantMap preferences{{QLatin1String(clones ? "SelectedClonIndex" : "SelectedSynchronIndex"), qint64(1)},
                                  {QStringLiteral("SynchronizePropertyScheme"), qint64(2)}};
    return QVariantMap{{QStringLiteral("Preferences"), preferences},
                       {QLatin1String(clones ? "Clones" : "Synchrons"), projects}};
}

// What of a project must come back: its name, kind and both sides.
QStringList summary(const QVariantList& projects)
{
    QStringList lines;
    for (const QVariant& entry : projects) {
        const QVariantMap p = entry.toMap();
        QString line = p.value(QStringLiteral("Name")).toString() + QLatin1Char(' ')
                     + p.value(QStringLiteral("SynchronizeType")).toString();
        for (const char* side : {"FirstLocation", "SecondLocation"}) {
            const QVariantMap l = p.value(QLatin1String(side)).toMap();
            line += QLatin1Char(' ') + l.value(QStringLiteral("VolumeUUID")).toString() + QLatin1Char(':')
                  + l.value(QStringLiteral("PathFromMountPoint")).toString();
        }
        lines << line;
    }
    return lines;
}

struct Damage {
    const char* name;
    // Makes the damaged list at the path from the good file's bytes; answers what must be kept.
    QByteArray (*make)(const QString& path, const QByteArray& good);
};

QByteArray writeBytes(const QString& path, const QByteArray& bytes)
{
    EXPECT_TRUE(testsupport::writeFile(path, bytes));
    return bytes;
}

const Damage kDamages[] = {
    {"cut", [](const QString& p, const QByteArray& good) { return writeBytes(p, good.left(good.size() / 2)); }},
    {"emptied", [](const QString& p, const QByteArray&) { return writeBytes(p, QByteArray()); }},
    {"NULs", [](const QString& p, const QByteArray& good) { return writeBytes(p, QByteArray(good.size(), '\0')); }},
    {"garbage", [](const QString& p, const QByteArray&) { return writeBytes(p, QByteArray("\x89PNG\r\n\x1a\n{[<<garbage")); }},
    {"another type",
     [](const QString& p, const QByteArray&) {
         EXPECT_TRUE(platform::PropertyList::writeFile(p, QVariantList{QStringLiteral("a"), qint64(1)}));
         return testsupport::readFile(p);
     }},
    {"a folder",
     [](const QString& p, const QByteArray&) {
         EXPECT_TRUE(QDir().mkpath(p));
         return writeBytes(p + QStringLiteral("/inside"), "the folder's own file");
     }},
};

// Whether the folder still holds the damaged list somewhere: a file with the bytes, or (for a
// folder) a folder that holds its file.
bool keptIn(const QString& folder, const char* damage, const QByteArray& bytes)
{
    const bool isFolder = QByteArray(damage) == "a folder";
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        if (isFolder ? testsupport::readFile(path + QStringLiteral("/inside")) == bytes
                     : (QFileInfo(path).isFile() && testsupport::readFile(path) == bytes))
            return true;
    }
    return false;
}

// The program from its bundle in the home: started, and quit as a logout quits it.
void startAndQuit(const QString& home)
{
    QProcess app;
    ASSERT_NO_FATAL_FAILURE(shelltest::runUntilSignal(app, home, SIGTERM));
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace

TEST(MainProgramProjectLists, ADamagedListFileLeavesTheOtherListWholeAndIsKept)
{
    for (const bool damageClones : {false, true}) {
        for (const Damage& damage : kDamages) {
            SCOPED_TRACE(std::string(damageClones ? "Clones" : "Syncs") + ", " + damage.name);
            QTemporaryDir home;
            ASSERT_TRUE(home.isValid());
            const QString workspace = home.path() + QStringLiteral("/.local/share/Mellorin Vessora");
            const QString syncs = workspace + QStringLiteral("/Syncs/Projects.plist");
            const QString clones = workspace + QStringLiteral("/Clones/Projects.plist");
            ASSERT_TRUE(QDir().mkpath(workspace + QStringLiteral("/Syncs")));
            ASSERT_TRUE(QDir().mkpath(workspace + QStringLiteral("/Clones")));
            ASSERT_TRUE(platform::PropertyList::writeFile(syncs, listFile(false)));
            ASSERT_TRUE(platform::PropertyList::writeFile(clones, listFile(true)));

            const QString damaged = damageClones ? clones : syncs;
            const QByteArray good = testsupport::readFile(damaged);
            QFile::remove(damaged);
            const QByteArray kept = damage.make(damaged, good);

            ASSERT_NO_FATAL_FAILURE(startAndQuit(home.path()));

            // Every project of the other list is there, of its kind and with its sides.
            QVariantMap other;
            ASSERT_TRUE(platform::PropertyList::readDictionary(damageClones ? syncs : clones, &other));
            const QString array = QLatin1String(damageClones ? "Synchrons" : "Clones");
            const QStringList expected = summary(listFile(!damageClones).value(array).toList());
            const QStringList found = summary(other.value(array).toList());
            for (const QString& line : expected)
                EXPECT_TRUE(found.contains(line)) << line.toStdString() << " not in " << found.join(u'|').toStdString();
            // The damaged file is kept as it was, in its place or beside it.
            EXPECT_TRUE(keptIn(QFileInfo(damaged).path(), damage.name, kept));
        }
    }
}
