#pragma once
// A folder tree that leads back into itself, for the tree windows' "*": "inner/up" is a link to
// inner's parent, "twice/a" and "twice/b" are both links to "..", and (as root) "kernel" is a bind
// mount of /proc. A window that follows links would show the tree again below each of those rows,
// without end. After "*" each folder must be open once at most, on a path, the kernel's view never;
// the check reads the folder of every open row through the model's path role.
#include "QVTreeView.h"
#include "TreeBranchRoles.h"

#include "TestSupport.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSet>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace widgettest {

class LoopingTree {
public:
    explicit LoopingTree(const QString& root) : m_root(root)
    {
        const auto link = [&](const char* target, const char* at) {
            EXPECT_EQ(::symlink(target, QFile::encodeName(root + QLatin1Char('/') + QLatin1String(at)).constData()), 0) << at;
        };
        EXPECT_TRUE(testsupport::writeFile(root + QStringLiteral("/inner/deeper/file.txt"), "below"));
        EXPECT_TRUE(testsupport::writeFile(root + QStringLiteral("/twice/file.txt"), "beside"));
        link("..", "inner/up");
        link("..", "twice/a");
        link("..", "twice/b");
        if (::geteuid() == 0) {
            m_kernel = QFile::encodeName(root + QStringLiteral("/kernel")).toStdString();
            EXPECT_TRUE(QDir().mkpath(root + QStringLiteral("/kernel")));
            m_mounted = ::mount("/proc", m_kernel.c_str(), nullptr, MS_BIND, nullptr) == 0;
            EXPECT_TRUE(m_mounted) << "bind mount of /proc";
        }
    }
    ~LoopingTree()
    {
        // Before anything removes the folders: nothing may ever be removed below /proc.
        if (m_mounted)
            ::umount2(m_kernel.c_str(), MNT_DETACH);
    }
    LoopingTree(const LoopingTree&) = delete;
    LoopingTree& operator=(const LoopingTree&) = delete;

    bool hasKernelView() const { return m_mounted; }

    // "*" on every top row of the view (a guard of a generous number of rows: a window that goes
    // round a loop stops there and says so), then each open row's folder is checked.
    void pressStarAndExpectEachFolderOnce(QVTreeView* view)
    {
        view->setBranchRowLimit(100000);
        qsizetype stopped = 0;
        const QMetaObject::Connection heard =
            QObject::connect(view, &QVTreeView::branchStopped, view, [&stopped](qsizetype rows) { stopped = rows; });
        QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            view->setCurrentIndex(model->index(row, 0));
            QTest::keyClick(view, Qt::Key_Asterisk);
        }
        QObject::disconnect(heard);
        EXPECT_EQ(stopped, 0) << "\"*\" went on until its limit";
        if (QMessageBox* box = view->findChild<QMessageBox*>(QStringLiteral("branchStopped")))
            box->close();
        QSet<QString> open;
        qsizetype rows = 0;
        bool sawInner = false;
        expectOpenOnce(view, QModelIndex(), &open, &rows, &sawInner);
        EXPECT_TRUE(sawInner) << "the tree's own folders were opened";
        EXPECT_LT(rows, 200) << "rows shown";
    }

private:
    static QString identity(const QByteArray& path)
    {
        struct stat status {};
        if (::stat(path.constData(), &status) != 0)
            return QString();
        return QStringLiteral("%1:%2").arg(quint64(status.st_dev)).arg(quint64(status.st_ino));
    }

    // Every open row's folders, each open once on its path (a folder is open on no two rows of one
    // path down); none is the kernel's view.
    void expectOpenOnce(QVTreeView* view, const QModelIndex& parent, QSet<QString>* above, qsizetype* rows, bool* sawInner)
    {
        QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            ++*rows;
            const QModelIndex index = model->index(row, 0, parent);
            if (!view->isExpanded(index))
                continue;
            const QVariant value = index.data(treebranch::FolderPathRole);
            const QByteArrayList paths = value.typeId() == QMetaType::QByteArray ? QByteArrayList{value.toByteArray()}
                                                                                 : value.value<QByteArrayList>();
            EXPECT_FALSE(paths.isEmpty()) << "an open row names no folder";
            QSet<QString> here = *above;
            for (const QByteArray& path : paths) {
                const QString folder = identity(path);
                EXPECT_FALSE(above->contains(folder)) << path.constData() << " is open above itself";
                if (m_mounted)
                    EXPECT_NE(folder, identity(QByteArray::fromStdString(m_kernel))) << path.constData() << " is the kernel's view";
                *sawInner = *sawInner || path.endsWith("/inner");
                here.insert(folder);
            }
            if (*rows < 10000)
                expectOpenOnce(view, index, &here, rows, sawInner);
        }
    }

    QString m_root;
    std::string m_kernel;
    bool m_mounted = false;
};

} // namespace widgettest
