#pragma once
// What the run tests share: a container whose pane records the run's results and the project's
// progress, a project between two folders, waiting for the end of a run, and trees compared by
// names and contents.
#include "SynchronTestSupport.h"

#include "ISynchronProcController.h"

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
