#pragma once
// What the run tests share: a container whose pane records the run's results and the project's
// progress, a project between two folders, waiting for the end of a run, and trees compared by
// names and contents.
#include "SynchronTestSupport.h"

#include "ISynchronProcController.h"

#include "TestSupport.h"

#include "platform/PropertyList.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QMap>
#include <QSignalSpy>
#include <QTest>

namespace synchrontest {

// The recording pane, plus the results and the progress of the selected run's project.
struct RunPane : RecordingPane {
    QList<qint64> results;
    QList<double> positions;
    void eventProcessFinished(qint64 result) override { results << result; }
    void processIndicatorPositionCollect(ISynchron* project) override
    {
        ++dockCalls;
        if (project && (positions.isEmpty() || positions.last() != project->indicatorPosition()))
            positions << project->indicatorPosition();
    }
};

// Every file and folder below the root: relative path, and for a file the digest of its content.
inline QMap<QString, QByteArray> treeOf(const QString& root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        if (relative == QLatin1String("lost+found") || relative.startsWith(QLatin1String("lost+found/")))
            continue;
        const QFileInfo info(path);
        if (info.isDir()) {
            tree.insert(relative + QLatin1Char('/'), QByteArray());
        } else {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            tree.insert(relative, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
        }
    }
    return tree;
}

// The run tool takes its tools only from its own folder: the bundle under the home gets the program
// templates, the run tool, the preparer and the build's rsync. Answers the resources folder (with a
// trailing slash); empty when a step failed.
inline QString installRunTools(const QString& home)
{
    const QString from = testsupport::bundlePath() + QStringLiteral("/Contents/Resources/");
    const QString resources = home + QStringLiteral("/T.app/Contents/Resources/");
    for (const char* name : {"TemplateProc.plist", "ParamProc.plist"}) {
        QVariantMap plist;
        if (!platform::PropertyList::readDictionary(from + QLatin1String(name), &plist)
            || !platform::PropertyList::writeFile(resources + QLatin1String(name), plist))
            return QString();
    }
    for (const char* name : {"zi_duvi", "qv3_apfs_preparer"}) {
        if (!QFile::copy(from + QLatin1String(name), resources + QLatin1String(name))
            || !QFile::setPermissions(resources + QLatin1String(name),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
            return QString();
    }
    if (!QFile::link(QFileInfo(from + QStringLiteral("rsync3")).canonicalFilePath(),
                     resources + QStringLiteral("rsync3")))
        return QString();
    return resources;
}

class SynchronRunFixture : public SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        ISynchronContainer& list = makeContainer();
        list.setInterfaceController(&runPane);
        controller = list.syncProc();
        project = list.createNewSynchronType(QStringLiteral("Mirror"), kSyncTypeSynchron);
        ASSERT_NE(project, nullptr);
        project->setUseAdminPrivileges(false);
        project->setExcludeAliases(false);
    }

    // Both folders (made when missing) as the project's two sides.
    void useFolders(const QString& first, const QString& second)
    {
        project->setFirstLocation(folderLocation(first));
        project->setSecondLocation(folderLocation(second));
    }

    // Queues the project and hands it to the controller as the schedule tick does; the result of
    // the run, or -1 when it did not end in time.
    qint64 runProject(int timeoutMs = 60000)
    {
        QSignalSpy finished(controller, &ISynchronProcController::runFinished);
        container->addSynchronToProcessingList(project);
        container->processNext();
        if (finished.isEmpty() && !finished.wait(timeoutMs))
            return -1;
        return finished.first().first().toLongLong();
    }

    QString dir(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    RunPane runPane;
    ISynchronProcController* controller = nullptr;
    ISynchron* project = nullptr;
};

} // namespace synchrontest
